#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The Debian package of otptool (scripts/package.sh), as a line's PC gets it: lintian finds no
# error or warning; its version is the tree's, its Depends hold with the installed packages'
# epochs, its maintainer is a person; it holds the tool, its samples, a man page with the exit
# status and examples, and bash completion of commands, options and their values, and neither the
# plug-in nor a stand-in; unpacked into a scratch root, the installed otptool inspects a sample and
# makes a line's table, statistics and report from there alone, and run says it has no plug-in.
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

# The version: the tool's own, then the tree's last commit unless it is at a tag of it, a valid
# Debian version that dpkg orders after the tool's own.
version=$(dpkg-deb -f "$deb" Version)
upstream=$("$build/tools/otptool/otptool" --version | sed -n 's/^otptool //p')
dpkg --validate-version "$version" || fail "version $version is not a Debian version"
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1 &&
    [ "$(git -C "$source_dir" describe --tags --exact-match 2>/dev/null)" != "v$upstream" ]; then
    case $version in
    "$upstream+git"*".$(git -C "$source_dir" log -1 --format=%h)"*) ;;
    *) fail "version $version names neither $upstream nor the last commit" ;;
    esac
    dpkg --compare-versions "$version" gt "$upstream" || fail "$version is not after $upstream"
fi

# Depends: each minimum version is met by the installed package and carries its epoch, so that
# the lowest version of that epoch does not meet it (">= 29.0.6" of a package at 1:29.0.6-28
# is met by every version).
dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -n 's/^ *\([^ ]*\) (>= \(.*\))$/\1 \2/p' |
    while read -r package minimum; do
        installed=$(dpkg-query -W -f '${Version}' "$package:$(dpkg --print-architecture)" \
            2>/dev/null || dpkg-query -W -f '${Version}' "$package")
        dpkg --compare-versions "$installed" ge "$minimum" ||
            echo "$package $installed does not meet >= $minimum"
        case $installed in
        [0-9]*:*)
            ! dpkg --compare-versions "${installed%%:*}:0" ge "$minimum" ||
                echo "$package (>= $minimum) is met by any version of epoch ${installed%%:*}"
            ;;
        esac
    done >"$work/depends"
[ ! -s "$work/depends" ] || fail "Depends: $(cat "$work/depends")"
dpkg-deb -f "$deb" Depends | grep -q 'android-liblog (>= ' || fail "Depends has no liblog version"

# The maintainer: a name and an address, the committer's or DEBFULLNAME and DEBEMAIL's, not a
# placeholder.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
printf '%s\n' "$maintainer" | grep -qE '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' ||
    fail "maintainer $maintainer is no name and address"
case $maintainer in *@example.org* | *@example.com* | *@localhost*) fail "maintainer $maintainer" ;; esac
named=$(DEBFULLNAME="Line Engineer" DEBEMAIL=line.engineer@factory.test \
    "$source_dir/scripts/package.sh" "$build" "$work/named")
[ "$(dpkg-deb -f "$named" Maintainer)" = "Line Engineer <line.engineer@factory.test>" ] ||
    fail "DEBFULLNAME and DEBEMAIL: maintainer $(dpkg-deb -f "$named" Maintainer)"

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
# Its one RUNPATH entry is liblog's folder: no empty entry, which would search the current folder.
runpath=$(readelf -d "$otptool" | sed -n 's/.*Library runpath: \[\(.*\)\]/\1/p')
[ "$runpath" = "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/android" ] ||
    fail "the installed otptool's RUNPATH is [$runpath]"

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

# The completion asks the installed otptool for its commands, options and their values: the
# choices of --order and --format, the columns (numeric ones for --chart and --group-by, with its
# keys), after the last comma of a list; files for an option without values and elsewhere.
touch "$work/line.csv"
completion=$(cd "$work" && env -i PATH=/usr/bin:/bin bash -c '
    . "$1"
    otptool=$2
    shift 2
    while [ "$#" -gt 0 ]; do
        words=$1
        shift
        read -r -a COMP_WORDS <<<"$otptool $words"
        case $words in *" ") COMP_WORDS+=(""); esac
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _otptool "$otptool" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        echo "$words: ${COMPREPLY[*]}"
    done
' completion "$root/usr/share/bash-completion/completions/otptool" "$otptool" \
    "ta" "stats --gr" "stats --order " "table --format t" "report --group-by st" \
    "stats --group-by date,af_d" "stats --chart awb_dev_" "stats --chart fi" \
    "table --columns file,stat" "report -o line.c" "stats --full line.c")
expected="ta: table
stats --gr: --group-by
stats --order : file mtime
table --format t: tsv
report --group-by st: station
stats --group-by date,af_d: date,af_distance
stats --chart awb_dev_: awb_dev_rg awb_dev_bg
stats --chart fi: 
table --columns file,stat: file,status
report -o line.c: line.csv
stats --full line.c: line.csv"
[ "$completion" = "$expected" ] || fail "completion gave:
$completion"

# The man page holds every command's help and renders without a warning.
man_page=$root/usr/share/man/man1/otptool.1.gz
for command in inspect build diff plot table stats report; do
    zcat "$man_page" | grep -q "^\.SS \"otptool $command\"" || fail "the man page lacks $command"
done
# Its exit status and examples, each example a command the tool has.
for section in '"EXIT STATUS"' EXAMPLES; do
    zcat "$man_page" | grep -qx "\.SH $section" || fail "the man page has no $section section"
done
zcat "$man_page" | sed -n '/^\.SH EXAMPLES/,/^\.SH/s/^\.B otptool \([a-z]*\).*/\1/p' >"$work/examples"
[ "$(wc -l <"$work/examples")" -ge 4 ] || fail "the man page has few examples"
while read -r command; do
    "$otptool" "$command" --help >/dev/null 2>&1 || fail "the example's command $command"
done <"$work/examples"
warnings=$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$man_page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man: $warnings"

[ "$failed" -eq 0 ] || exit 1
echo "package: $(basename "$deb") passes lintian, installs and runs without the plug-in"
