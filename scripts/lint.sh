#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Style and static checks; any finding fails.
#   clang-format  every C and C++ file of the project, against .clang-format
#   clang-tidy    the library's sources and headers, against .clang-tidy, and otptool, against
#                 tools/otptool/.clang-tidy, each with its compile command from the build: the
#                 sources the change reaches (those that differ from the branch's upstream, or
#                 main, committed or not, and those whose compilation reads a file that does), or
#                 every source with LINT_TIDY=tree, as CI runs it
#   cppcheck      the library and the OTP format, with the build's compile commands
#   bpfmt         Android.bp parses and is formatted
#   include order every source includes its own header first
#   licence       every source, build, init and policy file carries its SPDX line
set -eu
cd "$(dirname "$0")/.."
jobs=${LINT_JOBS:-$(nproc)}
failed=""

format_files=$(git ls-files '*.cpp' '*.h' '*.c')
# shellcheck disable=SC2086
if ! clang-format-14 --dry-run --Werror $format_files; then
    echo "lint: clang-format differences (fix with: clang-format-14 -i FILE)"
    failed="$failed clang-format"
fi

# The build's own compile commands: the lint configuration of CMakePresets.json, configured and
# never built, exports them with each of otptool's sources alone (no unity build).
cmake --preset lint >/dev/null
database=build/lint/compile_commands.json
root=$(pwd -P)
# The sources clang-tidy checks, as the build compiles them: the library's and otptool's.
built_sources=$(sed -n "s|^  \"file\": \"$root/\(.*\)\",*\$|\1|p" "$database" |
    grep -E '^(src|tools/otptool)/' | sort -u)

# The change: the files that differ from where this branch left its upstream (or main), and the
# new ones. Without such a base, everything has changed.
tidy_scope=${LINT_TIDY:-change}
case $tidy_scope in
    change | tree) ;;
    *) echo "usage: LINT_TIDY=change|tree $0" >&2; exit 2 ;;
esac
change=""
if [ "$tidy_scope" = change ]; then
    if base=$(git rev-parse -q --verify '@{upstream}' 2>/dev/null || git rev-parse -q --verify main) &&
            base=$(git merge-base HEAD "$base"); then
        change=$({ git diff --name-only "$base"; git ls-files --others --exclude-standard; } | sort -u)
    else
        tidy_scope=tree
    fi
fi
# A change to the checks' configuration or to the build's files (the compile commands come from
# them) reaches every source.
if [ "$tidy_scope" = change ] && printf '%s\n' "$change" |
        grep -qE '(^|/)(\.clang-tidy|CMakeLists\.txt|CMakePresets\.json|[^/]*\.cmake)$|^scripts/lint\.sh$'; then
    tidy_scope=tree
fi
if [ "$tidy_scope" = tree ]; then
    tidy_sources=$built_sources
else
    # The sources whose compilation reads a changed file: the dependencies clang-scan-deps finds
    # with each source's own compile command, one make rule a source. Where it cannot scan (a
    # source that does not preprocess), every source.
    if deps=$(clang-scan-deps-14 -compilation-database="$database" -j "$jobs" 2>/dev/null); then
        tidy_sources=$(printf '%s\n' "$deps" | sed -e ':a' -e '/\\$/N; s/\\\n//; ta' |
            awk -v root="$root/" -v change="$change" '
                BEGIN { n = split(change, files, "\n"); for (i = 1; i <= n; i++) changed[root files[i]] = 1 }
                { for (i = 2; i <= NF; i++) if ($i in changed) { print substr($2, length(root) + 1); break } }' |
            grep -xF "$built_sources" | sort -u || true)
    else
        tidy_scope="tree, the dependency scan failed"
        tidy_sources=$built_sources
    fi
fi
echo "lint: clang-tidy over $(printf '%s' "$tidy_sources" | grep -c '^src/' || true) of the library's sources and $(printf '%s' "$tidy_sources" | grep -c '^tools/otptool/' || true) of otptool's ($tidy_scope)"

# One clang-tidy per source, in parallel, with the source's compile command and the .clang-tidy
# nearest to it (the library's, or otptool's); each prints only what it finds.
if ! printf '%s' "$tidy_sources" | grep . |
    xargs -r -P "$jobs" -I{} sh -c "clang-tidy-14 --quiet -p build/lint {} 2>/dev/null ||
        { echo 'lint: clang-tidy findings in {}'; exit 1; }"; then
    failed="$failed clang-tidy"
fi

# cppcheck over the library's sources (and the format and plug-in headers they include), with
# their compile commands.
if ! cppcheck --quiet --error-exitcode=1 --enable=warning,style,performance,portability \
        --inline-suppr --project="$database" --file-filter="src/*"; then
    failed="$failed cppcheck"
fi

if ! bp_diff=$(bpfmt -d Android.bp 2>&1) || [ -n "$bp_diff" ]; then
    echo "$bp_diff"
    echo "lint: Android.bp does not parse or is not bpfmt-formatted (fix with: bpfmt -w Android.bp)"
    failed="$failed bpfmt"
fi

# Each source includes its own header first, so that the header is proved to stand alone: the
# header beside it of the same name, or, for the plug-in's sources without one, the project
# header that declares what they define.
misordered=$(git ls-files '*.cpp' | while read -r file; do
    first=$(grep -m1 '^#include' "$file" || true)
    header=${file%.cpp}.h
    if [ -f "$header" ]; then
        case $first in *"$(basename "$header")\"") ;; *) echo "$file: $first" ;; esac
    else
        case $file in src/*) case $first in '#include "'*) ;; *) echo "$file: $first" ;; esac ;; esac
    fi
done)
if [ -n "$misordered" ]; then
    echo "$misordered"
    echo "lint: sources whose first include is not their own header (above)"
    failed="$failed include-order"
fi

# The source, build, init and policy files, by the comment they start with; data (JSON, the
# corpus) has none.
unlicensed=$(git ls-files '*.cpp' '*.h' '*.c' '*.go' '*.bp' '*.sh' '*.py' '*.awk' '*.cmake' \
    '*CMakeLists.txt' '*.map' '*.dict' '*.supp' '*.rc' '*.te' 'android/sepolicy/*' Makefile \
    .ci/run | while read -r file; do
    head -n 3 "$file" | grep -q 'SPDX-License-Identifier: Apache-2.0' || echo "$file"
done)
if [ -n "$unlicensed" ]; then
    echo "$unlicensed"
    echo "lint: files without the line SPDX-License-Identifier: Apache-2.0 (above)"
    failed="$failed licence"
fi

if [ -n "$failed" ]; then
    echo "lint failed:$failed"
    exit 1
fi
echo "lint passed: clang-format, clang-tidy, cppcheck, bpfmt, include order, licence"
