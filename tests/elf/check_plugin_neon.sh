#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The hot loops of the plug-in compile to NEON: the checksum's byte sum (bytes widened and added
# in vector lanes, kept in registers: no vector store or 16-bit lane load in the function, which
# is how lanes spilled to the stack show), the lens-shading tables' conversion to floats (vector
# int-to-float) and the PDAF step's big-endian 16-bit reads (bytes swapped in vector lanes).
# Usage: check_plugin_neon.sh PLUGIN.so OBJDUMP (GNU objdump for ARM)
set -eu
plugin=$1
objdump=$2

# check FUNCTION PATTERN WHAT: some instruction of FUNCTION (a substring of its symbol) matches.
disassembly=$("$objdump" -d --no-show-raw-insn "$plugin")
failures=0
check() {
    echo "$disassembly" | awk -v function_name="$1" -v pattern="$2" '
        /^[0-9a-f]+ <.*>:$/ { inside = index($0, function_name) > 0 }
        inside && $0 ~ pattern { found = 1 }
        END { exit !found }' || { echo "FAIL: no NEON $3 in $1"; failures=$((failures + 1)); }
}
check vorna_s5k2l9_checksum '\tv(addw|movl|paddl|padal)\.u8\t' "byte widening"
# absent FUNCTION PATTERN WHAT: no instruction of FUNCTION matches.
absent() {
    echo "$disassembly" | awk -v function_name="$1" -v pattern="$2" '
        /^[0-9a-f]+ <.*>:$/ { inside = index($0, function_name) > 0 }
        inside && $0 ~ pattern { found = 1 }
        END { exit found }' || { echo "FAIL: $3 in $1"; failures=$((failures + 1)); }
}
absent vorna_s5k2l9_checksum '\tv(st1\.[0-9]+|ld1\.16)\t' "byte-sum lanes spilled to memory"
check vorna_s5k2l9_kelmor_eeprom_format_lensshading '\tvcvt\.f32\.[su]32\tq' "float conversion"
check vorna_s5k2l9_kelmor_eeprom_format_pdafgain '\tv(rev16\.8|shl\.[su]16|shll\.i8)\tq' "byte swap"

if [ "$failures" -ne 0 ]; then
    echo "$failures NEON check(s) failed"
    exit 1
fi
echo "NEON checks passed: byte sum, float conversion, big-endian reads"
