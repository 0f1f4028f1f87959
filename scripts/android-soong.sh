#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds Soong's soong_build, and the printer of the modules Soong's C/C++ rules depend on by
# themselves, from a platform tree's own build system, and prints the folder that holds them.
# Usage: android-soong.sh ROOT|debian [ANDROID_BP...]
#   ROOT    a tree laid out as $ANDROID_BUILD_TOP: build/soong, build/blueprint, and the Go packages
#           its vendor/ and device/ Android.bp files declare (bootstrap_go_package);
#   debian  Debian's Soong and Blueprint of 2020 (/usr/share/gocode);
#   ANDROID_BP  further Android.bp files whose Go packages are Soong plug-ins (the project's, and
#           the check's stand-in vendor tree's).
# Like the tree's own bootstrap, soong_build links the packages declared with
# pluginFor: ["soong_build"] (of Soong's own, those of the C/C++ module types). GOPATH mode with
# Debian's Go; the binaries are cached in $ANDROID_CHECK_DIR/soong/<key> (default build/android),
# keyed on every Go source they are built from, and the compiled packages in its go-cache, so a
# tree that has not changed costs nothing.
# Inlining is off: Android 10's Blueprint checks that its variables are made from an init function
# by the caller's program counter, which an inlined call of today's Go does not have.
set -eu
cd "$(dirname "$0")/.."
source=$1
shift
work=${ANDROID_CHECK_DIR:-build/android}
mkdir -p "$work/soong"
work=$(realpath "$work")

# go_packages BP...: "pkgPath folder plugin" of each bootstrap_go_package, its folder that of its
# first source.
go_packages() {
    for bp; do
        awk -v dir="$(dirname "$(realpath "$bp")")" '
            /^bootstrap_go_package \{/ { inside = 1; path = ""; src = ""; plugin = 0; next }
            inside && /^ *pkgPath: "/ { split($0, part, "\""); path = part[2] }
            inside && /^ *srcs: \[/ { sources = 1 }
            inside && sources && src == "" && match($0, /"[^"]*"/) {
                src = substr($0, RSTART + 1, RLENGTH - 2) }
            inside && sources && /\]/ { sources = 0 }
            inside && /^ *pluginFor: \[.*"soong_build"/ { plugin = 1 }
            inside && /^}/ {
                inside = 0
                folder = src ~ /\// ? dir "/" src : dir "/."
                sub(/\/[^\/]*$/, "", folder)
                if (path != "") print path, folder, plugin
            }' "$bp"
    done
}

gopath_tree=$(mktemp -d)
trap 'rm -rf "$gopath_tree"' EXIT
main=$gopath_tree/src/soong_build
mkdir -p "$main"
if [ "$source" = debian ]; then
    soong=/usr/share/gocode/src/android/soong
    gopath=$gopath_tree:/usr/share/gocode
    # Debian's Soong has no Android.bp files: the packages of the C/C++ module types.
    plugins="android/soong/cc android/soong/etc android/soong/genrule android/soong/phony"
    packages=""
    go_roots="$soong /usr/share/gocode/src/github.com/google/blueprint"
