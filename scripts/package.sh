#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The Debian package of otptool for a factory line's PC, from a finished host build: the
# "otptool" install component (the tool, its bundled samples, its bash completion), a man page
# written by help2man from the tool's own --help, the copyright and changelog, and a control file
# whose Depends dpkg-shlibdeps computes. The plug-in and the platform stand-ins, which only
# otptool run loads, stay out (README, otptool on a line's PC).
# Usage: package.sh BUILD_DIR OUT_DIR   (prints the path of the .deb it writes)
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: package.sh BUILD_DIR OUT_DIR}" && pwd)
mkdir -p "${2:?usage: package.sh BUILD_DIR OUT_DIR}"
out=$(cd "$2" && pwd)
name=otptool
arch=$(dpkg --print-architecture)
# The maintainer as Debian's tools take it (DEBFULLNAME and DEBEMAIL), or the committer of the
# tree's last commit: the person who answers for the build, never a placeholder.
if [ -n "${DEBFULLNAME:-}" ] && [ -n "${DEBEMAIL:-}" ]; then
    maintainer="$DEBFULLNAME <$DEBEMAIL>"
else
    maintainer=$(git -C "$source_dir" log -1 --format='%cn <%ce>' 2>/dev/null) ||
        { echo "package: set DEBFULLNAME and DEBEMAIL (not a git checkout)" >&2; exit 1; }
fi
# One date for every time the package holds (the changelog's, the man page's by help2man, each
# file's by dpkg-deb), so that two builds of one tree give the same package: the caller's, the last
# commit's, or, outside a git checkout, that of the newest source file.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null ||
        find "$source_dir" \( -path "$source_dir/build" -o -path "$source_dir/.git" \) -prune -o \
            -type f -printf '%T@\n' | sort -n | tail -n 1 | cut -d. -f1)
fi
export SOURCE_DATE_EPOCH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
cmake --install "$build" --component otptool --prefix "$root/usr" >/dev/null
otptool=$root/usr/bin/otptool
upstream=$("$otptool" --version | sed -n 's/^otptool //p')
[ -n "$upstream" ] || { echo "package: otptool --version printed no version" >&2; exit 1; }
# The version from the tree: the tool's own at a tag of it (v1.0.0); past one, or without one, a
# snapshot of it named by the last commit's date and hash (1.0.0+git20270104.1a74d3b), and
# ".dirty" when tracked files differ from that commit. Outside a git checkout, the date of the
# newest source file.
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    if [ "$(git -C "$source_dir" describe --tags --exact-match 2>/dev/null)" = "v$upstream" ]; then
        version=$upstream
    else
        version=$upstream+git$(TZ=UTC git -C "$source_dir" log -1 --date=format-local:%Y%m%d \
            --format=%cd.%h)
    fi
    [ -z "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ] ||
        version=$version.dirty
else
    version=$upstream+src$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y%m%d)
fi
# As dh_strip does; the build's RUNPATH stays: Debian keeps liblog in a private folder.
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$otptool"

doc=$root/usr/share/doc/$name
mkdir -p "$doc" "$root/usr/share/man/man1"
date=$(date -R -u -d "@$SOURCE_DATE_EPOCH")
printf '%s (%s) unstable; urgency=medium\n\n  * Built from the project tree.\n\n -- %s  %s\n' \
    "$name" "$version" "$maintainer" "$date" | gzip -9n >"$doc/changelog.gz"
cat >"$doc/copyright" <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: $name

Files: *
Copyright: 2026 otptool developers
License: Apache-2.0
 On Debian systems, the full text of the Apache License, Version 2.0 is in
 /usr/share/common-licenses/Apache-2.0.
COPYRIGHT

