#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# make bench: the calibration pass against its lower bounds, its instruction count and the
# plug-in's footprint, from one run on this machine.
# Usage: bench.sh [BUILD_ROOT]   (default build/bench; host, armhf and armv7-device inside it)
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_root=${1:-$source_dir/build/bench}
host=$build_root/host
armhf=$build_root/armhf
device=$build_root/armv7-device
plugin=libmmcamera_vorna_s5k2l9_kelmor_eeprom.so
jobs=$(nproc)

# Release at -O2, as the device build compiles; -fstack-usage for the frame sizes.
common="-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 -DCMAKE_C_FLAGS_RELEASE=-O2
  -DCMAKE_CXX_FLAGS=-fstack-usage -DOTP_BUILD_TESTS=OFF -DOTP_BUILD_TOOLS=OFF"
# shellcheck disable=SC2086
cmake -S "$source_dir" -B "$host" $common -DOTP_BUILD_BENCH=ON >/dev/null
cmake --build "$host" -j"$jobs" >/dev/null
# shellcheck disable=SC2086
cmake -S "$source_dir" -B "$armhf" $common \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/armhf-toolchain.cmake" -DCMAKE_SKIP_BUILD_RPATH=ON >/dev/null
cmake --build "$armhf" -j"$jobs" --target mmcamera_vorna_s5k2l9_kelmor_eeprom >/dev/null
# The device-like build keeps its toolchain's flags (CMAKE_CXX_FLAGS would replace them).
"$source_dir/scripts/armel-packages.sh" "$source_dir/build/armel-packages"
cmake -S "$source_dir" -B "$device" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
    -DCMAKE_C_FLAGS_RELEASE=-O2 -DOTP_BUILD_TESTS=OFF -DOTP_BUILD_TOOLS=OFF -DOTP_BUILD_BENCH=ON \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/armv7-device-toolchain.cmake" >/dev/null
cmake --build "$device" -j"$jobs" >/dev/null

echo "== Google Benchmark cases (medians of 9 repetitions)"
"$host/bench/otp_bench" --benchmark_color=false

echo
echo "== Instructions of one warm flawless pass (callgrind), self cost by object"
for mode in real conversion floor; do
    valgrind --tool=callgrind --collect-atstart=no \
        --callgrind-out-file="$host/bench/callgrind-$mode.out" \
        "$host/bench/otp_bench" --one-pass "$mode" >/dev/null 2>&1
    case $mode in
        real) printf '%s\n' "(a) pass with liblog formatting:" ;;
        conversion) printf '%s\n' "(b) pass with log and property calls free:" ;;
        floor) printf '%s\n' "(d) the lines of (a), pre-formatted, to liblog with \"%s\":" ;;
    esac
    awk -f "$source_dir/scripts/callgrind_split.awk" "$host/bench/callgrind-$mode.out"
done
total() { awk '/^totals:|^summary:/ { print $2; exit }' "$host/bench/callgrind-$1.out"; }
awk -v a="$(total real)" -v d="$(total floor)" \
    'BEGIN { printf "a/d in instructions = %.2f (the export file'"'"'s system calls are not counted)\n", a / d }'

echo
echo "Block steps in that pass, instructions (callgrind, inclusive)"
printf '%-46s %12s %12s\n' "" "conversion" "with liblog"
inclusive() {  # inclusive MODE FUNCTION: "N (P%)  file:function(args) [object]"
    callgrind_annotate --inclusive=yes --threshold=100 "$host/bench/callgrind-$1.out" 2>/dev/null |
        awk -v name="$2" '{ count = $1; f = $0
            sub(/^ *[0-9,]+ *\( *[0-9.]+%\) */, "", f); sub(/^[^:]*:/, "", f); sub(/[( ].*/, "", f)
            if (f == name) { gsub(",", "", count); print count; exit } }'
}
for step in vorna_s5k2l9_kelmor_eeprom_get_module_info vorna_s5k2l9_kelmor_eeprom_format_wbdata \
    vorna_s5k2l9_kelmor_eeprom_format_lensshading vorna_s5k2l9_kelmor_eeprom_format_afdata \
    vorna_s5k2l9_kelmor_eeprom_format_pdafgain vorna_s5k2l9_kelmor_eeprom_format_arcsoft \
    vorna_s5k2l9_checksum; do
    printf '%-46s %12s %12s\n' "${step#vorna_s5k2l9_kelmor_eeprom_}" \
        "$(inclusive conversion "$step")" "$(inclusive real "$step")"
done
echo "(vorna_s5k2l9_checksum: its six calls, inside the steps)"

