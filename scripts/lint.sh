#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Style and static checks; any finding fails.
#   clang-format  every C++ file of the project, against .clang-format
#   clang-tidy    the library's sources and headers, against .clang-tidy, and otptool, against
#                 tools/otptool/.clang-tidy: the sources the change reaches (those that differ
#                 from the branch's upstream, or main, committed or not, and those including a
#                 header that does), or every source with LINT_TIDY=tree, as CI runs it
#   cppcheck      the library and the OTP format
#   bpfmt         Android.bp parses and is formatted
#   include order every source includes its own header first
#   licence       every source, build, init and policy file carries its SPDX line
set -eu
cd "$(dirname "$0")/.."
jobs=${LINT_JOBS:-$(nproc)}
failed=""

format_files=$(git ls-files '*.cpp' '*.h')
# shellcheck disable=SC2086
if ! clang-format-14 --dry-run --Werror $format_files; then
    echo "lint: clang-format differences (fix with: clang-format-14 -i FILE)"
    failed="$failed clang-format"
fi

tidy_flags="-std=c++17 -fno-exceptions -fno-rtti -Iinclude -Iformat -Isrc -Isrc/otp
    -isystem host/cutils/include -isystem /usr/include/android"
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
# The patterns of an include of each header read, one a line: /NAME" and NAME".
include_patterns() {
    sed '/^$/d; s|.*/||; s|.*|/&"\n"&"|'
}
# The headers the change reaches: the changed ones, then those that include one, until no more.
reached_headers=$(printf '%s\n' "$change" | grep '\.h$' || true)
added=$reached_headers
while [ -n "$added" ]; do
    names=$(printf '%s\n' "$added" | include_patterns)
    added=$(git ls-files '*.h' | xargs grep -l -F "$names" | grep -vxF "$reached_headers" || true)
    reached_headers=$(printf '%s\n%s' "$reached_headers" "$added")
done
reached_names=$(printf '%s\n' "$reached_headers" | include_patterns)
# The sources of one check that the change reaches, or all of them: $1 the folder, $2 the files
# whose change reaches every source (the check's configuration).
tidy_sources() {
    all=$(git ls-files --cached --others --exclude-standard "$1/*.cpp")
    if [ "$tidy_scope" = tree ] || printf '%s\n' "$change" | grep -qxF "$(printf '%s\nscripts/lint.sh' "$2")"; then
        printf '%s\n' "$all"
        return
    fi
    {
        printf '%s\n' "$change" | grep -xF "$all" || true
        [ -z "$reached_names" ] || printf '%s\n' "$all" | xargs grep -l -F "$reached_names" || true
    } | sort -u
}
library_sources=$(tidy_sources src .clang-tidy)
tool_sources=$(tidy_sources tools/otptool "$(printf '.clang-tidy\ntools/otptool/.clang-tidy')")
echo "lint: clang-tidy over $(printf '%s' "$library_sources" | grep -c . || true) of the library's sources and $(printf '%s' "$tool_sources" | grep -c . || true) of otptool's ($tidy_scope)"

# One clang-tidy per source, in parallel; each prints only what it finds.
# shellcheck disable=SC2086
if ! printf '%s' "$library_sources" | grep . |
    xargs -r -P "$jobs" -I{} sh -c "clang-tidy-14 --quiet {} -- $(echo $tidy_flags) 2>/dev/null ||
        { echo 'lint: clang-tidy findings in {}'; exit 1; }"; then
    failed="$failed clang-tidy"
fi

# otptool: its own includes, the host image library's, the test kit's, the image map's and the
# records', with the values its build passes on the command line stood in for.
tool_flags='-std=c++17 -Itools/otptool -Ihostimage -Itestkit -Iformat -Iinclude
    -isystem host/cutils/include -isystem /usr/include/android -DOTPTOOL_VERSION="lint" -DTESTKIT_PLUGIN_DIR="lint"
    -DOTPTOOL_BUILT_PLUGIN_DIR="lint" -DOTPTOOL_BUILT_SAMPLES="lint"
    -DOTPTOOL_INSTALLED_PLUGIN_DIR="lint" -DOTPTOOL_INSTALLED_SAMPLES="lint"'
# shellcheck disable=SC2086
if ! printf '%s' "$tool_sources" | grep . |
    xargs -r -P "$jobs" -I{} clang-tidy-14 --quiet {} -- $tool_flags 2>/dev/null; then
    echo "lint: clang-tidy findings in otptool (above)"
    failed="$failed clang-tidy(otptool)"
fi

if ! cppcheck --quiet --error-exitcode=1 --enable=warning,style,performance,portability \
        --std=c++17 --language=c++ --inline-suppr -Iinclude -Iformat -Isrc -Isrc/otp \
        -Ihost/cutils/include src include format; then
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
unlicensed=$(git ls-files '*.cpp' '*.h' '*.go' '*.bp' '*.sh' '*.py' '*.awk' '*.cmake' \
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