else
    root=$(realpath "$source")
    soong=$root/build/soong
    [ -d "$soong/cmd/soong_build" ] && [ -d "$root/build/blueprint" ] ||
        { echo "android-soong: $source: no build/soong or build/blueprint" >&2; exit 1; }
    gopath=$gopath_tree
    mkdir -p "$gopath_tree/src/android" "$gopath_tree/src/github.com/google"
    ln -s "$soong" "$gopath_tree/src/android/soong"
    ln -s "$root/build/blueprint" "$gopath_tree/src/github.com/google/blueprint"
    # The release's Go packages from outside the tree: Debian's, and stand-ins for AOSP's own
    # additions to them (a stand-in's folder inside a Debian package's).
    level=$(scripts/android-release.sh level "$root")
    go_roots=""
    for package in $(scripts/android-release.sh get "$level" soong_go_packages); do
        mkdir -p "$gopath_tree/src/$package"
        for entry in "/usr/share/gocode/src/$package"/*; do
            ln -s "$entry" "$gopath_tree/src/$package/"
        done
        go_roots="$go_roots /usr/share/gocode/src/$package"
    done
    for package in $(scripts/android-release.sh get "$level" soong_go_standins); do
        rm -f "$gopath_tree/src/$package"
        mkdir -p "$gopath_tree/src/$package"
        ln -s "$(pwd)/tests/android/go/$package"/*.go "$gopath_tree/src/$package/"
        go_roots="$go_roots $(pwd)/tests/android/go/$package"
    done
    vendor_bps=$(cd "$root" && find vendor device -name Android.bp \
        -exec grep -l '^bootstrap_go_package' {} + 2>/dev/null | sed "s|^|$root/|")
    # shellcheck disable=SC2046,SC2086
    packages=$(go_packages $(find "$soong" -name Android.bp) $vendor_bps)
    # Soong's plug-ins of the C/C++ module types (the others, Java's above all, need the platform's
    # own modules to exist), and those of vendor/ and device/.
    plugins=$(echo "$packages" |
        awk '$3 && ($1 !~ /^android\/soong\// || $1 ~ c) { print $1 }' \
            c='^android/soong/(cc|etc|genrule|phony)$')
    packages=$(echo "$packages" |
        awk '$1 !~ /^(android\/soong|github\.com\/google\/blueprint)(\/|$)/')
    go_roots="$soong $root/build/blueprint$go_roots"
fi
# The further plug-ins (the project's, the stand-in vendor tree's): their packages, outside
# Soong's own.
# shellcheck disable=SC2086
extra=$(go_packages "$@")
packages=$(printf '%s\n%s\n' "$packages" "$extra" | sed '/^$/d' | sort -u)
plugins=$(printf '%s\n%s\n' "$plugins" "$(echo "$extra" | awk '$3 { print $1 }')" |
    sed '/^$/d' | sort -u)
echo "$packages" | while read -r path folder _; do
    [ -n "$path" ] || continue
    mkdir -p "$gopath_tree/src/$(dirname "$path")"
    ln -s "$folder" "$gopath_tree/src/$path"
done
for file in "$soong"/cmd/soong_build/*.go; do
    case "$file" in *_test.go) ;; *) ln -s "$file" "$main/" ;; esac
done
{
    echo "package main"
    echo
    echo "import ("
    for plugin in $plugins; do echo "	_ \"$plugin\""; done
    echo ")"
} >"$main/plugins.go"
mkdir -p "$gopath_tree/src/required_deps"
cp tests/android/required_deps/main.go "$gopath_tree/src/required_deps/"

# The key: every Go source the binaries are built from, and how they are built.
key=$({
    cat "$0" "$main/plugins.go" tests/android/required_deps/main.go
    go version
    # shellcheck disable=SC2086
    for folder in $go_roots $(echo "$packages" | awk '{ print $2 }'); do
        find "$folder" -name '*.go' ! -name '*_test.go' -type f | sort | xargs sha256sum
    done
} | sha256sum | cut -c1-16)
bin=$work/soong/$key
if [ ! -x "$bin/soong_build" ] || [ ! -x "$bin/required_deps" ]; then
    start=$(date +%s.%N)
    mkdir -p "$bin.new"
    for tool in soong_build required_deps; do
        (cd "$gopath_tree/src/$tool" &&
            GO111MODULE=off GOFLAGS='' GOPATH="$gopath" GOCACHE="$work/go-cache" \
                go build -p "${ANDROID_SOONG_JOBS:-6}" -gcflags=all=-l -o "$bin.new/$tool" .) >&2 ||
            { echo "android-soong: $source: soong_build does not build" >&2; exit 1; }
    done
    rm -rf "$bin"
    mv "$bin.new" "$bin"
    echo "android-soong: $source: soong_build built in" \
        "$(echo "$(date +%s.%N) - $start" | bc | xargs printf '%.1f') s" >&2
fi
echo "$bin"
