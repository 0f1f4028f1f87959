#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages a job needs, only those still missing: run it as often as you like.
# Usage: install-deps.sh run|host|armhf|armel|android|all
set -eu

arch=$(dpkg --print-architecture)

# make run: the plug-in, its stand-ins, otptool and the sample images, built for the host.
run_packages="cmake make g++ android-liblog-dev:$arch nlohmann-json3-dev libpng-dev libcli11-dev
  libssl-dev libboost-math-dev"
# The host's tests and checks besides (GoogleTest, the sanitizer and fuzzer runtimes, valgrind,
# the linters, the programs the tests read otptool's output with, the package's tools, the
# benchmarks), and ccache for the rebuilds.
host_packages="$run_packages clang-14 libclang-rt-14-dev googletest libgtest-dev:$arch
  libbenchmark-dev valgrind time ccache
  blueprint-tools clang-format clang-tidy cppcheck llvm-14
  chromium python3-pandas python3-scipy gnumeric
  help2man lintian dpkg-dev man-db"
armhf_packages="g++-arm-linux-gnueabihf qemu-user libgtest-dev:armhf android-liblog-dev:armhf"
# The armel liblog and GoogleTest are downloaded, not installed (scripts/armel-packages.sh).
armel_packages="g++-arm-linux-gnueabi qemu-user clang-14 lld-14"
# Soong and Blueprint as Go sources (with the protobuf packages Soong imports: Android 12's the
# older API, 13's the newer) and Go; ninja, clang, lld and Python for the builds against a platform
# tree; m4, checkpolicy, secilc and setools for its SELinux policy, libselinux's Python module for
# the file labels the operation check looks up, g++ with libsepol's and libbase's headers for the
# libsepolwrap of the platform's policy tests, and gcc and flex for the build's version_policy on
# Android's libsepol; xz for the mini debug info of Soong's strip.
android_packages="golang-go golang-android-soong-dev golang-github-google-blueprint-dev
  golang-github-golang-protobuf-1-3-dev golang-google-protobuf-dev ninja-build clang-14 lld-14
  llvm-14 python3 m4 checkpolicy secilc setools python3-setools python3-selinux g++ libsepol-dev
  android-libbase-dev gcc flex xz-utils"

case "${1:-all}" in
    run) wanted="$run_packages" ;;
    host) wanted="$host_packages" ;;
    armhf) wanted="$armhf_packages" ;;
    armel) wanted="$armel_packages" ;;
    android) wanted="$android_packages" ;;
    all) wanted="$host_packages $armhf_packages $armel_packages $android_packages" ;;
    *) echo "usage: $0 run|host|armhf|armel|android|all" >&2; exit 2 ;;
esac

# Several jobs may install at once (make -j, or other builds on the machine): each waits for
# the package database rather than failing on its lock.
apt_lock="-o DPkg::Lock::Timeout=600"

# apt-get download needs armel's package lists, even when every package above is installed.
case "${1:-all}" in
    armel | all)
        if ! dpkg --print-foreign-architectures | grep -qx armel; then
            [ "$(id -u)" -eq 0 ] || { echo "run as root to add the armel architecture" >&2; exit 1; }
            dpkg --add-architecture armel
            # shellcheck disable=SC2086
            apt-get $apt_lock update -q
        fi ;;
esac

missing=""
for package in $wanted; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing="$missing $package"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages:$missing; run as root to install them" >&2
    exit 1
fi
case "$missing" in
    *:armhf*)
        dpkg --print-foreign-architectures | grep -qx armhf || dpkg --add-architecture armhf ;;
esac
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
# shellcheck disable=SC2086
apt-get $apt_lock update -q
# shellcheck disable=SC2086
apt-get $apt_lock install -y -q --no-install-recommends $missing
