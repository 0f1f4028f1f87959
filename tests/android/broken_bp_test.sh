#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The Android tree check fails, for the right reason, on broken copies of Android.bp: each case
# edits one module of the repository's Android.bp and names the error it must cause. Every case is
# evaluated by Debian's Soong of 2020 and by the Soong of each platform tree of
# $ANDROID_PLATFORM_TREES, side by side, in a device tree without other Soong plug-ins.
set -eu
cd "$(dirname "$0")/../.."
work=${ANDROID_CHECK_DIR:-build/android}
mkdir -p "$work/broken"
work=$(realpath "$work")

# A pass is kept, keyed on what the copies are evaluated from: these scripts and the product's
# variables, the project's Android.bp and Go files, its CMake lists and the names of all its files
# (Soong's globs), Go, Debian's Soong, and of each platform tree what its run reads: its Soong and
# Blueprint, the Soong plug-ins of its vendor/ and device/ folders and its API level. A run after
# an edit of a source's contents evaluates nothing again; a clean clone always does.
not_built='( -path ./build -o -path ./.git ) -prune -o -type f'
# shellcheck disable=SC2086
key=$({
    cat "$0" scripts/android-check.sh scripts/android-soong.sh tests/android/soong.variables \
        scripts/android-release.sh tests/android/releases
    find tests/android/stubs -type f | sort | xargs cat
    find . $not_built -print | sort
    find . $not_built \( -name '*.bp' -o -name '*.go' -o -name CMakeLists.txt \) -print |
        sort | xargs cat
    go version 2>&1
    dpkg-query -W golang-android-soong-dev golang-github-google-blueprint-dev 2>&1
    IFS=:
    for root in ${ANDROID_PLATFORM_TREES:-}; do
        for part in build/soong build/blueprint vendor device; do
            [ ! -d "$root/$part" ] || find "$root/$part" -type f -printf '%p %s %T@\n' | sort
        done
        cat "$root/bionic/libc/include/android/api-level.h" 2>&1
    done
} | sha256sum | cut -c1-16)
passed=$work/broken/passed-$key
if [ -f "$passed" ]; then
    echo "broken copies of Android.bp: nothing they are evaluated from changed since they last" \
        "failed as they must"
    exit 0
fi

# edit MODULE ACTION TEXT < BP > BP, one edit of one module:
#   insert   a property line TEXT after the module's name
#   delete   the module's lines that contain TEXT
#   replace  in the module's lines, OLD by NEW (TEXT is "OLD => NEW")
#   type     the module's type replaced by TEXT
#   copy     a second module after it, the same but for its name line, replaced by TEXT
edit() {
    awk -v module="$1" -v action="$2" -v text="$3" '
        BEGIN { if (action == "replace") { split(text, pair, " => "); old = pair[1]; new = pair[2] } }
        /^[a-z0-9_]+ \{/ { inside = 0; held = $0; next }
        held != "" {
            named = $0 == "    name: \"" module "\","
            print (named && action == "type") ? text " {" : held
            if (named) {
                inside = 1; copy = held "\n    " text
                print; if (action == "insert") print "    " text
                held = ""; next
            }
            held = ""
        }
        inside && action == "delete" && index($0, text) { next }
        inside && action == "replace" && (at = index($0, old)) {
            $0 = substr($0, 1, at - 1) new substr($0, at + length(old))
        }
        inside && action == "copy" { copy = copy "\n" $0 }
        inside && action == "copy" && /^}/ { print; print ""; print copy; inside = 0; next }
        { print }'
}

# Where a release's Soong says it otherwise, or the copy is not broken there: the case, the release
# (a platform tree's API level, or debian) and what it says there, or "passes: WHY".
differences='
fuzzer for both architectures|29|passes: no cc_fuzz in this Soong, the fuzzer builds nothing
init script that does not exist|29|Android.bp names android/init/[^ ]*\.cr, which matches nothing
link script in the vendor image|29|passes: this Soong leaves the install of a prebuilt_etc to Make
link script in the vendor image|30|passes: this Soong leaves the install of a prebuilt_etc to Make
'

