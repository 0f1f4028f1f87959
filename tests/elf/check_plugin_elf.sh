#!/bin/sh
# The plug-in's ELF face: soname, exactly four exported functions, the libraries it needs, and a
# lens-shading entry that the pass reaches through the dynamic symbol table.
# Usage: check_plugin_elf.sh PLUGIN.so MACHINE (as readelf names it, e.g. ARM)
set -eu
plugin=$1
machine=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

readelf -h "$plugin" | grep -q "Machine: *.*$machine" || fail "not built for $machine"

dynamic=$(readelf -d "$plugin")
echo "$dynamic" | grep -q 'Library soname: \[libmmcamera_vorna_s5k2l9_kelmor_eeprom.so\]' ||
    fail "soname is not libmmcamera_vorna_s5k2l9_kelmor_eeprom.so"
for needed in 'libcutils.so' 'libmmcamera_eeprom_util.so' 'liblog.so'; do
    echo "$dynamic" | grep -q "Shared library: \[$needed" || fail "DT_NEEDED lacks $needed"
done
echo "$dynamic" | grep -qE 'SYMBOLIC' && fail "linked with -Bsymbolic"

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

if [ "$failures" -ne 0 ]; then
    echo "$failures ELF check(s) failed"
    exit 1
fi
echo "ELF checks passed: soname, 4 exports, DT_NEEDED, interposable lens shading"
