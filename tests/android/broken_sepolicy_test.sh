#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The policy check fails, for the right reason, on broken copies of the vendor policy: each case
# edits a copy of android/sepolicy and names the error it must cause, against every platform tree
# of $ANDROID_PLATFORM_TREES.
set -eu
cd "$(dirname "$0")/../.."
[ -n "${ANDROID_PLATFORM_TREES:-}" ] || exit 0
work=$(mkdir -p "${ANDROID_CHECK_DIR:-build/android}" && realpath "${ANDROID_CHECK_DIR:-build/android}")
failed=0
check() { # ROOT NAME EXPECTED-ERROR SCRIPT: SCRIPT is run in the copy
    rm -rf "$copy"
    cp -r android/sepolicy "$copy"
    (cd "$copy" && sh -c "$4")
    if diff -r -q android/sepolicy "$copy" >/dev/null; then
        echo "FAIL $2: the edit changed nothing"
        failed=1
    elif output=$(scripts/android-sepolicy.sh "$1" "$copy" 2>&1); then
        echo "FAIL $2: the check passed"
        failed=1
    elif ! printf '%s\n' "$output" | grep -q -- "$3"; then
        echo "FAIL $2: failed without: $3"
        printf '%s\n' "$output" | head -5
        failed=1
    else
        echo "ok   $2"
    fi
}

# The cases of one tree, in a copy of its own; a policy compile takes one core.
tree_cases() { # ROOT
    root=$1
    tree=${root##*/}
    copy=$work/broken-sepolicy-$tree
    check "$root" "$tree: properties left on default_prop" \
        'neverallow on line [0-9]* of system/sepolicy/public/property.te' \
        "sed -i 's/vendor_camera_otp_prop)/default_prop)/' te_macros &&
         sed -i '/^persist/d' property_contexts"
    check "$root" "$tree: set_prop missing" \
        'missing:  allow hal_camera_default vendor_camera_otp_prop:property_service set;' \
        "sed -i '/^set_prop/d' te_macros"
    check "$root" "$tree: export folder relabelled to a vendor type" \
        '/data/misc/camera(/.\*)? is labelled vendor_camera_data_file, not a core data type' \
        "echo 'type vendor_camera_data_file, file_type, data_file_type;' >>camera_otp.te &&
         echo '/data/misc/camera(/.*)?    u:object_r:vendor_camera_data_file:s0' >file_contexts &&
         sed -i 's/camera_data_file:/vendor_camera_data_file:/' te_macros"
    check "$root" "$tree: Treble exemption missing" \
        'neverallow on line [0-9]* of system/sepolicy/public/domain.te' \
        "sed -i '/^typeattribute \$1 data_between_core_and_vendor_violators/d' te_macros"
    # The folder restated with the platform's own core type is no finding of the same rule.
    rm -rf "$copy"
    cp -r android/sepolicy "$copy"
    echo '/data/misc/camera(/.*)?    u:object_r:camera_data_file:s0' >"$copy/file_contexts"
    if scripts/android-sepolicy.sh "$root" "$copy" >/dev/null 2>&1; then
        echo "ok   $tree: export folder restated with the platform's label"
    else
        echo "FAIL $tree: export folder restated with the platform's label: the check failed"
        failed=1
    fi
    # Allowed in the whole policy, but the vendor's part of a split policy sees only the public one.
    check "$root" "$tree: a rule on a type the platform keeps private" \
        'no vendor CIL: the vendor policy uses what the platform does not export' \
        "echo 'allow hal_camera_default gsid:process getattr;' >>camera_domain.te"
    check "$root" "$tree: typo in a context line" \
        'persist.camera.otp. names u:object_r:vendor_camera_otp_pro:s0, whose type the policy' \
        "sed -i 's/otp_prop:s0/otp_pro:s0/' property_contexts"
    # An exemption only takes neverallows away, so the policy compiles; the tree's own Treble test
    # refuses any domain in this attribute.
    check "$root" "$tree: camera domain listed as a socket Treble violator" \
        'Treble ban against use of the socket_between_core_and_vendor_violators attribute: hal_camera' \
        "echo typeattribute hal_camera_default socket_between_core_and_vendor_violators\; \
            >>camera_domain.te"
    rm -rf "$copy"
    return "$failed"
}

# The trees side by side, each printed whole when it ends.
pids=""
IFS=:
for root in $ANDROID_PLATFORM_TREES; do
    unset IFS
    tree_cases "$root" >"$work/broken-sepolicy-${root##*/}.log" 2>&1 &
    pids="$pids $!:${root##*/}"
done
status=0
for entry in $pids; do
    wait "${entry%%:*}" || status=1
    cat "$work/broken-sepolicy-${entry#*:}.log"
done
exit "$status"
