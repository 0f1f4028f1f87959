#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Compiles a platform tree's SELinux policy with the project's vendor policy added, as that
# release's build checks a device's policy: m4 over the platform's public, private and vendor
# policy and the device's folder, each file kind in the build's order, then checkpolicy, which
# checks every neverallow rule of the platform. Then checks what the build's other tests would
# refuse, compiles the split policy a device loads, and asks it, operation by operation, whether
# the device can do what the plug-in and its init scripts do (scripts/android-operations.py).
# Usage: android-sepolicy.sh ROOT [POLICY_DIR [INIT_DIR]]   (default android/sepolicy, android/init)
# Work folder: $ANDROID_CHECK_DIR/sepolicy/api<N> (default build/android). The device's shipping
# API level, which the vendor property namespace rule of Android 12 on depends on, is
# $PRODUCT_SHIPPING_API_LEVEL (default 30: a device upgraded from Android 11).
# With $ANDROID_OTA_PLATFORM=NEW_ROOT, ROOT is the tree of a vendor image kept through an OTA, and
# NEW_ROOT the newer platform it is loaded with: the vendor policy is compiled and checked at ROOT's
# version, and the split policy is NEW_ROOT's platform CIL with its compat mapping of that version
# (private/compat/V/V.cil, V.compat.cil), ROOT's versioned public policy and the vendor's CIL;
# the operations are asked of it with NEW_ROOT's init and platform contexts. NEW_ROOT's own check
# (android-sepolicy.sh NEW_ROOT) runs first: its platform CIL is taken from its work folder
# (api<M>); this one's is api<N>-on-api<M>.
set -eu
cd "$(dirname "$0")/.."
root=$(realpath "$1")
ours=$(realpath "${2:-android/sepolicy}")
init_dir=$(realpath "${3:-android/init}")
platform=$root/system/sepolicy
[ -d "$platform/public" ] || { echo "android-sepolicy: $1: no system/sepolicy" >&2; exit 1; }
# The release: its level as it says it, and what its build does differently (tests/android/releases).
level=$(scripts/android-release.sh level "$root")
release() { scripts/android-release.sh get "$level" "$1"; }
shipping=${PRODUCT_SHIPPING_API_LEVEL:-30}
case "$shipping" in
    [1-9][0-9]) ;;
    *) echo "android-sepolicy: PRODUCT_SHIPPING_API_LEVEL=$shipping is no API level" >&2; exit 1 ;;
esac
work=${ANDROID_CHECK_DIR:-build/android}/sepolicy/api$level
ota=${ANDROID_OTA_PLATFORM:+$(realpath "$ANDROID_OTA_PLATFORM")}
if [ -n "$ota" ]; then
    ota_level=$(scripts/android-release.sh level "$ota")
    ota_work=$(realpath "$(dirname "$work")")/api$ota_level
    work=$work-on-api$ota_level
fi
mkdir -p "$work"
work=$(realpath "$work")
# The camera domains the integrator names in camera_domain.te, each given the plug-in's rules.
domains=$(sed -n 's/^[[:space:]]*vorna_camera_otp_domain(\([a-z0-9_]*\)).*/\1/p' \
    "$ours/camera_domain.te" 2>/dev/null | sort -u)
[ -n "$domains" ] ||
    { echo "android-sepolicy: $ours/camera_domain.te names no vorna_camera_otp_domain" >&2; exit 1; }
# The build's own tool that versions the public policy (scripts/android-version-policy.sh; its
# path is keyed on its sources).
version_policy=$(scripts/android-version-policy.sh "$root")
# The tools' versions and the CIL steps: a change of either can change any compiled policy.
tools_of() { # VERSION_POLICY: the key of the tools, with that tree's version_policy
    {
        cat scripts/android-sepolicy.sh scripts/android-operations.py \
            scripts/android-policy-tests.sh scripts/android-py2.py scripts/android-release.sh \
            tests/android/releases
        echo "$1"
        dpkg-query -W m4 checkpolicy secilc setools python3-setools python3-selinux libsepol-dev \
            python3 2>&1
    } | sha256sum | cut -c1-16
}
tools=$(tools_of "$version_policy")

