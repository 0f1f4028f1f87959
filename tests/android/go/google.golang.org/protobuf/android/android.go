// SPDX-License-Identifier: Apache-2.0

// Package android stands in for AOSP's addition to the protobuf module, which Debian's lacks:
// soong_build of Android 13 on calls DisableRand so that the text form of its sandbox manifests
// is the same from run to run. Without it the form may vary by whitespace, which no rule the
// check reads depends on.
package android

// DisableRand is AOSP's switch of the protobuf module's deliberate output variation.
func DisableRand() {}
