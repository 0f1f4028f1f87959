#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The plug-in's ELF face: soname, exactly four exported functions, exactly the libraries it needs,
# the hardening of its link, its float calling convention and instruction set on ARM, and a
# lens-shading entry that the pass reaches through the dynamic symbol table.
# Usage: check_plugin_elf.sh PLUGIN.so BUILD [OBJECT_LIST]
#   BUILD         host, host-sanitized (its sanitizer runtimes not counted as needed), armhf or
#                 armv7-device
#   OBJECT_LIST   a file naming the plug-in's objects, one a line
set -eu
plugin=$1
build=$2
objects=""
[ $# -lt 3 ] || objects=$(cat "$3")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

plugin_needed="libcutils.so libmmcamera_eeprom_util.so liblog.so.0 libc.so.6"
sanitizer_runtimes='^$'
case $build in
    host) machine=X86-64 needed=$plugin_needed ;;
    host-sanitized) machine=X86-64 needed=$plugin_needed sanitizer_runtimes='^lib(asan|ubsan)\.so' ;;
    armhf) machine=ARM needed=$plugin_needed ;;
    # glibc's ARM stack-protector guard lives in the dynamic loader (bionic's is in libc).
    armv7-device) machine=ARM needed="$plugin_needed ld-linux.so.3" ;;
    *) echo "usage: $0 PLUGIN.so host|host-sanitized|armhf|armv7-device [OBJECT_LIST]" >&2
       exit 2 ;;
esac

readelf -h "$plugin" | grep -q "Machine: *.*$machine" || fail "not built for $machine"

dynamic=$(readelf -d "$plugin")
echo "$dynamic" | grep -q 'Library soname: \[libmmcamera_vorna_s5k2l9_kelmor_eeprom.so\]' ||
    fail "soname is not libmmcamera_vorna_s5k2l9_kelmor_eeprom.so"
actual_needed=$(echo "$dynamic" | sed -n 's/.*(NEEDED).*Shared library: \[\(.*\)\]/\1/p' |
    grep -vE "$sanitizer_runtimes" | sort)
# shellcheck disable=SC2086
expected_needed=$(printf '%s\n' $needed | sort)
[ "$actual_needed" = "$expected_needed" ] || fail "DT_NEEDED is not exactly $needed:
$actual_needed"
echo "$dynamic" | grep -qE 'SYMBOLIC' && fail "linked with -Bsymbolic"
echo "$dynamic" | grep -qE 'TEXTREL' && fail "has text relocations"

segments=$(readelf -lW "$plugin")
echo "$segments" | grep -q 'GNU_RELRO' || fail "no RELRO segment"
# Without a GNU_STACK header the loader makes the stack executable.
stack_flags=$(echo "$segments" | awk '$1 == "GNU_STACK" { print $7; found = 1 } END { exit !found }') ||
    fail "no GNU_STACK header"
case "$stack_flags" in *E*) fail "executable stack" ;; esac

exported=$(nm -D --defined-only "$plugin" | awk '{print $2 " " $3}' | sort)
expected="T vorna_s5k2l9_kelmor_eeprom_format_calibration_data
T vorna_s5k2l9_kelmor_eeprom_format_lensshading
T vorna_s5k2l9_kelmor_eeprom_get_calibration_items
T vorna_s5k2l9_kelmor_eeprom_open_lib"
[ "$exported" = "$expected" ] || fail "exported symbols differ:
$exported"

# The pass calls lens shading through a PLT slot, so an earlier definition can take its place.
readelf -rW "$plugin" | grep -E 'JUMP_SLOT' | grep -q 'vorna_s5k2l9_kelmor_eeprom_format_lensshading' ||
    fail "lens shading is not called through the PLT"

# ARM: Thumb code (odd entry addresses), and the float calling convention. armeabi-v7a passes
# floats in core registers (softfp: no Tag_ABI_VFP_args); armhf in VFP registers. The plug-in's
# own objects are read too: lld gives the library the attribute section of its first input, the
# C library's crti.o.
vfp_args() { readelf -A "$1" | sed -n 's/.*Tag_ABI_VFP_args: *//p'; }
if [ "$machine" = ARM ]; then
    nm -D --defined-only "$plugin" | awk '$1 !~ /[13579bdf]$/ { found = 1 } END { exit !found }' &&
        fail "an export is not Thumb code"
    for file in "$plugin" $objects; do
        case $build in
            armhf) [ "$(vfp_args "$file")" = "VFP registers" ] ||
                fail "$file: floats not passed in VFP registers" ;;
            armv7-device) [ -z "$(vfp_args "$file")" ] ||
                fail "$file: not the softfp calling convention: $(vfp_args "$file")" ;;
        esac
    done
fi
# The device build's objects: armv7-a in Thumb-2.
if [ "$build" = armv7-device ]; then
    [ -n "$objects" ] || fail "no object files given"
    for object in $objects; do
        attributes=$(readelf -A "$object")
        echo "$attributes" | grep -q 'Tag_CPU_arch: v7$' || fail "$object: not armv7"
        echo "$attributes" | grep -q 'Tag_THUMB_ISA_use: Thumb-2' || fail "$object: not Thumb-2"
    done
fi
# The device's link: symbols bound at load time, so RELRO covers the GOT.
if [ "$build" = armv7-device ]; then
    echo "$dynamic" | grep -q 'FLAGS.*BIND_NOW' || fail "not linked with -z now"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures ELF check(s) failed"
    exit 1
fi
echo "ELF checks passed ($build): soname, 4 exports, DT_NEEDED, hardening, interposable lens shading"
