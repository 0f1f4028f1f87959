// SPDX-License-Identifier: Apache-2.0

// Package vendorfuzz stands in for a vendor tree's own fuzz support: a Soong plug-in that
// registers cc_fuzz where Soong has none (Android 10), a binary with the vendor's own properties
// (a corpus, no dictionary), and leaves cc_fuzz to Soong where Soong has it, as such a plug-in
// must for the tree to build at all on a later release.
package vendorfuzz

import (
	"android/soong/android"
	"android/soong/cc"
)

type fuzzProperties struct {
	Corpus []string
}

func init() {
	if _, ok := android.ModuleTypeFactories()["cc_fuzz"]; !ok {
		android.RegisterModuleType("cc_fuzz", fuzzFactory)
	}
}

func fuzzFactory() android.Module {
	module := cc.BinaryFactory()
	module.AddProperties(&fuzzProperties{})
	return module
}