# A Treble device's user build: full Treble, compatible properties, no test-only exemptions, and
# the defines the release's build adds (from Android 12 on: the sysprop owner and debugfs
# restrictions enforced, not the recovery policy).
m4_defines=$(for define in $(release m4_defines); do printf ' -D %s' "$define"; done)
# The policy source of those folders, each file kind in the build's order, the release's own macro
# files (Android 14's flagging macros) first among their kind. A symlink that was checked out as a
# file holding its target (reqd_mask's: a small file without a newline that names a file beside
# it) is followed.
macros=$(release m4_macros)
policy_conf() { # OUTPUT DIR...
    output=$1
    shift
    files=""
    for kind in security_classes initial_sids access_vectors global_macros neverallow_macros \
        mls_macros mls_decl mls policy_capabilities te_macros attributes ioctl_defines \
        ioctl_macros '*.te' roles_decl roles users initial_sid_contexts fs_use genfs_contexts \
        port_contexts; do
        for file in $macros; do
            # shellcheck disable=SC2254
            case "${file##*/}" in $kind) files="$files $platform/$file" ;; esac
        done
        for dir; do
            # shellcheck disable=SC2086
            for file in $(cd "$dir" && ls -d $kind 2>/dev/null); do files="$files $dir/$file"; done
        done
    done
    for file in $(find "$@" -maxdepth 1 -type f -size -256c -exec wc -l {} + |
        awk '$1 == 0 { print $2 }'); do
        target=${file%/*}/$(cat "$file")
        [ ! -e "$target" ] || files=$(echo "$files " | sed "s| $file | $target |")
    done
    # shellcheck disable=SC2086
    m4 --fatal-warnings -D mls_num_sens=1 -D mls_num_cats=1024 -D target_build_variant=user \
        -D target_with_dexpreopt=true -D target_arch=arm64 -D target_with_asan=false \
        -D target_with_native_coverage=false -D target_full_treble=true \
        -D target_compatible_property=true -D target_treble_sysprop_neverallow=true \
        -D target_exclude_build_test=false \
        -D target_requires_insecure_execmem_for_swiftshader=false $m4_defines -s $files \
        >"$output.conf"
}

# compile OUTPUT [-C]: checkpolicy over OUTPUT.conf, into a binary policy or (-C) CIL.
compile() {
    (cd "$root" && checkpolicy ${2:-} -M -c 30 -o "$1" "$1.conf") >"$1.log" 2>&1 || {
        sed "s|$root/||g" "$1.log" | grep -v '^checkpolicy:  loading\|^checkpolicy:  policy' >&2
        return 1
    }
}

# Chained: a caller's || turns set -e off here, and a failed m4 leaves a truncated .conf.
policy() { # OUTPUT DIR...: the policy of those folders, compiled
    policy_conf "$@" && compile "$1"
}

platform_key() { # SEPOLICY TOOLS: the key of that platform's parts of the split policy (below)
    {
        echo "$2"
        find "$1/public" "$1/private" "$1/vendor" "$1/reqd_mask" -type f | sort | xargs sha256sum
    } | sha256sum | cut -c1-16
}
# The newer platform of an OTA: its own check has compiled its CIL.
if [ -n "$ota" ]; then
    ota_split=$ota_work/split-$(platform_key "$ota/system/sepolicy" \
        "$(tools_of "$(scripts/android-version-policy.sh "$ota")")")
    [ -s "$ota_split/plat" ] || { echo "android-sepolicy: ${work##*/}: no platform CIL in" \
        "$ota_split: run android-sepolicy.sh $ota first" >&2; exit 1; }
fi

