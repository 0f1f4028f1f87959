#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The policy check fails, for the right reason, on broken copies of the vendor policy: each case
# edits a copy of android/sepolicy and android/init and names the error it must cause, against
# every platform tree of $ANDROID_PLATFORM_TREES.
set -eu
cd "$(dirname "$0")/../.."
[ -n "${ANDROID_PLATFORM_TREES:-}" ] || exit 0
work=$(mkdir -p "${ANDROID_CHECK_DIR:-build/android}" && realpath "${ANDROID_CHECK_DIR:-build/android}")
failed=0
check() { # ROOT NAME EXPECTED-ERROR SCRIPT: SCRIPT is run in the copy (sepolicy/, init/)
    rm -rf "$copy"
    mkdir -p "$copy"
    cp -r android/sepolicy android/init "$copy/"
    (cd "$copy" && sh -c "$4")
    if diff -r -q android/sepolicy "$copy/sepolicy" >/dev/null &&
        diff -r -q android/init "$copy/init" >/dev/null; then
        echo "FAIL $2: the edit changed nothing"
        failed=1
    elif output=$(scripts/android-sepolicy.sh "$1" "$copy/sepolicy" "$copy/init" 2>&1); then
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
    export=/data/misc/camera/arcsoft_otp.bin
    vendor_rc=init/vorna_s5k2l9_kelmor_eeprom.rc
    # Each operation of the plug-in on a device, one permission or one step taken away.
    check "$root" "$tree: the export folder's write taken away" \
        "the calibration pass writes $export: hal_camera_default may not write vendor_camera_otp_data_file:dir (/data/vendor/camera)" \
        "sed -i 's/{ search write add_name }/{ search add_name }/' sepolicy/te_macros"
    check "$root" "$tree: the link's read taken away" \
        "the calibration pass writes $export: hal_camera_default may not read camera_data_file:lnk_file (/data/misc/camera)" \
        "sed -i '/lnk_file read/d' sepolicy/te_macros"
    check "$root" "$tree: the property set taken away" \
        'the calibration pass sets persist.camera.otp.main.status: hal_camera_default may not set vendor_camera_otp_prop:property_service' \
        "sed -i '/property_service set/d' sepolicy/te_macros"
    check "$root" "$tree: the shell's read taken away" \
        'adb shell getprop persist.camera.otp.main.status: shell may not open vendor_camera_otp_prop:file' \
        "sed -i '/^get_prop(shell/d' sepolicy/camera_otp.te"
    check "$root" "$tree: the export folder not made" \
        "a fresh device: the calibration pass writes $export: a folder on the way to $export does not exist" \
        "sed -i '/mkdir/d' $vendor_rc"
    check "$root" "$tree: the link not made" \
        "a fresh device: the calibration pass writes $export: a folder on the way to $export does not exist" \
        "sed -i '/symlink/d' init/vorna_s5k2l9_kelmor_eeprom_link.rc"
    check "$root" "$tree: an export folder the camera HAL's user may not write" \
        'cameraserver may not write in /data/vendor/camera (root:camera 0750)' \
        "sed -i 's|/data/vendor/camera 0770 cameraserver camera|/data/vendor/camera 0750 root camera|' $vendor_rc"
    check "$root" "$tree: a rule no operation needs" \
        'no operation needs hal_camera_default to unlink vendor_camera_otp_data_file:file' \
        "echo 'allow hal_camera_default vendor_camera_otp_data_file:file unlink;' >>sepolicy/camera_otp.te"
    # The layout of an earlier build: vendor init makes the folder in /data/misc, which it may
    # not write on a fresh device, and the camera HAL writes there as a Treble violator.
    check "$root" "$tree: the export folder made by vendor init in /data/misc" \
        "a fresh device: vorna_s5k2l9_kelmor_eeprom.rc:6 (vendor, on post-fs-data): mkdir /data/misc/camera 0770 cameraserver camera: vendor_init may not write system_data_file:dir (/data/misc)" \
        "sed -i 's|mkdir /data/vendor/camera|mkdir /data/misc/camera|' $vendor_rc &&
         : >init/vorna_s5k2l9_kelmor_eeprom_link.rc &&
         echo 'typeattribute vendor_init data_between_core_and_vendor_violators;' >>sepolicy/camera_otp.te &&
         echo 'allow vendor_init camera_data_file:dir { create search getattr setattr };' >>sepolicy/camera_otp.te &&
         echo 'typeattribute hal_camera_default data_between_core_and_vendor_violators;' >>sepolicy/camera_otp.te &&
         echo 'allow hal_camera_default camera_data_file:dir { search write add_name };' >>sepolicy/camera_otp.te &&
         echo 'allow hal_camera_default camera_data_file:file { create open read write setattr };' >>sepolicy/camera_otp.te"
    check "$root" "$tree: the camera HAL made a Treble violator" \
        'new Treble violators in data_between_core_and_vendor_violators: hal_camera_default' \
        "echo 'typeattribute hal_camera_default data_between_core_and_vendor_violators;' >>sepolicy/camera_otp.te"
    check "$root" "$tree: the same without the exemption" \
        'neverallow on line [0-9]* of system/sepolicy/public/domain.te' \
        "echo 'allow hal_camera_default camera_data_file:dir { search write add_name };' >>sepolicy/camera_otp.te"
    # The platform's rule on default_prop: public up to Android 11, private from 12 on.
    check "$root" "$tree: properties left on default_prop" \
        'neverallow on line [0-9]* of system/sepolicy/\(public\|private\)/property.te' \
        "sed -i 's/vendor_camera_otp_prop:property_service/default_prop:property_service/' sepolicy/te_macros &&
         sed -i '/^persist/d' sepolicy/property_contexts"
    check "$root" "$tree: export folder relabelled to a vendor type" \
        '/data/misc/camera(/.\*)? is labelled vendor_camera_data_file, not a core data type' \
        "echo 'type vendor_camera_data_file, file_type, data_file_type;' >>sepolicy/camera_otp.te &&
         echo '/data/misc/camera(/.*)?    u:object_r:vendor_camera_data_file:s0' >>sepolicy/file_contexts"
    # The link's path restated with the platform's own core type is no finding of the same rule.
    rm -rf "$copy"
    mkdir -p "$copy"
    cp -r android/sepolicy android/init "$copy/"
    echo '/data/misc/camera(/.*)?    u:object_r:camera_data_file:s0' >>"$copy/sepolicy/file_contexts"
    if scripts/android-sepolicy.sh "$root" "$copy/sepolicy" "$copy/init" >/dev/null 2>&1; then
        echo "ok   $tree: export path restated with the platform's label"
    else
        echo "FAIL $tree: export path restated with the platform's label: the check failed"
        failed=1
    fi
    # Allowed in the whole policy, but the vendor's part of a split policy sees only the public one.
    check "$root" "$tree: a rule on a type the platform keeps private" \
        'no vendor CIL: the vendor policy uses what the platform does not export' \
        "echo 'allow hal_camera_default gsid:process getattr;' >>sepolicy/camera_domain.te"
    # Compiles whole and as the vendor's CIL, but the split policy gives that name to the public
    # type's attribute of the release's version: the build's version_policy refuses it.
    version=$(scripts/android-release.sh get "$(scripts/android-release.sh level "$root")" \
        policy_version | tr . _)
    check "$root" "$tree: a vendor type named as a versioned public type" \
        "Re-declaration of typeattribute camera_data_file_$version" \
        "echo 'type camera_data_file_$version;' >>sepolicy/camera_otp.te"
    check "$root" "$tree: typo in a context line" \
        'persist.camera.otp. names u:object_r:vendor_camera_otp_pro:s0, whose type the policy' \
        "sed -i 's/otp_prop:s0/otp_pro:s0/' sepolicy/property_contexts"
    # Compiles, and every operation is allowed; the tree's own policy test wants every type on /data
    # to be a data file type (where the check runs the release's policy tests, said otherwise).
    if [ -n "$(scripts/android-release.sh get "$(scripts/android-release.sh level "$root")" \
        policy_tests)" ]; then
        check "$root" "$tree: the export folder's type not a data file type" \
            'The following types on /data/ must be associated with the "data_file_type" attribute: vendor_camera_otp_data_file' \
            "sed -i 's/, file_type, data_file_type;/, file_type;/' sepolicy/camera_otp.te"
    else
        echo "skip $tree: the export folder's type not a data file type: the release's policy" \
            "tests are not run (tests/android/releases, policy_tests)"
    fi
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