failed=0
check() { # NAME EXPECTED-ERROR (MODULE ACTION TEXT)...
    name=$1
    expected=$(printf '%s\n' "$differences" |
        awk -F'|' -v name="$name" -v release="$release" -v default="$2" '
            $1 == name && $2 == release { print $3; found = 1; exit }
            END { if (!found) print default }')
    shift 2
    cp Android.bp "$copy"
    while [ $# -ge 3 ]; do
        edit "$1" "$2" "$3" <"$copy" >"$copy.next"
        mv "$copy.next" "$copy"
        shift 3
    done
    if [ -z "${ANDROID_CHECK_BPS+set}" ] && cmp -s Android.bp "$copy"; then
        echo "FAIL $name: the edits changed nothing"
        failed=1
        return
    fi
    output=$(ANDROID_CHECK_TREE="$folder/tree" ANDROID_CHECK_SOONG=$soong \
        ANDROID_CHECK_API_LEVEL=$level ANDROID_CHECK_VENDOR=none scripts/android-check.sh \
        "$copy" 2>&1) && result=passed || result=failed
    case "$result:$expected" in
        passed:passes:*) echo "ok   $name (${expected#passes: })" ;;
        passed:*)
            echo "FAIL $name: the check passed"
            failed=1 ;;
        failed:passes:*)
            echo "FAIL $name: the check failed, where it must pass (${expected#passes: })"
            printf '%s\n' "$output" | head -5
            failed=1 ;;
        *)
            if printf '%s\n' "$output" | sed 's/\x1b\[[0-9;]*m//g' | grep -q -- "$expected"; then
                echo "ok   $name"
            else
                echo "FAIL $name: failed without: $expected"
                printf '%s\n' "$output" | head -5
                failed=1
            fi ;;
    esac
}