# The verdict is kept, keyed on the scripts and tools, the status properties' names, the
# platform's policy and the device's files: a run with nothing changed compiles nothing.
if [ -z "${ANDROID_SEPOLICY_RUN:-}" ]; then
    verdict=$work/verdict-$({
        echo "$tools"
        cat format/otp_status.h Android.bp "$root/system/core/rootdir/init.rc" \
            "$root/system/core/init/builtins.cpp"
        echo "PRODUCT_SHIPPING_API_LEVEL=$shipping"
        [ -z "$ota" ] || cat "$ota/system/core/rootdir/init.rc" "$ota/system/core/init/builtins.cpp"
        find "$platform" ${ota:+"$ota/system/sepolicy"} "$ours" "$init_dir" -type f | sort |
            xargs sha256sum |
            sed "s|$ours/||; s|$init_dir/||"
    } | sha256sum | cut -c1-16)
    if [ ! -f "$verdict.status" ]; then
        start=$(date +%s.%N)
        status=0
        ANDROID_SEPOLICY_RUN=1 scripts/android-sepolicy.sh "$root" "$ours" "$init_dir" \
            >"$verdict.log" 2>&1 ||
            status=$?
        echo "$status" >"$verdict.status"
        echo "android-sepolicy: ${work##*/}: compiled and checked in" \
            "$(echo "$(date +%s.%N) - $start" | bc | xargs printf '%.1f') s" >&2
    fi
    status=$(cat "$verdict.status")
    if [ "$status" -eq 0 ]; then cat "$verdict.log"; else cat "$verdict.log" >&2; fi
    exit "$status"
fi

members() { # ATTRIBUTE POLICY: the types that have the attribute, one a line
    seinfo -a "$1" -x "$2" | sed -n 's/^[[:space:]]\{1,\}\([a-z0-9_]*\)$/\1/p' | sort
}

failures=0
fail() {
    echo "android-sepolicy: ${work##*/}: $*" >&2
    failures=$((failures + 1))
}

# The platform alone, once per tree: its policy without the project's files, and its parts of the
# split policy: the platform's CIL (with the technical debt the build appends to it, as
# plat_sepolicy.cil), the public CIL (without the required mask), the mapping of the release's
# version and the versioned public declarations.
version=$(release policy_version)
split=$work/split-$(platform_key "$platform" "$tools")
if [ ! -s "$split/mapping.cil" ]; then
    rm -rf "$split"
    mkdir -p "$split"
    policy "$split/platform" "$platform/public" "$platform/private" "$platform/vendor"
    # The vendor CIL without the device's files: what theirs adds is the difference.
    policy_conf "$split/vendor-platform" "$platform/public" "$platform/vendor" "$platform/reqd_mask"
    compile "$split/vendor-platform" -C
    for part in reqd:reqd_mask plat:public:private pub:public:reqd_mask; do
        # shellcheck disable=SC2046
        policy_conf "$split/${part%%:*}" $(echo "${part#*:}" | tr : '\n' | sed "s|^|$platform/|")
        compile "$split/${part%%:*}" -C
    done
    cat "$platform/private/technical_debt.cil" >>"$split/plat"
    grep -vxF -f "$split/reqd" "$split/pub" >"$split/pub.cil"
    "$version_policy" -b "$split/pub.cil" -t "$split/pub.cil" -n "$version" \
        -o "$split/pub_versioned.cil" >"$split/version_policy.log" 2>&1 &&
        "$version_policy" -b "$split/pub.cil" -m -n "$version" -o "$split/mapping.cil" \
            >>"$split/version_policy.log" 2>&1 || {
        sed 's/^/  /' "$split/version_policy.log" >&2
        echo "android-sepolicy: ${work##*/}: version_policy does not read the public policy" >&2
        exit 1
    }
fi

