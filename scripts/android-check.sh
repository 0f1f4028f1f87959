#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Evaluates Android.bp with Soong in a stand-in device tree and checks the rules it writes.
# Usage: android-check.sh [ANDROID_BP]   (default: the repository's Android.bp)
# The project's other Android.bp files are evaluated with it: $ANDROID_CHECK_BPS names them
# (relative to the project, space-separated; default every one of the project).
# Soong: the platform tree $ANDROID_CHECK_SOONG's own, or Debian's of 2020 (scripts/android-soong.sh
# builds it in $ANDROID_CHECK_DIR, default build/android). The device tree is made afresh in
# $ANDROID_CHECK_TREE (default: tree in the work folder), with a stand-in vendor tree's fuzz support
# beside the project, whose Soong plug-in registers cc_fuzz where Soong has none
# ($ANDROID_CHECK_VENDOR=none: a device tree without it).
set -eu
cd "$(dirname "$0")/.."
project=$(pwd)
bp=$(realpath "${1:-Android.bp}")
work=${ANDROID_CHECK_DIR:-build/android}
mkdir -p "$work"
work=$(realpath "$work")

# The Soong that evaluates it: the platform tree $ANDROID_CHECK_SOONG's own, or Debian's of 2020.
# Its plug-ins include the Go packages the project's Android.bp files declare.
others=${ANDROID_CHECK_BPS-$(find . -name Android.bp ! -path ./Android.bp ! -path './build/*' \
    ! -path './.git/*' | sed 's|^\./||' | sort | xargs)}
vendor_fuzz=tests/android/vendor_fuzz
case ${ANDROID_CHECK_VENDOR:-standin} in
    standin) vendor_bps=$vendor_fuzz/vendor_fuzz.bp ;;
    none) vendor_bps="" ;;
    *) echo "usage: ANDROID_CHECK_VENDOR=standin|none $0 [ANDROID_BP]" >&2; exit 2 ;;
esac
# shellcheck disable=SC2086
bin=$(scripts/android-soong.sh "${ANDROID_CHECK_SOONG:-debian}" $others $vendor_bps)
soong_name=${ANDROID_CHECK_SOONG:-Debian\'s Soong}
# The release whose Soong it is (tests/android/releases): Debian's of 2020 is Android 11's.
release=30
[ -z "${ANDROID_CHECK_SOONG:-}" ] || release=$(scripts/android-release.sh level "$ANDROID_CHECK_SOONG")

# The device tree: the project under vendor/, the stand-ins, Soong's required modules.
tree=${ANDROID_CHECK_TREE:-$work/tree}
rm -rf "$tree"
mkdir -p "$tree"
tree=$(realpath "$tree")
project_dir=vendor/vorna/s5k2l9_kelmor_eeprom
plugin_dir=$tree/$project_dir
mkdir -p "$plugin_dir" "$tree/stubs" "$tree/prebuilts/required" "$tree/out/soong"
for entry in "$project"/*; do
    case "${entry##*/}" in build | Android.bp) ;; *) ln -s "$entry" "$plugin_dir/" ;; esac
done
cp "$bp" "$plugin_dir/Android.bp"
# The stand-ins, with those whose module type is the release's and the files they name.
cp tests/android/stubs.bp "$tree/stubs/Android.bp"
for stub in $(scripts/android-release.sh get "$release" soong_stubs); do
    { echo; grep -v '^// SPDX' "tests/android/stubs/$stub/stubs.bp"; } >>"$tree/stubs/Android.bp"
    find "tests/android/stubs/$stub" -type f ! -name stubs.bp -exec cp {} "$tree/stubs/" \;
done
: >"$tree/stubs/libmmcamera_eeprom_util.so"
"$bin/required_deps" >"$tree/prebuilts/required/Android.bp"
# Android 10's list lacks the CRT object of executables that its own rules ask for.
grep -q 'name: "crtbegin_dynamic"' "$tree/prebuilts/required/Android.bp" ||
    printf 'cc_object {\n    name: "crtbegin_dynamic",\n    vendor_available: true,\n}\n' \
        >>"$tree/prebuilts/required/Android.bp"
# The stand-in vendor tree, with the files its fuzzer names.
if [ -n "$vendor_bps" ]; then
    mkdir -p "$tree/vendor/standin/fuzz/corpus"
    cp "$vendor_fuzz/vendor_fuzz.bp" "$tree/vendor/standin/fuzz/Android.bp"
    ln -s "$project/$vendor_fuzz/vendor_fuzz.go" "$tree/vendor/standin/fuzz/"
    : >"$tree/vendor/standin/fuzz/standin_vendor_fuzzer.cpp"
    : >"$tree/vendor/standin/fuzz/corpus/seed"
