#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs otp_pass_fuzzer for a set time, then reports executions, coverage and findings.
# Usage: fuzz.sh BUILD_DIR [SECONDS] [WORKERS]   (BUILD_DIR of the host-asan preset)
# The growing corpus stays in BUILD_DIR/fuzz/work, crash inputs go to BUILD_DIR/fuzz/crashes;
# copy a crash input to fuzz/regressions/ once it is fixed, so that make test replays it.
set -eu
build=$1
seconds=${2:-600}
workers=${3:-1}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
fuzzer=$build/fuzz/otp_pass_fuzzer
work=$build/fuzz/work
crashes=$build/fuzz/crashes
log=$build/fuzz/fuzz.log
mkdir -p "$work" "$crashes"

echo "fuzzing for $seconds s with $workers worker(s); log in $log"
status=0
"$fuzzer" -fork="$workers" -ignore_crashes=1 -max_total_time="$seconds" -timeout=10 \
    -max_len=6000 -dict="$source_dir/fuzz/otp_pass.dict" -artifact_prefix="$crashes/" \
    "$work" "$build/fuzz/seeds" "$source_dir/fuzz/corpus" >"$log" 2>&1 || status=$?

# Fork mode's status lines: "#EXECS: cov: EDGES ft: FEATURES corp: N ... crash: a/b/c ...".
last=$(grep -E '^#[0-9]+: +cov:' "$log" | tail -n 1 || true)
executions=$(echo "$last" | sed -E 's/^#([0-9]+):.*/\1/')
coverage=$(echo "$last" | sed -E 's/.* cov: ([0-9]+) .*/\1/')
features=$(echo "$last" | sed -E 's/.* ft: ([0-9]+) .*/\1/')
findings=$(find "$crashes" -type f | wc -l)

# Source coverage of the library by the corpus, when the coverage build of the harness exists.
library_coverage=""
if [ -x "$build/fuzz/otp_pass_coverage" ] && command -v llvm-cov-14 >/dev/null; then
    profile=$build/fuzz/coverage
    rm -rf "$profile" && mkdir -p "$profile"
    LLVM_PROFILE_FILE="$profile/corpus.profraw" "$build/fuzz/otp_pass_coverage" -runs=0 \
        "$work" "$build/fuzz/seeds" "$source_dir/fuzz/corpus" >"$profile/replay.log" 2>&1
    llvm-profdata-14 merge -o "$profile/corpus.profdata" "$profile/corpus.profraw"
    llvm-cov-14 report "$build/fuzz/otp_pass_coverage" -instr-profile="$profile/corpus.profdata" \
        -ignore-filename-regex='/(fuzz|host|usr)/|otp_image_map\.h' >"$profile/report.txt"
    # TOTAL regions missed cover functions missed cover lines missed cover branches missed cover
    library_coverage=$(awk '$1 == "TOTAL" { printf "lines %s, branches %s, regions %s", $10, $13, $4 }' \
        "$profile/report.txt")
fi
echo "executions: ${executions:-0}, coverage: ${coverage:-?} edges, ${features:-?} features," \
    "corpus: $(find "$work" -type f | wc -l) inputs, findings: $findings"
[ -z "$library_coverage" ] ||
    echo "library source coverage by the corpus: $library_coverage (per file: $build/fuzz/coverage/report.txt)"
if [ "$findings" -ne 0 ]; then
    echo "crash inputs in $crashes:"
    ls "$crashes"
    exit 1
fi
[ "$status" -eq 0 ] || { echo "fuzzer exited with $status; see $log"; exit 1; }