# A compiled policy is kept by the content of what it is compiled from: a policy source compiled
# before (a broken copy that changes only an init script or a contexts file, or a run after such an
# edit) is not compiled again. What other tools compiled is dropped.
kept=$work/kept-$tools
find "$work" -maxdepth 1 -name 'kept-*' ! -name "kept-$tools" -exec rm -rf {} +
key_of() { # FILE...: the key of those files' contents
    cat "$@" | sha256sum | cut -c1-16
}
take() { # FILE KEY: FILE as kept under KEY, if it was
    [ -f "$kept/$2.${1##*/}" ] && cp "$kept/$2.${1##*/}" "$1"
}
keep() { # FILE KEY
    mkdir -p "$kept"
    cp "$1" "$kept/$2.${1##*/}.$$"
    mv "$kept/$2.${1##*/}.$$" "$kept/$2.${1##*/}"
}

does_not_compile() {
    echo "android-sepolicy: ${work##*/}: the policy does not compile" >&2
    exit 1
}
policy_conf "$work/device" "$platform/public" "$platform/private" "$platform/vendor" "$ours" ||
    does_not_compile
key=$(key_of "$work/device.conf")
if ! take "$work/device" "$key"; then
    compile "$work/device" || does_not_compile
    keep "$work/device" "$key"
fi

# Each context line names a type of the policy (the build's property_info_checker and checkfc).
for file in property_contexts file_contexts; do
    [ -f "$ours/$file" ] || continue
    grep -v '^ *#\|^ *$' "$ours/$file" | while read -r name context; do
        type=$(echo "$context" | cut -d: -f3)
        seinfo -t "$type" "$work/device" 2>/dev/null | grep -q "^ *$type\$" ||
            echo "$file: $name names $context, whose type the policy does not declare"
    done
done >"$work/contexts.log"
while read -r line; do fail "$line"; done <"$work/contexts.log"

# The vendor property namespace rule of the release's build (from Android 12 on), for the device's
# shipping level: the prefixes its file allows a vendor's property_contexts (Go string lists, some
# only for shipping levels up to or from a release), checked by the tree's own
# check_prop_prefix.py --strict, as the build and the vendor test suite refuse them.
rule=$(release vendor_namespace)
if [ -n "$rule" ] && [ -f "$ours/property_contexts" ]; then
    # Lines "property|context LEVEL_TEST PREFIX", LEVEL_TEST "-" (always), "le N" or "ge N"; the
    # rule as a whole applies from the "ge N" of its SocSpecific() test.
    codes=$(sed -n 's/^#define __ANDROID_API_\([A-Z]\)__ \([0-9]*\)$/\1=\2/p' \
        "$root/bionic/libc/include/android/api-level.h" | xargs)
    prefixes=$(awk -v codes="$codes" '
        BEGIN { n = split(codes, pair, " "); for (i = 1; i <= n; i++) {
            split(pair[i], kv, "="); level[kv[1]] = kv[2] } }
        function test(line) {
            if (match(line, /shippingApiLevel\.LessThanOrEqualTo\(ApiLevel[A-Z]\)/))
                return "le " level[substr(line, RSTART + RLENGTH - 2, 1)]
            if (match(line, /shippingApiLevel\.GreaterThanOrEqualTo\(ApiLevel[A-Z]\)/))
                return "ge " level[substr(line, RSTART + RLENGTH - 2, 1)]
            return "-"
        }
        /SocSpecific\(\).*shippingApiLevel/ { print "applies", test($0), "-" }
        /^\tif shippingApiLevel\./ { condition = test($0) }
        /^\t}/ { condition = "-" }
        /allowedPropertyPrefixes :?= / { list = "property" }
        /allowedContextPrefixes :?= / { list = "context" }
        list != "" { line = $0
            while (match(line, /"[^"]*"/)) {
                print list, condition, substr(line, RSTART + 1, RLENGTH - 2)
                line = substr(line, RSTART + RLENGTH) } }
        list != "" && /[})]$/ { list = "" }' "$root/$rule")
    applies=$(echo "$prefixes" | awk '$1 == "applies" { print $3 }')
    [ -n "$applies" ] && echo "$prefixes" | grep -q '^property - ' ||
        { echo "android-sepolicy: ${work##*/}: no namespace rule read from $rule" >&2; exit 1; }
    allowed() { # LIST: the option of each prefix of that list for the shipping level
        echo "$prefixes" | while read -r list test prefix; do
            [ "$list" = "$1" ] || continue
            case "$test" in
                le) [ "$shipping" -le "${prefix%% *}" ] || continue ;;
                ge) [ "$shipping" -ge "${prefix%% *}" ] || continue ;;
            esac
            printf '%s\n' "--allowed-$1-prefix=${prefix#* }"
        done
    }
    if [ "$shipping" -ge "$applies" ]; then
        # shellcheck disable=SC2046
        if ! python3 "$platform/tests/check_prop_prefix.py" --strict \
            --property-contexts "$ours/property_contexts" $(allowed property) $(allowed context) \
            >"$work/namespace.log" 2>&1; then
            # The names of the status properties (format/otp_status.h) under the refused entries.
            names=$(sed -n 's/^#define OTP_[A-Z_]*_PROPERTY "\(.*\)"$/\1/p' format/otp_status.h)
            refused=$(grep -v '^ *#\|^ *$' "$ours/property_contexts" |
                grep -xF -f - "$work/namespace.log" | awk '{ print $1 }' || true)
            named=$(for name in $names; do
                for prefix in $refused; do
                    case "$name" in "$prefix"*) echo "$name" ;; esac
                done
            done | sort -u | xargs)
            fail "the vendor property namespace rule ($rule, run by" \
                "system/sepolicy/tests/check_prop_prefix.py --strict) refuses, for" \
                "PRODUCT_SHIPPING_API_LEVEL=$shipping, $named: a device launching with that level" \
                "takes vendor properties under vendor. or persist.vendor."
            sed 's/^/  /' "$work/namespace.log" >&2
        fi
    fi