fi
# The files those modules name.
touch "$tree/prebuilts/required/libc.map.txt" "$tree/prebuilts/required/libm.map.txt" \
    "$tree/prebuilts/required/libdl.map.txt"
mkdir -p "$tree/prebuilts/ndk/current/sources/cxx-stl/llvm-libc++/libs"
# Android 11's list has NDK CRT objects of API 27, found in the NDK's folder of each architecture.
for arch in arm arm64 x86 x86_64; do
    mkdir -p "$tree/prebuilts/ndk/current/platforms/android-27/arch-$arch/usr/lib"
done
# And those the release's own required modules name.
for file in $(scripts/android-release.sh get "$release" soong_required_files); do
    case "$file" in
        */) mkdir -p "$tree/prebuilts/required/$file" ;;
        *) mkdir -p "$(dirname "$tree/prebuilts/required/$file")"
            : >"$tree/prebuilts/required/$file" ;;
    esac
done
: >"$tree/Android.bp"
{
    echo "$project_dir/Android.bp"
    for other in $others; do echo "$project_dir/$other"; done
    printf '%s\n' stubs/Android.bp prebuilts/required/Android.bp
    [ -z "$vendor_bps" ] || echo vendor/standin/fuzz/Android.bp
} >"$tree/out/soong/Android.bp.list"
# The product's API and VNDK level: the file's own, or $ANDROID_CHECK_API_LEVEL.
level=${ANDROID_CHECK_API_LEVEL:-}
sed -e "/\"Platform_sdk_version\"/s/[0-9][0-9]*/${level:-&}/" \
    -e "/\"Platform_vndk_version\"/s/[0-9][0-9]*/${level:-&}/" \
    tests/android/soong.variables >"$tree/out/soong/soong.variables"

# Soong names itself in the rules it writes by its path in the output folder.
mkdir -p "$tree/out/soong/.bootstrap/bin"
ln -s "$bin/soong_build" "$tree/out/soong/.bootstrap/bin/soong_build"

# Soong reads switches from the environment (USE_BAZEL, SOONG_GEN_CMAKEFILES, ...): none is passed
# but those of the release's environment file, which from Android 12 on replaces the environment.
soong_args=$(scripts/android-release.sh get "$release" soong_args)
case " $soong_args " in
    *" --available_env "*)
        scripts/android-release.sh get "$release" soong_env | tr ' ' '\n' | sed '/^$/d' |
            awk -F= 'BEGIN { printf "[" }
                { printf "%s\n    {\"Key\": \"%s\", \"Value\": \"%s\"}", (NR > 1 ? "," : ""), $1, $2 }
                END { print "\n]" }' >"$tree/out/soong/soong.environment.available" ;;
esac
cd "$tree"
# shellcheck disable=SC2086
env -i PATH="$PATH" out/soong/.bootstrap/bin/soong_build $soong_args Android.bp ||
    { echo "android-check: Soong failed" >&2; exit 1; }

# The rules, one statement per line (Soong continues long lines with "$"), a build statement's
# outputs apart from its rule ("build OUT : RULE"; Blueprint writes "build OUT: RULE" from
# Android 12 on).
ninja=out/soong/build.ninja
[ -s "$ninja" ] || { echo "android-check: Soong wrote no build.ninja" >&2; exit 1; }
rules=out/soong/build.joined.ninja
sed -e ':a' -e '/\$$/{N;s/\$\n *//;ta}' -e '/^build /s/\([^ $]\): /\1 : /' "$ninja" >"$rules"

plugin=libmmcamera_vorna_s5k2l9_kelmor_eeprom
failures=0
fail() {
    echo "android-check: $*" >&2
    failures=$((failures + 1))
}

variants() { # MODULE: the variants Soong wrote rules for
    grep -A1 -x "# Module:  $1" "$rules" | sed -n 's/^# Variant: //p'
}
installs() { # MODULE: the files installed from its outputs, relative to the product folder
    grep "^build out/soong/target/product/[^ ]* : g.android.Cp [^ ]*/$project_dir/$1/" "$rules" |
        sed 's|^build out/soong/target/product/[^/]*/\([^ ]*\) .*|\1|'
}
link_variable() { # MODULE VARIABLE: that variable of the module's link statements
    awk -v out="/$project_dir/$1/" -v var="$2" '
        /^build / { linking = index($0, out) && / : g\.cc\.ld / }
        linking && $1 == var { sub(/^ *[^ ]+ = /, ""); print }' "$rules"
}
# MODULE: its own compile flags (its properties' and its defaults', every variant); from Android 13
# on, Blueprint writes a module's whole flags once, in variables cFlagsN, where the platform's own
# are references (${g.config.*}), so that every literal flag there is still the module's.
module_flags() {
    sed -n "s/^m\.$1_android_[^ ]*\.\(cflags\|cppflags\|conlyflags\|asflags\|cFlags[0-9]*\) = //p" "$rules"
}
compiled() { # MODULE: the sources it compiles, relative to the project
    awk -v out="/$project_dir/$1/" '/^build / && index($2, out) && $4 == "g.cc.cc" { print $5 }' \
        "$rules" | sed "s|^$project_dir/||" | sort -u
}
needed() { # MODULE: the shared libraries it links, by file name
    link_variable "$1" libFlags | tr ' ' '\n' | sed -n 's|.*/\([^/]*\.so\)$|\1|p' | sort -u | xargs
}

