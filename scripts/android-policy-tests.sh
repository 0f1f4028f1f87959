#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs a platform tree's own build-time policy tests on a device policy, with the arguments its
# build gives them (system/sepolicy/Android.mk, treble_sepolicy_tests_for_release.mk):
# sepolicy_tests.py on the device's compiled split policy and its file_contexts, and
# treble_sepolicy_tests.py once for each earlier release the tree's build tests (the release's
# platform policy from prebuilts/api, its mapping from private/compat). libsepolwrap, which the
# tests load, is built from the tree's tests/sepol_wrap.cpp against Debian's libsepol.
# Usage: android-policy-tests.sh ROOT POLICY_DIR PARTS DEVICE_POLICY
#   PARTS: the platform's parts of the split policy that scripts/android-sepolicy.sh compiled
#   (plat: the platform's CIL with the technical debt, plat_sepolicy.cil; pub.cil: its public CIL
#   without the required mask); DEVICE_POLICY: the split policy it compiled from them and the
#   device's vendor CIL (precompiled_sepolicy).
# Work folder: PARTS/tests; libsepolwrap in $ANDROID_CHECK_DIR (default build/android).
set -eu
cd "$(dirname "$0")/.."
root=$(realpath "$1")
ours=$(realpath "$2")
parts=$(realpath "$3")
device_policy=$(realpath "$4")
platform=$root/system/sepolicy
tests=$platform/tests
level=$(scripts/android-release.sh level "$root")
name="android-policy-tests: api$level"
# A test that cannot run says so and does not pass.
cannot() { # WHY
    echo "$name: the platform's policy tests cannot run here: $*" >&2
    exit 1
}
for file in sepol_wrap.cpp include/sepol_wrap.h sepolicy_tests.py treble_sepolicy_tests.py; do
    [ -f "$tests/$file" ] || cannot "no system/sepolicy/tests/$file"
done

# libsepolwrap, kept per source and libsepol version. The tree's build links libsepol statically
# (tests/Android.bp); Debian's libsepol.a is built position-independent. The tree's libbase headers
# include <memory> for sepol_wrap.cpp, Debian's do not.
library_key=$({
    cat "$tests/sepol_wrap.cpp" "$tests/include/sepol_wrap.h"
    dpkg-query -W libsepol-dev android-libbase-dev g++ 2>&1
} | sha256sum | cut -c1-16)
library_dir=${ANDROID_CHECK_DIR:-build/android}/libsepolwrap-$library_key
library=$(realpath -m "$library_dir/libsepolwrap.so")
if [ ! -f "$library" ]; then
    mkdir -p "$library_dir"
    # Trees are checked side by side: each builds its own copy and moves it in whole.
    g++ -O2 -Wall -Werror -fPIC -shared -include memory -I"$tests/include" \
        -I/usr/include/android -o "$library.$$" "$tests/sepol_wrap.cpp" \
        "$(g++ -print-file-name=libsepol.a)"
    mv "$library.$$" "$library"
fi

# The tests' Python: the tree's tests/Android.bp builds them for Python 2 up to Android 12, which
# Debian 12 has not; scripts/android-py2.py runs them unchanged under Python 3.
if grep -q 'name: "py2_only"' "$tests/Android.bp"; then
    py() { python3 scripts/android-py2.py "$@"; }
else
    py() { python3 "$@"; }
fi

work=$parts/tests
mkdir -p "$work"
# The platform's policies of this and the earlier releases hold no file of the device's: their
# neverallows, nine tenths of secilc's time, are the releases' own and not checked again.
secilc_flags="-m -M true -G -N -c 30"