fi

# The platform's core-data-type rule (its Treble tests): a folder of /data outside /data/vendor
# keeps a core data type.
if [ -f "$ours/file_contexts" ]; then
    core=$(members core_data_file_type "$work/device")
    grep '^/data/' "$ours/file_contexts" | grep -v '^/data/vendor' | while read -r path context; do
        type=$(echo "$context" | cut -d: -f3)
        echo "$core" | grep -qx "$type" ||
            echo "$path is labelled $type, not a core data type:" \
                "only /data/vendor may hold vendor types"
    done >"$work/core.log"
    while read -r line; do fail "$line"; done <"$work/core.log"
fi

# After an OTA that kept the vendor image: the newer platform's CIL and its compat mapping of the
# vendor's version, as init loads them. The vendor image's versioned public policy holds no
# neverallow (as the newer release's frozen copy of it, prebuilts/api/V, shows): the newer
# platform's own are the ones that hold.
plat="$split/plat $split/mapping.cil"
pub_versioned=$split/pub_versioned.cil
if [ -n "$ota" ]; then
    pub_versioned=$work/pub_versioned.cil
    grep -v '^(neverallow' "$split/pub_versioned.cil" >"$pub_versioned"
    compat=$ota/system/sepolicy/private/compat/$version
    [ -f "$compat/$version.cil" ] || { echo "android-sepolicy: ${work##*/}: $ota has no compat" \
        "mapping of $version (system/sepolicy/private/compat/$version)" >&2; exit 1; }
    plat="$ota_split/plat $compat/$version.cil"
    [ ! -f "$compat/$version.compat.cil" ] || plat="$plat $compat/$version.compat.cil"
fi
split_policy() { # VENDOR_CIL OUTPUT [-N]: secilc over the split policy with that vendor CIL
    # shellcheck disable=SC2086
    secilc -m -M true -G ${3:-} -c 30 $plat "$pub_versioned" "$1" -o "$2" -f /dev/null
}

