#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Style and static checks; any finding fails.
#   clang-format  every C++ file of the project, against .clang-format
#   clang-tidy    the library's sources and headers, against .clang-tidy, and otptool, against
#                 tools/otptool/.clang-tidy
#   cppcheck      the library and the OTP format
#   bpfmt         Android.bp parses and is formatted
#   include order every source includes its own header first
#   licence       every source and build file carries its SPDX line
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
# One clang-tidy per source, in parallel; each prints only what it finds.
# shellcheck disable=SC2086
if ! find src -name '*.cpp' | sort |
    xargs -P "$jobs" -I{} sh -c "clang-tidy-14 --quiet {} -- $(echo $tidy_flags) 2>/dev/null ||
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
if ! find tools/otptool -name '*.cpp' | sort |
    xargs -P "$jobs" -I{} clang-tidy-14 --quiet {} -- $tool_flags 2>/dev/null; then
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

# The source and build files, by the comment they start with; data (JSON, the corpus) has none.
unlicensed=$(git ls-files '*.cpp' '*.h' '*.go' '*.bp' '*.sh' '*.awk' '*.cmake' '*CMakeLists.txt' \
    '*.map' '*.dict' '*.supp' Makefile .ci/run | while read -r file; do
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