# The platform's part, compiled once per tree (PARTS is keyed on the platform's policy): the
# platform alone as a binary policy (built_plat_sepolicy), the file_contexts of the system image, and for each release under test its
# platform policy (built_<V>_plat_sepolicy) and its mapping with the ignored types (the mapping of
# V is V's compat CIL combined with the mapping of the next release, as its se_cil_compat_map says).
versions=$(awk '/^version_under_treble_tests := / { version = $3 }
    /^include \$\(LOCAL_PATH\)\/treble_sepolicy_tests_for_release\.mk/ { print version }' \
    "$platform/Android.mk" | sort -u)
[ -n "$versions" ] || cannot "system/sepolicy/Android.mk names no release for treble_sepolicy_tests"
policy_files() { # DIR...: the policy source of those folders in the build's order
    for kind in security_classes initial_sids access_vectors global_macros neverallow_macros \
        mls_macros mls_decl mls policy_capabilities te_macros attributes ioctl_defines \
        ioctl_macros '*.te' roles_decl roles users initial_sid_contexts fs_use genfs_contexts \
        port_contexts; do
        for dir; do
            # shellcheck disable=SC2086
            (cd "$dir" && ls -d $kind 2>/dev/null) | sed "s|^|$dir/|"
        done
    done
}
# se_cil_compat_map and se_filegroup modules of the Android.bp: NAME BOTTOM-FILEGROUP TOP-HALF, and
# NAME SRC... of each filegroup.
modules=$(sed 's|//.*||' "$platform/Android.bp" | awk '
    /^se_cil_compat_map *\{/ { kind = "map"; bottom = ""; top = "-" }
    /^se_filegroup *\{/ { kind = "group"; srcs = "" }
    kind && /^ *name: / { split($0, part, "\""); module = part[2] }
    kind == "map" && /bottom_half:/ { split($0, part, "\""); bottom = substr(part[2], 2) }
    kind == "map" && /top_half:/ { split($0, part, "\""); top = part[2] }
    kind == "group" && /\.cil"/ { split($0, part, "\""); srcs = srcs " " part[2] }
    kind && /^\}/ { print kind, module, (kind == "map" ? bottom " " top : srcs); kind = "" }')
compat_map() { # MODULE OUTPUT: the mapping file that se_cil_compat_map MODULE writes
    line=$(echo "$modules" | awk -v module="$1" '$1 == "map" && $2 == module')
    [ -n "$line" ] || cannot "system/sepolicy/Android.bp has no se_cil_compat_map $1"
    # shellcheck disable=SC2086
    set -- "$1" "$2" $line
    srcs=$(echo "$modules" |
        awk -v group="$5" '$1 == "group" && $2 == group { $1 = $2 = ""; print }')
    # shellcheck disable=SC2086
    (cd "$platform/private" && cat $srcs) >"$2.bottom"
    if [ "$6" = - ]; then
        mv "$2.bottom" "$2"
    else
        compat_map "$6" "$2.top"
        py "$tests/combine_maps.py" -t "$2.top" -b "$2.bottom" -o "$2"
        rm "$2.top" "$2.bottom"
    fi
}
if [ ! -f "$work/platform.done" ]; then
    rm -rf "$work"
    mkdir -p "$work"
    # shellcheck disable=SC2086
    secilc $secilc_flags "$parts/plat" -o "$work/built_plat_sepolicy" -f /dev/null \
        >"$work/built_plat_sepolicy.log" 2>&1
    # A user build's: no file_contexts_asan or _overlayfs, no flattened APEX.
    m4 --fatal-warnings -s "$platform/private/file_contexts" >"$work/plat_file_contexts"
    for version in $versions; do
        prebuilt=$platform/prebuilts/api/$version
        [ -d "$prebuilt/public" ] || cannot "no system/sepolicy/prebuilts/api/$version"
        # The .mk's conf of an earlier release: a user build, split, no property settings.
        # shellcheck disable=SC2046
        m4 --fatal-warnings -D mls_num_sens=1 -D mls_num_cats=1024 -D target_build_variant=user \
            -D target_with_dexpreopt=true -D target_arch=arm64 -D target_with_asan=false \
            -D target_with_native_coverage=false -D target_full_treble=true \
            -D target_compatible_property= -D target_treble_sysprop_neverallow= \
            -D target_exclude_build_test= -D target_requires_insecure_execmem_for_swiftshader= \
            -s $(policy_files "$prebuilt/public" "$prebuilt/private") >"$work/$version.conf"
        old=$work/built_${version}_plat_sepolicy
        (cd "$root" && checkpolicy -M -C -c 30 -o "$old.cil" "$work/$version.conf") \
            >"$old.log" 2>&1 || { cat "$old.log" >&2; cannot "$version's policy does not compile"; }
        # The CIL the build appends to each release's platform policy.
        cat "$prebuilt/private/technical_debt.cil" >>"$old.cil"
        # shellcheck disable=SC2086
        secilc $secilc_flags "$old.cil" -o "$old" -f /dev/null >>"$old.log" 2>&1 ||
            { cat "$old.log" >&2; cannot "$version's policy does not compile"; }
        # The mapping module: plat_V.cil (Android 11 on) or V.cil.
        map=plat_$version.cil
        echo "$modules" | awk -v module="$map" '$1 == "map" && $2 == module' | grep -q . ||
            map=$version.cil
        compat_map "$map" "$work/$version.mapping.cil"
        compat_map "$version.ignore.cil" "$work/$version.ignore.cil"
        cat "$work/$version.mapping.cil" "$work/$version.ignore.cil" \
            >"$work/${version}_mapping.combined.cil"
    done
    touch "$work/platform.done"
fi

# The device's part: its vendor_file_contexts (the platform's vendor file_contexts and the
# device's, a newline between).
device=$work/device
rm -rf "$device"
mkdir -p "$device"
echo >"$device/newline"
fc=$platform/vendor/file_contexts
[ ! -f "$ours/file_contexts" ] || fc="$fc $device/newline $ours/file_contexts"
# shellcheck disable=SC2086
m4 --fatal-warnings -s $fc >"$device/vendor_file_contexts"
fc_args="-f $work/plat_file_contexts -f $device/vendor_file_contexts"

# --fake-treble, which turns the violator attribute test off, where the .mk passes it to every
# build; not where only PRODUCT_FULL_TREBLE_OVERRIDE does, which a device that launched with
# Treble does not set.
fake_treble=$(sed 's/#.*//' "$platform/treble_sepolicy_tests_for_release.mk" | awk '
    /^ *if/ { depth++; override = override || /PRODUCT_FULL_TREBLE_OVERRIDE/ }
    /^ *endif/ { depth--; if (!depth) override = 0 }
    /PRIVATE_FAKE_TREBLE := --fake-treble/ && !depth { print "--fake-treble" }')

failed=0
run() { # LABEL SCRIPT ARGUMENT...: one test, its findings named
    label=$1
    shift
    if output=$(py "$@" 2>&1); then
        echo "$name: $label: passed"
    else
        echo "$name: $label: failed:" >&2
        printf '%s\n' "$output" | sed 's/^/  /' >&2
        failed=1
    fi
}
# shellcheck disable=SC2086
run sepolicy_tests "$tests/sepolicy_tests.py" -l "$library" $fc_args \
    -p "$device_policy"
for version in $versions; do
    # shellcheck disable=SC2086
    run "treble_sepolicy_tests $version${fake_treble:+ $fake_treble}" \
        "$tests/treble_sepolicy_tests.py" -l "$library" $fc_args \
        -b "$work/built_plat_sepolicy" -m "$work/${version}_mapping.combined.cil" \
        -o "$work/built_${version}_plat_sepolicy" -p "$device_policy" \
        -u "$parts/pub.cil" $fake_treble
done
exit "$failed"
