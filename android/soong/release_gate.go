// SPDX-License-Identifier: Apache-2.0

// Package releasegate gives the project's libFuzzer target a module type of its own,
// vorna_s5k2l9_kelmor_cc_fuzz, that every release reads: Soong's own cc_fuzz where Soong has one
// (Android 11 on), and a defaults module, which builds nothing, where it has not (Android 10).
//
// The type is not cc_fuzz itself, so that the package lives beside another plug-in of the tree
// that registers cc_fuzz (a vendor tree's own fuzz support on Android 10): two registrations of a
// name stop Soong, and that plug-in's cc_fuzz has its own properties, not the project's.
package releasegate

import (
	"reflect"
	"runtime"
	"strings"

	"android/soong/android"
	"android/soong/cc"
)

// The properties of a libFuzzer target that a defaults module does not have.
type fuzzProperties struct {
	Corpus     []string
	Dictionary *string
}

func init() {
	android.RegisterModuleType("vorna_s5k2l9_kelmor_cc_fuzz", fuzzFactory)
}

// fuzzFactory decides when a module is made, after every package's init has registered its module
// types, so the order in which Go runs the plug-ins' inits does not matter.
func fuzzFactory() android.Module {
	if factory, ok := android.ModuleTypeFactories()["cc_fuzz"]; ok && soongsOwn(factory) {
		return factory()
	}
	return cc.DefaultsFactory(&fuzzProperties{})
}

// soongsOwn tells a factory of Soong's C/C++ package from another plug-in's registered under the
// same name, by the package its function belongs to.
func soongsOwn(factory android.ModuleFactory) bool {
	function := runtime.FuncForPC(reflect.ValueOf(factory).Pointer())
	return function != nil && strings.HasPrefix(function.Name(), "android/soong/cc.")
}
