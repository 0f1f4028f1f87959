#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the device build's version_policy, the tool that versions the public policy for a split
# policy (its mapping file, the versioned public declarations, the vendor policy on the versioned
# attributes), from a platform tree's system/sepolicy/tools/version_policy.c and Android's libsepol
# (with its own additions in cil/src/android.c, which Debian's lacks), and prints its path.
# Usage: android-version-policy.sh ROOT
# libsepol: $ANDROID_LIBSEPOL, else the first external/selinux/libsepol of ROOT and the trees of
# $ANDROID_PLATFORM_TREES, then of the trees beside them (Android 10's, in a folder of platform
# trees that holds it). The tool is cached in $ANDROID_CHECK_DIR/version_policy/<key> (default
# build/android), keyed on every source it is built from and the compiler, so that a tree that has
# not changed costs nothing; trees whose tool is the same share it.
set -eu
cd "$(dirname "$0")/.."
root=$(realpath "$1")
source=$root/system/sepolicy/tools/version_policy.c
[ -f "$source" ] || { echo "android-version-policy: $1: no $source" >&2; exit 1; }
libsepol=${ANDROID_LIBSEPOL:-}
if [ -z "$libsepol" ]; then
    trees=$(echo "$root:${ANDROID_PLATFORM_TREES:-}" | tr : '\n' | sed '/^$/d')
    for tree in $trees $(for tree in $trees; do
        find "$(dirname "$tree")" -mindepth 1 -maxdepth 1 -type d | sort
    done); do
        [ -d "$tree/external/selinux/libsepol/cil" ] || continue
        libsepol=$tree/external/selinux/libsepol
        break
    done
fi
[ -n "$libsepol" ] || {
    echo "android-version-policy: no Android libsepol (external/selinux/libsepol) in $1 or" \
        "\$ANDROID_PLATFORM_TREES; set ANDROID_LIBSEPOL" >&2
    exit 1
}
libsepol=$(realpath "$libsepol")
work=${ANDROID_CHECK_DIR:-build/android}/version_policy
mkdir -p "$work"
work=$(realpath "$work")
# 2.9's sources need -fcommon with gcc 10 on; warnings of the older code are not ours.
cflags="-O2 -w -fcommon"
compiler=$(gcc --version | head -n 1)

# libsepol once per source, for every tree; a lock, since the trees' checks run side by side.
library_key=$({
    echo "$cflags $compiler"
    cd "$libsepol" && find . -type f | sort | xargs sha256sum
} | sha256sum | cut -c1-16)
library=$work/libsepol-$library_key
(
    flock 9
    if [ ! -f "$library/src/libsepol.a" ]; then
        start=$(date +%s.%N)
        rm -rf "$library" "$library.new"
        cp -r "$libsepol" "$library.new"
        make -C "$library.new/src" -j "${ANDROID_SEPOLICY_JOBS:-6}" libsepol.a CFLAGS="$cflags" \
            >"$work/libsepol.log" 2>&1 ||
            { tail -20 "$work/libsepol.log" >&2; echo "android-version-policy: libsepol does" \
                "not build" >&2; exit 1; }
        mv "$library.new" "$library"
        echo "android-version-policy: libsepol built in" \
            "$(echo "$(date +%s.%N) - $start" | bc | xargs printf '%.1f') s" >&2
    fi
) 9>"$work/lock"

# The tool: the tree's source, with the writer that a source of Android 13 on calls and 2.9 names
# otherwise.
shim=tests/android/platform/cil_write_build_ast.c
key=$(cat "$0" "$source" "$shim" | { cat; echo "$library_key"; } | sha256sum | cut -c1-16)
tool=$work/$key/version_policy
if [ ! -x "$tool" ]; then
    mkdir -p "$work/$key"
    sources=$source
    grep -q 'cil_write_build_ast' "$source" && sources="$source $shim"
    # shellcheck disable=SC2086
    gcc $cflags -I"$library/include" -I"$library/cil/include" $sources "$library/src/libsepol.a" \
        -o "$tool.$$" || { echo "android-version-policy: $source does not build" >&2; exit 1; }
    mv "$tool.$$" "$tool"
fi
echo "$tool"