# Every file and glob of Android.bp matches something: Soong says nothing of a glob that matches
# nothing, an exclude that excludes nothing or a corpus that holds nothing (a missing folder, it
# reports itself).
bp_paths() {
    awk '/^ *\/\// { next }
        /^ *[a-z_]+: / { property = $1; sub(/:$/, "", property) }
        property ~ /^(srcs|exclude_srcs|corpus|dictionary|data|init_rc)$/ {
            line = $0
            sub(/^ *[a-z_]+: /, "", line)
            while (match(line, /"[^"]*"/)) {
                print substr(line, RSTART + 1, RLENGTH - 2)
                line = substr(line, RSTART + RLENGTH)
            }
        }
        /^ *[a-z_]+: .*[^[]$/ || /^ *\]/ { property = "" }' "$plugin_dir/Android.bp"
}
for path in $(bp_paths); do
    case "$path" in :*) continue ;; esac
    # shellcheck disable=SC2086
    (cd "$plugin_dir" && set -- $path && [ -e "$1" ]) || fail "Android.bp names $path, which matches nothing"
done

# One file, one module.
for file in $(grep "^build out/soong/target/product/[^ ]* : g.android.Cp " "$rules" |
    awk '{ print $2 }' | sort | uniq -d); do
    fail "${file#out/soong/target/product/*/} is installed by more than one module"
done

# Soong's own libFuzzer targets, those its C/C++ package registers (a plug-in's cc_fuzz is not).
fuzz_targets=$("$bin/required_deps" -types | grep -x cc_fuzz || true)
fuzz_type=vorna_s5k2l9_kelmor_cc_fuzz
checked=0 note=""

# The stand-in vendor tree's fuzzer is built by its own plug-in's cc_fuzz or by Soong's, not by the
# project's fuzzer type, which it must not take (a defaults module writes no rules).
[ -z "$vendor_bps" ] || [ -n "$(variants standin_vendor_fuzzer)" ] ||
    fail "standin_vendor_fuzzer: no rules written: the vendor tree's cc_fuzz is not its plug-in's"

# Every module of Android.bp that builds something, with its type.
modules=$(awk '/^[a-z0-9_]+ \{/ { type = $1 }
    /^    name: "/ { split($0, name, "\""); print type ":" name[2] }' "$plugin_dir/Android.bp" |
    grep -v '^cc_defaults:\|^filegroup:')