cases() {
    plugin=libmmcamera_vorna_s5k2l9_kelmor_eeprom
    fuzzer=vorna_s5k2l9_kelmor_eeprom_fuzzer
    suite=vorna_s5k2l9_kelmor_eeprom_test
    store=libvorna_s5k2l9_kelmor_test_properties
    check "unknown property" 'unrecognized property "unknown_property"' \
        "$plugin" insert 'unknown_property: true,'
    check "fuzzer for both architectures" \
        "dependency \"libmmcamera_eeprom_util\" of \"$fuzzer\" missing variant:" \
        "$fuzzer" delete 'compile_multilib:'
    check "suites for both architectures" \
        "dependency \"$store\" of \"$suite\" missing variant:" \
        "${suite}_defaults" delete 'compile_multilib:'
    check "plug-in with the C++ runtime" "$plugin: links a C++ runtime" \
        "$plugin" delete 'stl:'
    check "plug-in without its version script" "$plugin: not linked with its version script" \
        "$plugin" delete 'version_script:'
    check "plug-in in the system image" \
        "dependency \"libmmcamera_eeprom_util\" of \"$plugin\" missing variant:" \
        "$plugin" delete 'vendor: true'
    check "property store not global" "links $store, which is not flagged DF_1_GLOBAL" \
        "$store" delete '-Wl,-z,global'
    check "property store in the vendor image" "$store: installed to vendor/lib/$store.so" \
        "$store" type cc_library_shared "$store" delete 'gtest:'

    # The CMake build's sources and warnings.
    check "plug-in without a source of CMake's" "$plugin: compiles .*, CMake builds .*src/otp/wbdata.cpp" \
        vorna_s5k2l9_kelmor_eeprom_srcs delete 'src/otp/wbdata.cpp'
    check "plug-in without a warning of CMake's" "$plugin: warnings .*, CMake's .*-Wshadow" \
        vorna_s5k2l9_kelmor_eeprom_defaults delete '"-Wshadow"'
    check "plug-in sources for arm64 only" "$plugin: compiles '', CMake builds" \
        "$plugin" replace 'srcs: [":vorna_s5k2l9_kelmor_eeprom_srcs"], => arch: { arm64: { srcs: [":vorna_s5k2l9_kelmor_eeprom_srcs"] } },'

    # The hardening Soong gives the plug-in, each undone in its own flags.
    for flag in -fno-stack-protector -U_FORTIFY_SOURCE -O0 -fvisibility=default -mfloat-abi=hard \
        -fno-PIC; do
        check "plug-in built with $flag" "$plugin: built with $flag" \
            "$plugin" replace "cflags: [\"-fvisibility=hidden\"], => cflags: [\"-fvisibility=hidden\", \"$flag\"],"
    done
    for flag in -Wl,-Bsymbolic -Wl,-z,execstack -Wl,-z,norelro -Wl,-rpath,/vendor/lib; do
        check "plug-in linked with $flag" "$plugin: built with $flag" \
            "$plugin" insert "ldflags: [\"$flag\"],"
    done
    check "plug-in without the CRT objects" "$plugin: linked without the CRT objects" \
        "$plugin" insert 'nocrt: true,'

    # A missing folder, paths that match nothing, a file installed twice.
    check "missing include folder" 'module source path ".*/src/otp/missing" does not exist' \
        "$plugin" replace '"src/otp", => "src/otp/missing",'
    check "typo in exclude_srcs" \
        "Android.bp names tests/lensshading_interposition_tset.cpp, which matches nothing" \
        vorna_s5k2l9_kelmor_eeprom_test replace '_interposition_test.cpp => _interposition_tset.cpp'
    check "init script that does not exist" \
        'module source path ".*/android/init/vorna_s5k2l9_kelmor_eeprom.cr" does not exist' \
        "$plugin" replace '_eeprom.rc"] => _eeprom.cr"]'
    check "fuzz corpus that matches nothing" "Android.bp names fuzz/corpora/\*, which matches nothing" \
        vorna_s5k2l9_kelmor_eeprom_fuzzer replace 'fuzz/corpus/* => fuzz/corpora/*'
    check "link script in the vendor image" \
        "vorna_s5k2l9_kelmor_eeprom_link.rc: installed as 'vendor/etc/init/[^ ]*', want one script" \
        vorna_s5k2l9_kelmor_eeprom_link.rc replace 'product_specific: true => vendor: true'
    check "plug-in installed by two modules" \
        "vendor/lib/$plugin.so is installed by more than one module" \
        "$plugin" copy "name: \"${plugin}_copy\", stem: \"$plugin\","

    # Without the project's Soong plug-in (android/soong), no release knows the fuzzer's type. It
    # comes last: whether a variable set for a function call stays set after it is not fixed.
    ANDROID_CHECK_BPS="" check "without the project's Soong plug-in" \
        'unrecognized module type "vorna_s5k2l9_kelmor_cc_fuzz"'
}

# release SOONG FOLDER: every case, evaluated by that Soong ("" for Debian's, or a platform tree)
# in its own folder.
release() {
    soong=$1 folder=$2 level="" release=debian name="Debian's Soong"
    if [ -n "$soong" ]; then
        # The tree's API level, as the platform build reads it: as the release says it.
        level=$(scripts/android-release.sh level "$soong") ||
            { echo "FAIL $soong: no API level"; return 1; }
        release=$level name="$soong (API level $level)"
    fi
    mkdir -p "$folder"
    copy=$folder/Android.bp
    echo "broken copies of Android.bp, $name:"
    cases
    return "$failed"
}

# Each Soong in a process of its own, side by side; the output of each printed whole.
logs=$(mktemp -d "$work/broken/logs.XXXXXX")
release "" "$work/broken/debian" >"$logs/0" 2>&1 &
pids=$!
count=0
IFS=:
for root in ${ANDROID_PLATFORM_TREES:-}; do
    unset IFS
    # A release whose Soong this machine's Go cannot build is left out, as the platform build
    # leaves it out, saying so.
    why=$(scripts/android-release.sh soong-go "$root") ||
        { echo "broken copies of Android.bp, $root: skipped: $why"; continue; }
    count=$((count + 1))
    release "$root" "$work/broken/tree$count" >"$logs/$count" 2>&1 &
    pids="$pids $!"
done
unset IFS
failed=0
count=0
for pid in $pids; do
    wait "$pid" || failed=1
    cat "$logs/$count"
    count=$((count + 1))
done
rm -rf "$logs"
[ "$failed" -ne 0 ] || : >"$passed"
exit "$failed"
