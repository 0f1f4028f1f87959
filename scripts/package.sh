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
maintainer="otptool developers <otptool@example.org>"
arch=$(dpkg --print-architecture)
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
version=$("$otptool" --version | sed -n 's/^otptool //p')
[ -n "$version" ] || { echo "package: otptool --version printed no version" >&2; exit 1; }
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
