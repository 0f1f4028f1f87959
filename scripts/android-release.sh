#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Reads what an Android release does differently (tests/android/releases).
# Usage: android-release.sh level ROOT       the API level of the platform tree ROOT, as the
#                                             release says it: the build's PLATFORM_SDK_VERSION
#                                             (build/make/core/version_defaults.mk) where the tree
#                                             has it, else its policy's newest prebuilts/api/NN.0
#        android-release.sh get LEVEL KEY    that release's KEY ("" for "-")
#        android-release.sh soong-go ROOT    whether this machine's Go builds the Soong of ROOT's
#                                             release; if not, fails saying why
set -eu
table=$(dirname "$0")/../tests/android/releases
case "${1:-}" in
    level)
        root=$2
        defaults=$root/build/make/core/version_defaults.mk
        if [ -f "$defaults" ]; then
            level=$(sed -n 's/^ *PLATFORM_SDK_VERSION *:= *\([0-9][0-9]*\) *$/\1/p' "$defaults" |
                tail -n 1)
        else
            level=$(find "$root/system/sepolicy/prebuilts/api" -mindepth 1 -maxdepth 1 -type d \
                -name '[0-9]*.0' 2>/dev/null | sed 's|.*/\([0-9]*\)\.0$|\1|' | sort -n | tail -n 1)
        fi
        [ -n "$level" ] || {
            echo "android-release: $root: no PLATFORM_SDK_VERSION in $defaults and no" \
                "system/sepolicy/prebuilts/api/NN.0" >&2
            exit 1
        }
        echo "$level" ;;
    get)
        awk -v level="$2" -v key="$3" '
            $1 == "release" { inside = $2 == level; found = found || inside; next }
            inside && $1 == key { $1 = ""; sub(/^ +/, ""); value = $0 == "-" ? "" : $0; got = 1 }
            END {
                if (!found) { print "android-release: no release of API level " level \
                    " in tests/android/releases: add its block" > "/dev/stderr"; exit 1 }
                if (!got) { print "android-release: release " level " has no " key \
                    > "/dev/stderr"; exit 1 }
                print value
            }' "$table" ;;
    soong-go)
        wanted=$("$0" get "$("$0" level "$2")" soong_go)
        have=$(go version | sed -n 's/^go version go\([0-9][0-9.]*\).*/\1/p')
        [ "$(printf '%s\n%s\n' "$wanted" "$have" | sort -V | head -n 1)" = "$wanted" ] || {
            echo "the release's Soong needs Go $wanted, this machine's is $have"
            exit 1
        } ;;
    *)
        echo "usage: android-release.sh level ROOT | get LEVEL KEY | soong-go ROOT" >&2
        exit 2 ;;
esac
