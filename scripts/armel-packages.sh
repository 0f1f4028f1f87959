#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Unpacks the armel builds of liblog and GoogleTest into a folder, for the armv7-device preset.
# Debian's libc6:armel cannot be installed beside the host's libc6 (the archive has different
# versions of the two), so these are downloaded and unpacked, not installed. At run time liblog
# needs libstdc++, libm, libgcc_s and libc, which the cross toolchain's /usr/arm-linux-gnueabi has.
# Idempotent: does nothing when the folder already holds these package versions.
# Usage: armel-packages.sh FOLDER   (install-deps.sh armel adds the architecture first)
set -eu

folder=$1
packages="android-liblog:armel android-liblog-dev:armel libgtest-dev:armel"

# shellcheck disable=SC2086
versions=$(apt-cache policy $packages | awk '/^[^ ]/ { name = $1 } /Candidate:/ { print name, $2 }')
stamp=$folder/.packages
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$versions" ] && exit 0

rm -rf "$folder"
mkdir -p "$folder/debs"
# shellcheck disable=SC2086
(cd "$folder/debs" && apt-get download -q=2 -o APT::Sandbox::User=root $packages)
for deb in "$folder"/debs/*.deb; do
    dpkg-deb -x "$deb" "$folder"
done
printf '%s\n' "$versions" >"$stamp"
echo "armel packages unpacked in $folder"
