#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# make bench: the calibration pass against its lower bounds, its instruction counts (with the ARM
# pass by function) and the plug-in's footprint, from one run on this machine, then the figures
# against their targets, also written to BUILD_ROOT/performance.md for the README.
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
device_flags="-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 -DCMAKE_C_FLAGS_RELEASE=-O2
  -DOTP_BUILD_TESTS=OFF -DOTP_BUILD_TOOLS=OFF
  -DCMAKE_TOOLCHAIN_FILE=$source_dir/cmake/armv7-device-toolchain.cmake"
# shellcheck disable=SC2086
cmake -S "$source_dir" -B "$device" $device_flags -DOTP_BUILD_BENCH=ON >/dev/null
cmake --build "$device" -j"$jobs" >/dev/null
# The footprint of the library as a device gets it: without the RUNPATH into this build tree that
# the runs under qemu need (its length would follow the checkout's path).
device_footprint=$build_root/armv7-device-footprint
# shellcheck disable=SC2086
cmake -S "$source_dir" -B "$device_footprint" $device_flags -DCMAKE_SKIP_BUILD_RPATH=ON >/dev/null
cmake --build "$device_footprint" -j"$jobs" --target mmcamera_vorna_s5k2l9_kelmor_eeprom >/dev/null

echo "== Google Benchmark cases (medians of 9 repetitions)"
"$host/bench/otp_bench" --benchmark_color=false | tee "$host/bench/otp_bench.txt"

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
host_pass=$(total real)
host_floor=$(total floor)
awk -v a="$host_pass" -v d="$host_floor" \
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
trace() {  # trace MODE RUNS [OBJECTS_FILE]: the trace of the whole process on stdout
    runner=otp_pass_runs
    [ "$1" = conversion ] && runner=otp_conversion_runs
    qemu-arm -L /usr/arm-linux-gnueabi -singlestep -d nochain,exec -D /dev/stdout \
        "$device/bench/$runner" "$1" "$2" "$device/bench/data" ${3:+"$3"}
}
qemu-arm -L /usr/arm-linux-gnueabi "$device/bench/otp_pass_runs" pass 1 "$device/bench/data" ||
    { echo "otp_pass_runs failed: a flawless pass does not log otp::Image::flawless_pass_lines lines" >&2; exit 1; }
profile=$device/bench/profile
mkdir -p "$profile"
profile_of() {  # profile_of MODE TOP: one warm pass of MODE by function
    for n in $((runs + 1)) 1; do
        trace "$1" $n "$profile/objects-$1-$n.txt" |
            "$host/bench/qemu_profile" count arm-linux-gnueabi-nm /usr/arm-linux-gnueabi \
                "$profile/objects-$1-$n.txt" \
                >"$profile/counts-$1-$n.tsv"
    done
    "$host/bench/qemu_profile" difference $runs "$2" "$profile/counts-$1-$((runs + 1)).tsv" \
        "$profile/counts-$1-1.tsv"
}
profile_of pass 15 >"$profile/profile.txt"
profile_of conversion 12 >"$profile/profile-conversion.txt"
device_pass=$(awk '$1 == "total" { print $2 }' "$profile/profile.txt")
device_conversion=$(awk '$1 == "total" { print $2 }' "$profile/profile-conversion.txt")
floor_many=$(trace floor $((runs + 1)) | grep -c '^Trace')
floor_one=$(trace floor 1 | grep -c '^Trace')
device_floor=$(( (floor_many - floor_one) / runs ))
echo "(a) pass with liblog formatting:                  $device_pass"
echo "(d) the lines of (a), pre-formatted, to liblog:   $device_floor"
awk -v a="$device_pass" -v d="$device_floor" 'BEGIN { printf "a/d in instructions = %.2f\n", a / d }'
echo "One warm pass (a) by function, top 15 (qemu trace, symbol tables; the executable holds the"
echo "device-file wrappers, libcutils is the host's property store):"
cat "$profile/profile.txt"
echo
echo "(b) pass with log and property calls free (otp_conversion_runs): $device_conversion"
echo "One warm pass (b) by function, top 12:"
cat "$profile/profile-conversion.txt"

echo
echo "== Heap allocations during a flawless pass (malloc, calloc, realloc interposed)"
"$host/bench/otp_bench" --heap | tee "$host/bench/heap.txt"