for entry in $modules; do
    type=${entry%%:*} module=${entry#*:}
    module_variants=$(variants "$module")
    # Where Soong has no libFuzzer targets, the project's Soong plug-in makes the fuzzer a
    # defaults module, which writes no rules, whatever other plug-in registers cc_fuzz.
    if [ "$type" = "$fuzz_type" ] && [ -z "$fuzz_targets" ]; then
        [ -z "$module_variants" ] ||
            fail "$module: rules written where Soong has no cc_fuzz (another plug-in's cc_fuzz?)"
        note="$note (no cc_fuzz in this Soong: $module builds nothing)"
        continue
    fi
    checked=$((checked + 1))
    [ -n "$module_variants" ] || { fail "$module: no rules written"; continue; }
    # An init script of the system side, for init itself: in a system-side partition's scripts.
    # Android 10's and 11's Soong leave the install of a prebuilt_etc to Make, and write no rule.
    if [ "$type" = prebuilt_etc ]; then
        case "$(installs "$module" | xargs)" in
            product/etc/init/*.rc | system_ext/etc/init/*.rc) ;;
            "") note="$note (Make installs $module here)" ;;
            *) fail "$module: installed as '$(installs "$module" | xargs)', want one script in" \
                "product/etc/init or system_ext/etc/init" ;;
        esac
        continue
    fi
    # Elsewhere it is Soong's libFuzzer target, installed in the fuzzers' folder (another
    # plug-in's cc_fuzz installs it elsewhere, or makes no rules).
    if [ "$type" = "$fuzz_type" ]; then
        fuzzer_installs=$(installs "$module" | xargs)
        case "$fuzzer_installs" in
            "data/fuzz/arm/$module/$module" | "data/fuzz/arm/$module/"*"/$module") ;;
            *) fail "$module: installed as '$fuzzer_installs', not as Soong's libFuzzer" \
                "target in data/fuzz/arm/$module" ;;
        esac
    fi
    # Variant names: android_vendor.30_arm_armv7-a-neon_shared, or in Android 10
    # android_arm_armv7-a-neon_vendor_shared.
    for variant in $module_variants; do
        case "$variant" in
            android_arm_* | android_*_arm_*) ;;
            *) fail "$module: variant $variant is not 32-bit arm" ;;
        esac
    done
    if [ "$module" = "$plugin" ]; then
        case "$module_variants" in
            android_vendor.*_arm_*_shared | android_arm_*_vendor_shared) ;;
            *) fail "$module: variants '$(echo $module_variants)', want one vendor arm shared" ;;
        esac
        [ "$(installs "$module" | xargs)" = "vendor/lib/$module.so" ] ||
            fail "$module: installed as '$(installs "$module" | xargs)', want vendor/lib/$module.so"
        link_variable "$module" ldFlags | grep -q -- "--version-script,$project_dir/[^ ]*\.map" ||
            fail "$module: not linked with its version script"
        want="libc.so libcutils.so libdl.so liblog.so libm.so libmmcamera_eeprom_util.so"
        [ "$(needed "$module")" = "$want" ] ||
            fail "$module: links '$(needed "$module")', want '$want'"
        ! link_variable "$module" libFlags | grep -q 'libc++' ||
            fail "$module: links a C++ runtime"
        # The CMake build's sources and warnings (src/CMakeLists.txt, CMakeLists.txt).
        cmake_sources=$(awk '/^add_library\(mmcamera_vorna_s5k2l9_kelmor_eeprom SHARED/ { on = 1; next }
            on { done = sub(/\)$/, ""); for (i = 1; i <= NF; i++) print "src/" $i; if (done) exit }' \
            "$project/src/CMakeLists.txt" | sort | xargs)
        [ "$(compiled "$module" | xargs)" = "$cmake_sources" ] ||
            fail "$module: compiles '$(compiled "$module" | xargs)', CMake builds '$cmake_sources'"
        cmake_warnings=$(sed -n 's/^set(OTP_WARNINGS \(.*\))$/\1/p' "$project/CMakeLists.txt" |
            tr ' ' '\n' | sort -u | xargs)
        soong_warnings=$(module_flags "$module" | tr ' ' '\n' | grep '^-W' | sort -u | xargs)
        [ "$soong_warnings" = "$cmake_warnings" ] ||
            fail "$module: warnings '$soong_warnings', CMake's '$cmake_warnings'"
        # The hardening Soong gives it, undone by none of its own flags.
        for flag in $(module_flags "$module") $(link_variable "$module" ldFlags); do
            case "$flag" in
                -fno-stack-protector | -U_FORTIFY_SOURCE | -O0 | -fvisibility=default | \
                    -mfloat-abi=hard | -fno-PIC | -fno-pic | -Wl,-Bsymbolic* | -Wl,-z,execstack | \
                    -Wl,-z,norelro | -Wl,-rpath* | -Wl,--rpath*)
                    fail "$module: built with $flag" ;;
            esac
        done
        [ -n "$(link_variable "$module" crtBegin)" ] || fail "$module: linked without the CRT objects"
        continue
    fi
    for file in $(installs "$module"); do
        case "$file" in
            data/*) ;;
            *) fail "$module: installed to $file, not among the test files under data/" ;;
        esac
    done
    if [ "$type" = cc_test ]; then
        link_variable "$module" ldFlags | grep -q -- '-Wl,--export-dynamic' ||
            fail "$module: symbols not exported: its stand-ins lose to the plug-in's libraries"
        # A library of the project a suite links is searched ahead of the plug-in's own
        # libraries only when it is flagged DF_1_GLOBAL.
        for library in $(link_variable "$module" libFlags | tr ' ' '\n' |
            sed -n "s|^out/soong/.intermediates/$project_dir/\([^/]*\)/.*\.so$|\1|p" | sort -u); do
            link_variable "$library" ldFlags | grep -q -- '-Wl,-z,global' ||
                fail "$module: links $library, which is not flagged DF_1_GLOBAL"
        done
    fi
done

[ "$failures" -eq 0 ] || { echo "android-check: $failures findings" >&2; exit 1; }
echo "android-check: $soong_name: Soong wrote the rules of $checked modules; all as required$note"