# The split policy as the device loads it: the vendor's CIL (the public, vendor and device policy
# without the required mask, versioned), and, when nothing else was found, secilc over it with the
# platform's CIL, the mapping and the versioned public declarations. Its neverallow check, nine
# tenths of secilc's time, runs once the operations below are allowed (checkpolicy has checked
# every neverallow of the policy as a whole already).
rm -f "$work/vendor.cil" "$work/split"
policy_conf "$work/vendor" "$platform/public" "$platform/vendor" "$ours" "$platform/reqd_mask"
key=$(key_of "$work/vendor.conf")
if ! take "$work/vendor" "$key" && ! { compile "$work/vendor" -C 2>"$work/vendor.errors" &&
    keep "$work/vendor" "$key"; }; then
    sed 's/^/  /' "$work/vendor.errors" >&2
    fail "no vendor CIL: the vendor policy uses what the platform does not export"
elif [ "$failures" -eq 0 ]; then
    # shellcheck disable=SC2086
    split_key=$(key_of "$work/vendor" "$split/reqd" "$split/pub.cil" "$split/pub_versioned.cil" \
        $plat "$pub_versioned")
    if ! take "$work/vendor.cil" "$split_key"; then
        # As the build's build_cil: the required mask's lines out, versioned, and the lines of the
        # versioned public policy out.
        grep -vxF -f "$split/reqd" "$work/vendor" >"$work/vendor.unmasked.cil"
        if "$version_policy" -b "$split/pub.cil" -t "$work/vendor.unmasked.cil" -n "$version" \
            -o "$work/vendor.versioned.cil" >"$work/version_policy.log" 2>&1; then
            grep -vxF -f "$split/pub_versioned.cil" "$work/vendor.versioned.cil" \
                >"$work/vendor.cil"
            keep "$work/vendor.cil" "$split_key"
        else
            sed 's/^/  /' "$work/version_policy.log" >&2
            fail "version_policy does not version the vendor policy"
        fi
    fi
fi
if [ "$failures" -eq 0 ] && [ -s "$work/vendor.cil" ] && ! take "$work/split" "$split_key"; then
    if split_policy "$work/vendor.cil" "$work/split" -N >"$work/split.log" 2>&1; then
        keep "$work/split" "$split_key"
    else
        sed "s|$root/||g" "$work/split.log" | head -20 >&2
        fail "the split policy does not compile"
    fi
fi
[ "$failures" -eq 0 ] || { echo "android-sepolicy: ${work##*/}: $failures findings" >&2; exit 1; }