footprint() {  # footprint NAME BUILD_DIR TOOL_PREFIX
    name=$1
    dir=$2
    prefix=$3
    library=$dir/src/$plugin
    stripped=$dir/bench-stripped-$plugin
    "${prefix}strip" --strip-all -o "$stripped" "$library"
    echo "-- $name"
    stripped_size=$(wc -c <"$stripped")
    echo "stripped size: $stripped_size bytes (unstripped $(wc -c <"$library"))"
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
    # The size map: the largest symbols of the unstripped library (the log lines' literals are
    # unnamed and counted in .rodata above).
    if [ "$prefix" = arm-linux-gnueabi- ]; then
        echo "largest symbols (llvm-nm --size-sort):"
        llvm-nm-14 --size-sort --radix=d -S "$library" | tail -12 |
            awk '{ printf "  %6d %s %s\n", $2, $3, $4 }'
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
armhf_size=$stripped_size
footprint "armv7-device (32-bit ARM as the device builds it: clang, Thumb-2, softfp, lld)" \
    "$device_footprint" arm-linux-gnueabi-
device_size=$stripped_size
footprint "host x86-64 (with the build tree's RUNPATH)" "$host" ""

# The figures against the targets, printed and kept as the README's Performance figures
# (scripts/readme-performance.sh puts them there).
b_net=$(sed -n 's/^     (b) without the stand-in  *\([0-9]*\)$/\1/p' "$host/bench/otp_bench.txt")
c_time=$(sed -n 's/^(c) .* \([0-9][0-9]*\)$/\1/p' "$host/bench/otp_bench.txt")
floor_lines=$(sed -n 's/^(d)  the \([0-9]*\) lines of (a).*/\1/p' "$host/bench/otp_bench.txt")
heap=$(sed -n 's/^heap allocations, next pass : [0-9]* (plug-in \([0-9]*\),.*/\1/p' "$host/bench/heap.txt")
fragment=$build_root/performance.md
awk -v dp="$device_pass" -v df="$device_floor" -v hp="$host_pass" -v hf="$host_floor" \
    -v b="$b_net" -v c="$c_time" -v bi="$(total conversion)" -v bd="$device_conversion" -v ds="$device_size" -v hs="$armhf_size" -v heap="$heap" -v lines="$floor_lines" '
    function verdict(met) { return met ? "met" : "**not met**" }
    function row(what, figure, target, met) {
        printf "| %s | %s | %s | %s |\n", what, figure, target, verdict(met) }
    BEGIN {
        print "| Figure | Measured | Target | |"
        print "|---|---|---|---|"
        r = dp / df
        row("ARM (armv7-device, qemu): whole pass / logging floor (its " lines " lines), instructions",
            sprintf("%d / %d = %.2f", dp, df, r), "<= 1.5", r <= 1.5)
        r = hp / hf
        row("host, callgrind, real liblog: whole pass / logging floor",
            sprintf("%d / %d = %.2f", hp, hf, r), "<= 1.8", r <= 1.8)
        printf "| logging off (b), instructions: host (callgrind; by step in make bench'"'"'s output), ARM (qemu; by function below) | %d, %d | none: once per camera open | |\n", bi, bd
        printf "| host, logging off (b) and memory-touch bound (c), timings | %d ns, %d ns | none (they move with the machine'"'"'s load) | |\n", b, c
        row("stripped plug-in, armv7-device", sprintf("%d bytes", ds), "<= 16,384 bytes",
            ds <= 16384)
        row("stripped plug-in, armhf", sprintf("%d bytes", hs), "<= 18,432 bytes", hs <= 18432)
        row("heap allocations by the plug-in in a warm pass", heap, "0", heap == 0)
    }' >"$fragment"
{
    echo
    echo "One warm ARM pass by function (armv7-device, qemu trace and symbol tables), top 15:"
    echo
    echo '```'
    cat "$profile/profile.txt"
    echo '```'
    echo
    echo "The logging-off pass (b) on ARM by function, top 12:"
    echo
    echo '```'
    cat "$profile/profile-conversion.txt"
    echo '```'
} >>"$fragment"
echo
echo "== Targets (also in $fragment)"
cat "$fragment"

"$source_dir/scripts/bench-line.sh" "$build_root"
"$source_dir/scripts/bench-watch.sh" "$build_root"