# The man page: the tool's --help, then each command's, as help2man reads them; the defaults
# it finds beside itself are named where the package installs them, not in the staging root.
commands=$("$otptool" --help | sed -n '/^Subcommands:/,$s/^  \([a-z][a-z0-9-]*\) .*/\1/p')
{
    printf '[COMMANDS]\n'
    for command in $commands; do
        [ "$command" = help ] && continue
        printf '.SS "otptool %s"\n.nf\n' "$command"
        "$otptool" "$command" --help | sed "s|$root/|/|g; s/\\\\/\\\\e/g; s/^[.']/\\\\\&&/"
        printf '.fi\n'
    done
    # A line of an include file that begins with / is a pattern to help2man: \& keeps it text.
    printf '[FILES]\n.TP\n\\&/usr/share/otptool/samples/\nthe bundled OTP images: flawless.bin, the flawless module, and a faulty module for\neach fault.\n'
    cat <<'SECTIONS'
[EXIT STATUS]
The worst over every file a command reads; each command's own section above says what its
codes mean.
.TP
.B 0
every image good (inspect, table, stats, report), the same (diff), the plug-in published "ok"
(run), or the output written (build, plot).
.TP
.B 1
a finding: a block not valid or a value out of range, a difference, the plug-in published
"fail".
.TP
.B 2
bad input: a file that cannot be read or is no OTP image, a wrong option or argument.
.TP
.B 3
run only: the plug-in does not load or its descriptor is wrong.
[EXAMPLES]
.TP
.B otptool inspect module.bin
every block's verdict and field, and the warnings.
.TP
.B otptool diff good.bin bad.bin
what differs, block by block and field by field.
.TP
.B otptool table line/ > line.csv
one row a module of a folder of dumps, for pandas or a spreadsheet.
.TP
.B otptool stats \-\-group\-by date line/
counts, failure reasons, capability, outliers and the days compared.
.TP
.B otptool report \-\-order mtime line/ \-o line.html
the line as one HTML page, with the yield by hour.
.TP
.B git config diff.otp.textconv \(dqotptool inspect \-\-textconv\(dq
the fields that changed in an image kept in git.
SECTIONS
} >"$work/commands.h2m"
help2man --no-info --no-discard-stderr --section 1 --include "$work/commands.h2m" \
    --name "inspect, build, diff and plot S5K2L9 OTP images; a factory line's table, statistics and report" \
    --version-string "$version" "$otptool" | gzip -9n >"$root/usr/share/man/man1/otptool.1.gz"

# Debian installs Android's liblog, which otptool links, in a folder of its own, out of the
# loader's search path, and its users reach it by RUNPATH: the one rpath this package keeps.
mkdir -p "$root/usr/share/lintian/overrides"
printf '%s\n' "# liblog of android-liblog lives in /usr/lib/<triplet>/android, reached by RUNPATH." \
    "$name: custom-library-search-path RUNPATH /usr/lib/*/android [usr/bin/otptool]" \
    >"$root/usr/share/lintian/overrides/$name"

# Ownership and modes as dpkg-deb --root-owner-group installs them.
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$otptool"

mkdir -p "$work/debian" "$root/DEBIAN"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$work/debian/control"
# Its warnings (otptool is not yet in an installed package) are shown only when it fails.
shlibs=$(cd "$work" && dpkg-shlibdeps -O "$otptool" 2>"$work/shlibdeps.log") ||
    { cat "$work/shlibdeps.log" >&2; echo "package: dpkg-shlibdeps failed" >&2; exit 1; }
depends=$(printf '%s\n' "$shlibs" | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package: dpkg-shlibdeps found no Depends of otptool" >&2; exit 1; }
# A shlibs file may leave out its package's epoch (android-liblog's says ">= 29.0.6" of a package
# at 1:29.0.6-28), and then any version of the package satisfies it: the epoch of the installed
# package is put in front, as the package's own shlibs should have it.
fixed=""
old_ifs=$IFS
IFS=,
for relation in $depends; do
    relation=${relation# }
    package=${relation%% *}
    case $relation in
    *'|'*) ;;
    *'(>= '*)
        minimum=${relation#*(>= }
        minimum=${minimum%)*}
        installed=$(dpkg-query -W -f '${Version}' "$package:$arch" 2>/dev/null ||
            dpkg-query -W -f '${Version}' "$package")
        case $installed:$minimum in
        *:*:*:*) ;;  # both have one
        [0-9]*:*:*) relation="$package (>= ${installed%%:*}:$minimum)" ;;
        esac
        ;;
    esac
    fixed=${fixed:+$fixed, }$relation
done
IFS=$old_ifs
depends=$fixed
(cd "$root" && find usr -type f -exec md5sum {} + | sort -k2) >"$root/DEBIAN/md5sums"
cat >"$root/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Section: utils
Priority: optional
Description: S5K2L9 camera-module OTP images: inspect, check and analyse a line
 otptool decodes the 4954-byte OTP EEPROM image of the S5K2L9 camera module
 without the calibration plug-in: every block's verdict and field, warnings,
 diffs and heat maps, and JSON that builds an image back. Over a factory
 line of images it writes a table (CSV, TSV, JSON Lines), the line's
 statistics and a self-contained HTML report.
 .
 The emulated camera stack (otptool run) needs the plug-in and the platform
 stand-ins of a development build, which this package does not hold.
CONTROL
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
# dpkg-deb only lowers the newer times to the date; the older ones (the build's) are set too.
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
deb=$out/${name}_${version}_$arch.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
