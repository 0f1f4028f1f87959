#!/bin/sh
# Style and static checks; any finding fails.
#   clang-format  the library (src/, include/, format/), the host stand-ins (host/), the test kit
#                 (testkit/), the fuzzer (fuzz/) and the fault-injection tests, against
#                 .clang-format
#   clang-tidy    the library's sources and headers, against .clang-tidy
#   cppcheck      the library and the OTP format
#   bpfmt         Android.bp parses and is formatted
set -eu
cd "$(dirname "$0")/.."
jobs=${LINT_JOBS:-$(nproc)}
failed=""

format_files=$(find src include format host testkit fuzz -name '*.cpp' -o -name '*.h' | sort)
format_files="$format_files tests/export_faults_test.cpp tests/property_refusal_test.cpp"
format_files="$format_files $(find tools/otptool tests/otptool -name '*.cpp' -o -name '*.h' | sort)"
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

# otptool: its own includes, the test kit's, the image map's and the records', with the values
# its build passes on the command line stood in for.
tool_flags='-std=c++17 -Itools/otptool -Itestkit -Isrc/otp -Iinclude -isystem host/cutils/include
    -isystem /usr/include/android -DOTPTOOL_VERSION="lint" -DTESTKIT_PLUGIN_DIR="lint"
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

if [ -n "$failed" ]; then
    echo "lint failed:$failed"
    exit 1
fi
echo "lint passed: clang-format, clang-tidy, cppcheck, bpfmt"
