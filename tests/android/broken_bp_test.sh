#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The Android tree check fails, for the right reason, on broken copies of Android.bp: each case
# edits one module of the repository's Android.bp and names the error it must cause.
set -eu
cd "$(dirname "$0")/../.."
work=${ANDROID_CHECK_DIR:-build/android}
mkdir -p "$work/broken"
copy=$(realpath "$work/broken")/Android.bp

# edit MODULE insert|delete|type TEXT < BP > BP: a property line inserted after the module's
# name, the module's lines that contain TEXT deleted, or the module's type replaced by TEXT.
edit() {
    awk -v module="$1" -v action="$2" -v text="$3" '
        /^[a-z_]+ \{/ { inside = 0; held = $0; next }
        held != "" {
            named = $0 == "    name: \"" module "\","
            print (named && action == "type") ? text " {" : held
            held = ""
            if (named) { inside = 1; print; if (action == "insert") print "    " text; next }
        }
        inside && action == "delete" && index($0, text) { next }
        { print }'
}

failed=0
check() { # NAME EXPECTED-ERROR (MODULE ACTION TEXT)...
    name=$1 expected=$2
    shift 2
    cp Android.bp "$copy"
    while [ $# -ge 3 ]; do
        edit "$1" "$2" "$3" <"$copy" >"$copy.next"
        mv "$copy.next" "$copy"
        shift 3
    done
    if cmp -s Android.bp "$copy"; then
        echo "FAIL $name: the edits changed nothing"
        failed=1
        return
    fi
    if output=$(ANDROID_CHECK_TREE="$work/broken/tree" scripts/android-check.sh "$copy" 2>&1); then
        echo "FAIL $name: the check passed"
        failed=1
    elif ! printf '%s\n' "$output" | sed 's/\x1b\[[0-9;]*m//g' | grep -q -- "$expected"; then
        echo "FAIL $name: failed without: $expected"
        printf '%s\n' "$output" | head -5
        failed=1
    else
        echo "ok   $name"
    fi
}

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
exit "$failed"
