#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The Debian package of otptool (scripts/package.sh), as a line's PC gets it: lintian finds no
# error or warning; it holds the tool, its samples, a man page and bash completion, and neither
# the plug-in nor a stand-in; unpacked into a scratch root, the installed otptool inspects a sample
# and makes a line's table, statistics and report from there alone, and run says it has no plug-in.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR
set -eu

source_dir=${1:?usage: package_test.sh SOURCE_DIR BUILD_DIR}
build=${2:?usage: package_test.sh SOURCE_DIR BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

deb=$("$source_dir/scripts/package.sh" "$build" "$work")
lintian --fail-on error,warning "$deb" 2>/dev/null || fail "lintian: $(lintian "$deb" 2>/dev/null)"

dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for wanted in /usr/bin/otptool /usr/share/otptool/samples/flawless.bin \
    /usr/share/man/man1/otptool.1.gz /usr/share/bash-completion/completions/otptool \
    /usr/share/doc/otptool/copyright /usr/share/doc/otptool/changelog.gz; do
    grep -qx "$wanted" "$work/files" || fail "the package has no $wanted"
done
if grep -E '\.so(\.|$)|/lib/otptool' "$work/files"; then fail "the package holds a library"; fi

root=$work/root
dpkg-deb -x "$deb" "$root"
otptool=$root/usr/bin/otptool
samples=$root/usr/share/otptool/samples
if readelf -d "$otptool" | grep -E 'NEEDED.*(libcutils|libmmcamera)'; then
    fail "the installed otptool links the plug-in's libraries"
fi

# run CODE ARGS...: the installed otptool in an empty environment, expecting exit CODE.
run() {
    code=$1
    shift
    got=0
    env -i PATH=/usr/bin:/bin "$otptool" "$@" >"$work/out" 2>"$work/err" || got=$?
    [ "$got" -eq "$code" ] || fail "otptool $*: exit $got, not $code: $(cat "$work/err")"
}
run 0 inspect "$samples/flawless.bin"
grep -q "valid" "$work/out" || fail "inspect printed no verdicts"
# The sample images are a small line: one flawless module, the rest faulty (exit 1).
run 1 table "$samples"/*.bin
[ "$(grep -c '\.bin,' "$work/out")" -eq "$(ls "$samples"/*.bin | wc -l)" ] ||
    fail "table has not a row per sample"
run 1 stats --json "$samples"/*.bin
grep -q '"counts"' "$work/out" || fail "stats --json printed no counts"
run 1 report "$samples"/*.bin -o "$work/line.html"
grep -q '<svg' "$work/line.html" || fail "the report has no chart"
# The emulated camera stack needs the plug-in, which the package leaves out: exit 3.
run 3 run

# The completion asks the installed otptool for its commands and options.
completion=$(env -i PATH=/usr/bin:/bin bash -c '
    . "$1"
    COMP_WORDS=("$2" ta); COMP_CWORD=1; _otptool "$2" ta "$2"; echo "${COMPREPLY[*]}"
    COMP_WORDS=("$2" stats --gr); COMP_CWORD=2; _otptool "$2" --gr stats; echo "${COMPREPLY[*]}"
' completion "$root/usr/share/bash-completion/completions/otptool" "$otptool")
[ "$completion" = "table
--group-by" ] || fail "completion gave: $completion"

# The man page holds every command's help and renders without a warning.
man_page=$root/usr/share/man/man1/otptool.1.gz
for command in inspect build diff plot table stats report; do
    zcat "$man_page" | grep -q "^\.SS \"otptool $command\"" || fail "the man page lacks $command"
done
warnings=$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$man_page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man: $warnings"

[ "$failed" -eq 0 ] || exit 1
echo "package: $(basename "$deb") passes lintian, installs and runs without the plug-in"
