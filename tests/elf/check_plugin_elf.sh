#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The plug-in's ELF face: soname, exactly four exported functions, exactly the libraries it needs,
# the hardening of its link, its float calling convention and instruction set on ARM, and a
# lens-shading entry that the pass reaches through the dynamic symbol table.
# Usage: check_plugin_elf.sh PLUGIN.so BUILD [OBJECT_LIST [STUBS [API_LEVEL]]]
#   BUILD         host, host-sanitized (its sanitizer runtimes not counted as needed), armhf,
#                 armv7-device (all four under glibc) or bionic (a device build)
#   OBJECT_LIST   a file naming the plug-in's objects, one a line
#   STUBS         bionic: the folder of the libraries it was linked against, as the device has
#                 them (every symbol it imports must be defined there, in the version it names)
#   API_LEVEL     bionic: the release's API level (the loader's relocation tags depend on it)
set -eu
plugin=$1
build=$2
objects=""
[ $# -lt 3 ] || objects=$(cat "$3")
stubs=${4:-}
api_level=${5:-}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

plugin_needed="libcutils.so libmmcamera_eeprom_util.so liblog.so.0 libc.so.6"
sanitizer_runtimes='^$'
case $build in
    host) machine=X86-64 needed=$plugin_needed ;;
    host-sanitized) machine=X86-64 needed=$plugin_needed sanitizer_runtimes='^lib(asan|ubsan)\.so' ;;
    armhf) machine=ARM needed=$plugin_needed ;;
    # glibc's ARM stack-protector guard lives in the dynamic loader (bionic's is in libc), and the
    # personality routines of its unwind tables in libgcc_s (a device links its unwinder in).
    armv7-device) machine=ARM needed="$plugin_needed ld-linux.so.3 libgcc_s.so.1" ;;
    bionic) machine=ARM
        needed="liblog.so libcutils.so libmmcamera_eeprom_util.so libc.so libm.so libdl.so" ;;
    *) echo "usage: $0 PLUGIN.so host|host-sanitized|armhf|armv7-device|bionic [OBJECT_LIST [STUBS [API_LEVEL]]]" >&2
       exit 2 ;;
esac
# The device's builds: armv7-a in Thumb-2, softfp, bound at load time.
device=false
case $build in armv7-device | bionic) device=true ;; esac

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

# Every line goes to liblog through __android_log_print; a dump is built only when liblog's
# loggability test says it would be written.
log_calls=$(nm -D --undefined-only "$plugin" | awk '{ sub(/@.*/, "", $2); print $2 }' |
    grep '^__android_log' | sort | tr '\n' ' ')
[ "$log_calls" = "__android_log_is_loggable __android_log_print " ] ||
    fail "liblog calls are not exactly __android_log_print and __android_log_is_loggable: $log_calls"

# The pass calls lens shading through a PLT slot, so an earlier definition can take its place.
# In the sanitizer build the slot is a GOT entry (GLOB_DAT, called through .plt.got): clang's
# AddressSanitizer also stores the function's address in its stack frames' descriptions.
plt_slot=JUMP_SLOT
[ "$build" != host-sanitized ] || plt_slot='JUMP_SLOT|GLOB_DAT'
readelf -rW "$plugin" | grep -E "$plt_slot" | grep -q 'vorna_s5k2l9_kelmor_eeprom_format_lensshading' ||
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
            armv7-device | bionic) [ -z "$(vfp_args "$file")" ] ||
                fail "$file: not the softfp calling convention: $(vfp_args "$file")" ;;
        esac
    done
fi
# The device build's objects: armv7-a in Thumb-2.
if $device; then
    [ -n "$objects" ] || fail "no object files given"
    for object in $objects; do
        attributes=$(readelf -A "$object")
        echo "$attributes" | grep -q 'Tag_CPU_arch: v7$' || fail "$object: not armv7"
        echo "$attributes" | grep -q 'Tag_THUMB_ISA_use: Thumb-2' || fail "$object: not Thumb-2"
    done
fi
# The device's link: symbols bound at load time, so RELRO covers the GOT.
if $device; then
    echo "$dynamic" | grep -q 'FLAGS.*BIND_NOW' || fail "not linked with -z now"
fi

# bionic: the loader searches the device's own library folders, and resolves every import in the
# libraries the plug-in needs, in the version node it names (a glibc name or node cannot pass).
dynamic_symbols() { # FILE: "name@version" (or "name") of its undefined or its defined symbols
    readelf --dyn-syms -W "$1" | awk -v want="$2" 'NF >= 8 && $1 ~ /^[0-9]+:$/ {
        undefined = $7 == "UND"; name = $8; sub(/@@/, "@", name)
        if (name != "" && undefined == (want == "undefined")) print name }'
}
if [ "$build" = bionic ]; then
    # Android 10's loader (API 29) knows only Android's own packed relative relocation tags
    # (0x6fffe000..): it ignores the standard DT_RELR ones, whose relocations would never be
    # applied (lld writes them without --use-android-relr-tags).
    if [ -n "$api_level" ] && [ "$api_level" -le 29 ]; then
        echo "$dynamic" | awk '$1 ~ /^0x0*2[345]$/ { found = 1 } END { exit !found }' &&
            fail "standard DT_RELR tags (0x23-0x25), which the loader of API $api_level ignores"
    fi
    # Soong's strip keeps the function names for tombstones: a mini debug info section, an
    # xz-compressed ELF file whose symbols name the plug-in's hidden functions too.
    readelf -S -W "$plugin" | grep -q ' \.symtab ' && fail "not stripped: it has a symbol table"
    if readelf -S -W "$plugin" | grep -q ' \.gnu_debugdata '; then
        mini=$(mktemp -d)
        llvm-objcopy-14 --dump-section .gnu_debugdata="$mini/debugdata.xz" "$plugin" "$mini/copy"
        xz -dc "$mini/debugdata.xz" >"$mini/debugdata"
        llvm-nm-14 --defined-only "$mini/debugdata" | grep -q ' t _Z18otp_block_is_valid' ||
            fail "the mini debug info does not name the plug-in's hidden functions"
        rm -rf "$mini"
    else
        fail "no mini debug info (.gnu_debugdata), which Soong's default strip keeps"
    fi
    [ -d "$stubs" ] || fail "no folder of the libraries it links given"
    echo "$dynamic" | grep -qE '\((RPATH|RUNPATH)\)' && fail "has an RPATH or RUNPATH"
    for library in $needed; do
        [ -f "$stubs/$library" ] || fail "$library is not in $stubs"
    done
    defined=$(for library in $needed; do
        [ ! -f "$stubs/$library" ] || dynamic_symbols "$stubs/$library" defined
    done | sort -u)
    for symbol in $(dynamic_symbols "$plugin" undefined); do
        echo "$defined" | grep -qxF -- "$symbol" ||
            fail "imports $symbol, which none of $needed defines at this level"
    done
    # Each version it needs: a node of the library that it names.
    readelf -V "$plugin" | awk '/File:/ { file = $5 } /Name:/ && file != "" { print file " " $3 }' |
        while read -r library node; do
            readelf -V "$stubs/$library" 2>/dev/null | grep -q "Name: $node\$" ||
                echo "FAIL: needs version $node of $library, which it does not define"
        done | grep . && failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures ELF check(s) failed"
    exit 1
fi
resolved=""
[ "$build" != bionic ] || resolved=", every import and version in the platform's libraries, mini debug info"
echo "ELF checks passed ($build): soname, 4 exports, DT_NEEDED, hardening, interposable lens shading$resolved"
