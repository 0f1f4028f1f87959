#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The line commands over a generated line of 100,000 images (make bench's last part): table,
# stats and report, each the best of three runs on one core (the first this process may use),
# with their peak memory (max RSS), against their targets, and stats once more over a line whose
# every image is there twice; what the memory grows by with the count; and what stats flags on two lines of 100,000 plain modules (no planted fault): two days
# of one process, and the same with the second day's R/G shifted by +1.5 %.
# Usage: bench-line.sh BUILD_ROOT   (a Release build of otptool and the generator in BUILD_ROOT/line)
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: bench-line.sh BUILD_ROOT}/line
modules=100000
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
    -DCMAKE_C_FLAGS_RELEASE=-O2 >/dev/null
cmake --build "$build" -j"$(nproc)" --target otptool otp_make_line >/dev/null
otptool=$build/tools/otptool/otptool
# The first core this process may run on ("0-3,8" -> 0), so that a bench pinned to some cores
# stays on them.
core=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')
line=$build/generated-line
rm -rf "$line"
"$build/tests/otptool/otp_make_line" --modules "$modules" --out "$line"
# Once before the runs, so that every run finds the images in the page cache alike.
"$otptool" stats "$line/line" >/dev/null || true

# run NAME ARGS...: the best time of three and the largest max RSS, as "seconds kilobytes".
run() {
    best=""
    rss=0
    for _ in 1 2 3; do
        # Exit 2: the generated line holds bad-input files on purpose; more is a failure.
        /usr/bin/time -f "%e %M" -o "$build/time.txt" taskset -c "$core" "$otptool" "$@" >/dev/null ||
            [ $? -le 2 ] || { echo "bench-line: otptool $* failed" >&2; exit 1; }
        # time writes "Command exited with non-zero status 2" first, then the figures.
        read -r seconds kb <<EOT
$(tail -n 1 "$build/time.txt")
EOT
        best=$(echo "$seconds ${best:-$seconds}" | awk '{ print ($1 < $2 ? $1 : $2) }')
        [ "$kb" -gt "$rss" ] && rss=$kb
    done
    echo "$best $rss"
}

# The rows also go to the README's Performance figures (scripts/readme-performance.sh).
fragment=${1}/performance.md
{
    echo
    echo "otptool over a generated line of $modules images (one core, best of three runs):"
    echo
    echo "| Command | Time | Target | Max RSS | |"
    echo "|---|---|---|---|---|"
} >>"$fragment"

report() {  # report LABEL "seconds kilobytes" TARGET_SECONDS [TARGET_MB]
    set -- "$1" $2 "$3" "${4:-}"
    target_mb=${5:+ (target $5 MB)}
    printf "%-40s %5.2f s (target %s s)  max RSS %4d MB%s\n" "$1" "$2" "$4" "$(($3 / 1024))" \
        "$target_mb"
    met=$(awk -v t="$2" -v target="$4" -v kb="$3" -v mb="$5" \
        'BEGIN { print (t <= target && (mb == "" || kb / 1024 <= mb)) ? "met" : "**not met**" }')
    printf "| \`otptool %s\` | %.2f s | <= %s s%s | %d MB | %s |\n" "$1" "$2" "$4" \
        "${5:+, <= $5 MB}" "$(($3 / 1024))" "$met" >>"$fragment"
}

echo
echo "== otptool table, stats and report over a generated line of $modules images (one core, best of 3)"
report "table" "$(run table "$line/line")" 3 100
report "stats" "$(run stats "$line/line")" 3 100
report "stats --json --group-by date" "$(run stats --json --group-by date "$line/line")" 3 100
report "report --group-by date" \
    "$(run report --group-by date -o "$build/line.html" "$line/line")" 5
# Many duplicates: a day of plain modules and a copy of its folder, every image twice.
copies=$build/copied-line
rm -rf "$copies"
"$build/tests/otptool/otp_make_line" --clean --modules $((modules / 2)) --days 1 --shift 0 \
    --out "$copies"
cp -R "$copies/line/2026-12-23" "$copies/line/copy"
report "stats --json --group-by date, every image twice" \
    "$(run stats --json --group-by date "$copies/line")" 3 100
rm -rf "$copies"
# What grows with the count: stats over one day (half the line) against the whole line.
half=$(run stats "$line/line/2026-12-23" | cut -d' ' -f2)
whole=$(run stats "$line/line" | cut -d' ' -f2)
per_module="stats memory per module: $(((whole - half) * 1024 / (modules / 2))) bytes (the file names, a float per numeric column, the digests for duplicates)"
echo "$per_module"
{
    echo
    echo "$per_module; \`table\` keeps nothing of a row once written."
} >>"$fragment"

# What stats finds on plain lines: nothing on two days of one process (at most a handful of
# outlying modules, as many as chance gives), and only R/G's columns with a day shifted.
findings=""
for shift in 0 0.015; do
    plain=$build/plain-line-$shift
    rm -rf "$plain"
    "$build/tests/otptool/otp_make_line" --clean --modules "$modules" --shift "$shift" --out "$plain"
    label="plain line, second day's R/G shifted by $shift"
    found=$("$otptool" stats --json --group-by date "$plain/line" |
        "$source_dir/scripts/line-findings.py" "$label")
    rm -rf "$plain"
    echo "$found"
    findings="$findings
- $found"
done
{
    echo
    echo "What \`stats --group-by date\` flags on $modules plain modules (no planted fault):"
    echo "$findings"
} >>"$fragment"
