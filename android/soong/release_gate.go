// SPDX-License-Identifier: Apache-2.0

// Package releasegate lets a release whose Soong has no libFuzzer targets read the project's
// Android.bp unchanged: there, cc_fuzz modules are defaults modules, which build nothing. Where
// Soong has cc_fuzz (Android 11 on), this package does nothing.
package releasegate

import (
	"android/soong/android"
	// Registers cc_fuzz, where the release has it, before this package's init runs.
	_ "android/soong/cc"
)

// The properties of a libFuzzer target that a defaults module does not have.
type fuzzProperties struct {
	Corpus     []string
	Dictionary *string
}

func init() {
	factories := android.ModuleTypeFactories()
	if _, ok := factories["cc_fuzz"]; ok {
		return
	}
	defaults := factories["cc_defaults"]
	android.RegisterModuleType("cc_fuzz", func() android.Module {
		module := defaults()
		module.AddProperties(&fuzzProperties{})
		return module
	})
}
