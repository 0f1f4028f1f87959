#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# otptool watch over a written line of 100,000 dumps (make bench's last part): the cost per module
# of taking, checking and charting a dump and journalling it (watch --once over a folder of
# dumps, the best of three runs on one core), its peak memory (max RSS) after 50,000 and 100,000
# modules and what it grows by a module, and a cron run that finds nothing new among 100,000.
# Usage: bench-watch.sh BUILD_ROOT   (a Release build of otptool and the writer in BUILD_ROOT/line)
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: bench-watch.sh BUILD_ROOT}/line
modules=100000
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
    -DCMAKE_C_FLAGS_RELEASE=-O2 >/dev/null
cmake --build "$build" -j"$(nproc)" --target otptool otp_watch_line >/dev/null
otptool=$build/tools/otptool/otptool
writer=$build/tests/otptool/otp_watch_line
core=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')
work=$build/watched-line
rm -rf "$work"
mkdir -p "$work"

# The reference limits of a known-good period of 3,000 modules: each charted column's mean and
# mean moving range over 1.128 among the passing modules, from table's rows.
"$writer" --out "$work/reference" --modules 3000 --seed 77 --steps 1
"$otptool" table --columns status,awb_dev_rg,awb_dev_bg,af_distance "$work/reference" |
    tr -d '\r' | awk -F, '
    NR == 1 { for (i = 2; i <= NF; ++i) name[i] = $i; next }
    { ++files }
    $1 == "ok" {
        ++ok
        for (i = 2; i <= NF; ++i) {
            sum[i] += $i
            if (ok > 1) moving[i] += ($i > last[i] ? $i - last[i] : last[i] - $i)
            last[i] = $i
        }
    }
    END {
        printf "{\"format\": \"otptool reference limits\", \"version\": 1, \"files\": %d, ", files
        printf "\"modules\": %d, \"columns\": {", ok
        for (i = 2; i <= 4; ++i) {
            c = sum[i] / ok; s = moving[i] / (ok - 1) / 1.128
            printf "%s\"%s\": {\"n\": %d, \"centre\": %.17g, \"sigma\": %.17g, ", \
                (i > 2 ? ", " : ""), name[i], ok, c, s
            printf "\"lcl\": %.17g, \"ucl\": %.17g, \"sd\": %.17g, \"median\": %.17g, ", \
                c - 3 * s, c + 3 * s, s, c
            printf "\"robust_sd\": %.17g, \"limits\": null, \"ppk\": null, \"cpk\": null}", s
        }
        print "}, \"meshes\": {}}"
    }' >"$work/limits.json"

# once STATE: one watch --once over the line from a fresh STATE (none kept between runs unless
# asked), on one core; prints "seconds kilobytes".
once() {
    /usr/bin/time -f "%e %M" -o "$work/time.txt" taskset -c "$core" "$otptool" watch --once \
        --settle 0 --state "$1" --limits-from "$work/limits.json" "$work/line" >/dev/null ||
        [ $? -le 1 ] || { echo "bench-watch: otptool watch failed" >&2; exit 1; }
    tail -n 1 "$work/time.txt"
}

# best N: the best time of three fresh runs and the largest max RSS.
best() {
    best=""
    rss=0
    for _ in 1 2 3; do
        rm -f "$work/state" "$work/state.journal"
        read -r seconds kb <<EOT
$(once "$work/state")
EOT
        best=$(echo "$seconds ${best:-$seconds}" | awk '{ print ($1 < $2 ? $1 : $2) }')
        [ "$kb" -gt "$rss" ] && rss=$kb
    done
    echo "$best $rss"
}

# Four stations; the dumps written once each, as fast as the writer goes.
"$writer" --out "$work/line" --modules $((modules / 2)) --stations 4 --steps 1
read -r _ half_kb <<EOT
$(best)
EOT
"$writer" --out "$work/line" --modules $((modules / 2)) --from $((modules / 2)) --stations 4 \
    --steps 1
read -r seconds kb <<EOT
$(best)
EOT
# The state of the last run holds all 100,000: a cron run then finds nothing new.
read -r idle_seconds idle_kb <<EOT
$(once "$work/state")
EOT

per_module_us=$(awk -v s="$seconds" -v n="$modules" 'BEGIN { printf "%.0f", s / n * 1e6 }')
growth=$(((kb - half_kb) * 1024 / (modules / 2)))
line1="watch --once over $modules dumps: $seconds s, $per_module_us us a module; max RSS $((half_kb / 1024)) MB after $((modules / 2)) modules, $((kb / 1024)) MB after $modules ($growth bytes a module)"
line2="watch --once with nothing new among $modules dumps taken (a cron run's floor): $idle_seconds s, max RSS $((idle_kb / 1024)) MB"
echo
echo "== otptool watch over a written line of $modules dumps (one core, best of 3)"
echo "$line1"
echo "$line2"
{
    echo
    echo "\`otptool watch\` over a written line of $modules dumps (four stations, one core, best of three):"
    echo
    echo "- $line1."
    echo "- $line2."
} >>"${1}/performance.md"
rm -rf "$work"