echo
echo "== Instructions of a warm flawless pass on 32-bit ARM (armv7-device, qemu-arm)"
# qemu-arm -singlestep logs one line per executed instruction. A process that runs RUNS + 1
# times and one that runs once differ by RUNS runs: start-up, loading and the first pass cancel.
runs=10
executed() {  # executed MODE RUNS: instructions of the whole process
    qemu-arm -L /usr/arm-linux-gnueabi -singlestep -d nochain,exec -D /dev/stdout \
        "$device/bench/otp_pass_runs" "$1" "$2" "$device/bench/data" | grep -c '^Trace'
}
per_run() {  # per_run MODE
    awk -v many="$(executed "$1" $((runs + 1)))" -v one="$(executed "$1" 1)" -v runs=$runs \
        'BEGIN { printf "%d", (many - one) / runs }'
}
qemu-arm -L /usr/arm-linux-gnueabi "$device/bench/otp_pass_runs" pass 1 "$device/bench/data" ||
    { echo "otp_pass_runs failed: a flawless pass logs 144 lines" >&2; exit 1; }
device_pass=$(per_run pass)
device_floor=$(per_run floor)
echo "(a) pass with liblog formatting:                  $device_pass"
echo "(d) the lines of (a), pre-formatted, to liblog:   $device_floor"
awk -v a="$device_pass" -v d="$device_floor" 'BEGIN { printf "a/d in instructions = %.2f\n", a / d }'

echo
echo "== Heap allocations during a flawless pass (malloc, calloc, realloc interposed)"
"$host/bench/otp_bench" --heap

footprint() {  # footprint NAME BUILD_DIR TOOL_PREFIX
    name=$1
    dir=$2
    prefix=$3
    library=$dir/src/$plugin
    stripped=$dir/bench-stripped-$plugin
    "${prefix}strip" --strip-all -o "$stripped" "$library"
    echo "-- $name"
    echo "stripped size: $(wc -c <"$stripped") bytes (unstripped $(wc -c <"$library"))"
    "${prefix}size" -A "$stripped" | awk '
        $1 ~ /^\.(text|rodata|data|data\.rel\.ro|bss|dynsym|dynstr|rel\.dyn|rela\.dyn|rel\.plt|rela\.plt|gnu\.hash|hash|eh_frame|ARM\.exidx)$/ {
            printf "  %-14s %6d\n", $1, $2 }'
    "${prefix}readelf" -lW "$stripped" | awk '$1 == "LOAD" {
        flags = $7; if (NF == 9) flags = flags " " $8
        printf "  LOAD offset %s filesz %s memsz %s %-3s align %s\n", $2, $5, $6, flags, $NF }'
    rx=$("${prefix}readelf" -lW "$stripped" | awk '$1 == "LOAD" { print $5; exit }')
    relro=$("${prefix}readelf" -lW "$stripped" | awk '$1 == "GNU_RELRO" { print $6 }')
    [ -n "$relro" ] || relro=0
    # On ARM the first segment holds the code; on x86-64 the code has segments of its own.
    if [ "$prefix" = arm-linux-gnueabihf- ]; then
        echo "  RX $((rx)) + RELRO $((relro)) = $((rx + relro)) bytes: GNU ld starts RW at the" \
            "next 4 KiB boundary less RELRO, so the file grows in 4 KiB steps"
    fi
    relocations=$("${prefix}readelf" -rW "$stripped" | awk '$1 ~ /^[0-9a-f]+$/ && NF >= 3' | wc -l)
    relative=$("${prefix}readelf" -rW "$stripped" | grep -c '_RELATIVE' || true)
    echo "dynamic relocations: $relocations ($relative relative)"
    echo "largest stack frames (-fstack-usage):"
    find "$dir/src/CMakeFiles/mmcamera_vorna_s5k2l9_kelmor_eeprom.dir" -name '*.su' \
        -exec cat {} + | sort -t "$(printf '\t')" -k2,2nr | head -3 |
        awk -F '\t' '{ n = split($1, part, ":"); printf "  %5d bytes %-8s %s\n", $2, $3, part[n] }'
}

echo
echo "== Footprint of $plugin"
footprint "armhf (32-bit ARM, gcc, hard-float calls)" "$armhf" arm-linux-gnueabihf-
footprint "armv7-device (32-bit ARM as the device builds it: clang, Thumb-2, softfp, lld)" \
    "$device" arm-linux-gnueabi-
footprint "host x86-64 (with the build tree's RUNPATH)" "$host" ""
"$source_dir/scripts/bench-line.sh" "$build_root"