# What the plug-in does on a device, asked of the split policy: the project's init scripts (with
# the partition Android.bp installs each to), the calibration pass's export and property sets in
# each camera domain, the status read by the shell and a bug report; and the rules the device's
# files add, each needed by one of those.
scripts=$(awk -v dir="$init_dir" '
    /^[a-z_]+ \{/ { type = $1; init = src = partition = "" }
    /^    init_rc: \["/ { split($0, part, "\""); init = part[2] }
    /^    src: "/ { split($0, part, "\""); src = part[2] }
    /^    vendor: true/ { partition = "vendor" }
    /^    (product|system_ext)_specific: true/ { partition = $1; sub(/_specific:/, "", partition) }
    /^}/ {
        if (init != "" && partition == "vendor") file = init
        else if (type == "prebuilt_etc" && src ~ /\.rc$/ && partition != "") file = src
        else next
        sub(/.*\//, "", file)
        print partition "=" dir "/" file
    }' Android.bp)
# shellcheck disable=SC2086
# The system's are those of the platform the device runs, the vendor's those of its vendor image.
system_root=${ota:-$root}
contexts() { # KIND: the platform's and the device's contexts files of that kind
    for file in "$system_root/system/sepolicy/private/$1" "$platform/vendor/$1" "$ours/$1"; do
        [ ! -f "$file" ] || echo "$file"
    done
}
grep '^(allow ' "$work/vendor" | grep -vxF -f "$split/vendor-platform" >"$work/added.cil" || :
# shellcheck disable=SC2046,SC2086
/usr/bin/python3 scripts/android-operations.py --policy "$work/split" \
    --platform "$split/platform" --device "$work/device" --added "$work/added.cil" \
    --file-contexts $(contexts file_contexts) --property-contexts $(contexts property_contexts) \
    --init-rc "$system_root/system/core/rootdir/init.rc" \
    --builtins "$system_root/system/core/init/builtins.cpp" \
    --rc $scripts --camera-domain $domains --status-header format/otp_status.h \
    >"$work/operations.log" || {
    echo "android-sepolicy: ${work##*/}: the device cannot do what the plug-in does" >&2
    exit 1
}

# Every neverallow of the platform, on the split policy.
if [ -n "$ota" ]; then
    # The older release's own vendor policy (its vendor/ folder) already breaks some of the newer
    # platform's neverallows once mapped (which init does not check when it loads the policy):
    # the findings are those that the device's files add.
    neverallows() { # VENDOR_CIL: the neverallow statements that secilc finds broken
        split_policy "$1" "$work/neverallows.policy" 2>&1 |
            grep -A1 '^neverallow check failed' | grep '^  (' | sort -u
    }
    grep -vxF -f "$split/reqd" "$split/vendor-platform" >"$work/vendor-platform.unmasked.cil"
    "$version_policy" -b "$split/pub.cil" -t "$work/vendor-platform.unmasked.cil" -n "$version" \
        -o "$work/vendor-platform.versioned.cil" >"$work/version_policy.log" 2>&1 ||
        { sed 's/^/  /' "$work/version_policy.log" >&2; exit 1; }
    grep -vxF -f "$split/pub_versioned.cil" "$work/vendor-platform.versioned.cil" \
        >"$work/vendor-platform.cil"
    neverallows "$work/vendor-platform.cil" >"$work/neverallows.platform"
    neverallows "$work/vendor.cil" | comm -23 - "$work/neverallows.platform" >"$work/neverallows.added"
    if [ -s "$work/neverallows.added" ]; then
        sed 's/^/  /' "$work/neverallows.added" >&2
        echo "android-sepolicy: ${work##*/}: the device's files break neverallows of the platform" \
            "the vendor image is loaded with" >&2
        exit 1
    fi
elif ! take "$work/neverallows.held" "$split_key"; then
    if ! split_policy "$work/vendor.cil" /dev/null >"$work/neverallows.log" 2>&1; then
        sed "s|$root/||g" "$work/neverallows.log" | head -20 >&2
        echo "android-sepolicy: ${work##*/}: the split policy breaks a neverallow" >&2
        exit 1
    fi
    : >"$work/neverallows.held"
    keep "$work/neverallows.held" "$split_key"
fi
# The platform's own build-time policy tests, on the split policy, where the check reads them (a
# platform build's tests: not of a vendor image kept through an OTA).
if [ -n "$ota" ]; then
    echo "android-sepolicy: ${work##*/}: the platform's policy tests are those of each release's" \
        "own build"
elif [ -n "$(release policy_tests)" ]; then
    scripts/android-policy-tests.sh "$root" "$ours" "$split" "$work/split" || {
        echo "android-sepolicy: ${work##*/}: the platform's policy tests refuse the device policy" >&2
        exit 1
    }
else
    echo "android-sepolicy: ${work##*/}: the platform's policy tests not run: the check does not" \
        "read this release's (tests/android/releases, policy_tests)"
fi
if [ -n "$ota" ]; then
    held="the device's files break no neverallow of the newer platform (the older release's own vendor policy breaks $(wc -l <"$work/neverallows.platform"))"
else
    held="every neverallow of the platform holds"
fi
echo "android-sepolicy: ${work##*/}: $held, no domain is a Treble violator, and" \
    "$(sed -n 1p "$work/operations.log")"
sed 1d "$work/operations.log"
