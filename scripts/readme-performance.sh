#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Puts the figures of the last `make bench` into the README's Performance section, between its
# two markers, so that the figures there are the bench's own.
# Usage: readme-performance.sh [FRAGMENT]   (default build/bench/performance.md)
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
fragment=${1:-$source_dir/build/bench/performance.md}
readme=$source_dir/README.md
begin='<!-- make bench figures: begin -->'
end='<!-- make bench figures: end -->'
[ -f "$fragment" ] || { echo "$fragment: no figures (run make bench)" >&2; exit 1; }
if ! grep -qxF "$begin" "$readme" || ! grep -qxF "$end" "$readme"; then
    echo "$readme: the markers $begin and $end are missing" >&2
    exit 1
fi
awk -v begin="$begin" -v end="$end" -v fragment="$fragment" '
    $0 == begin { print; print ""; while ((getline line < fragment) > 0) print line; print ""
                  skip = 1; next }
    $0 == end { skip = 0 }
    !skip' "$readme" >"$readme.new"
mv "$readme.new" "$readme"
echo "README.md: Performance figures from $fragment"
