#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The OTA that keeps the vendor image: the vendor policy of each platform tree of
# $ANDROID_PLATFORM_TREES whose level is $ANDROID_OTA_VENDOR_LEVEL (default 30: an Android 11
# vendor image) loaded with each newer tree's platform through its compat mapping
# (scripts/android-sepolicy.sh with ANDROID_OTA_PLATFORM). Each tree's own check runs first
# (scripts/android-platform.sh), whose platform CIL this one reads.
set -eu
cd "$(dirname "$0")/.."
[ -n "${ANDROID_PLATFORM_TREES:-}" ] || exit 0
vendor_level=${ANDROID_OTA_VENDOR_LEVEL:-30}
vendors="" platforms=""
IFS=:
for root in $ANDROID_PLATFORM_TREES; do
    unset IFS
    level=$(scripts/android-release.sh level "$root")
    if [ "$level" -eq "$vendor_level" ]; then
        vendors="$vendors $root"
    elif [ "$level" -gt "$vendor_level" ]; then
        platforms="$platforms $root"
    fi
done
unset IFS
if [ -z "$vendors" ] || [ -z "$platforms" ]; then
    echo "android-ota: no tree of level $vendor_level and a newer one among the platform trees:" \
        "no OTA that keeps the vendor image checked"
    exit 0
fi
# The pairs side by side, each printed whole when it ends.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=""
count=0
for vendor in $vendors; do
    for platform in $platforms; do
        count=$((count + 1))
        ANDROID_OTA_PLATFORM=$platform scripts/android-sepolicy.sh "$vendor" >"$logs/$count" 2>&1 &
        pids="$pids $!"
    done
done
status=0
count=0
for pid in $pids; do
    count=$((count + 1))
    wait "$pid" || status=1
    grep -v '^    ' "$logs/$count"
done
exit "$status"
