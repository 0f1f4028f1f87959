// SPDX-License-Identifier: Apache-2.0

// Prints the modules Soong's C/C++ rules depend on by themselves (the C library, the CRT objects,
// the C++ runtime, the compiler runtimes), as Soong's own tests define them; with -types, the
// module types this Soong's C/C++ packages register, one a line.
package main

import (
	"flag"
	"fmt"
	"sort"

	"android/soong/android"
	"android/soong/cc"
)

func main() {
	types := flag.Bool("types", false, "print the registered module types")
	flag.Parse()
	if !*types {
		fmt.Print(cc.GatherRequiredDepsForTest(android.Android))
		return
	}
	var names []string
	for name := range android.ModuleTypeFactories() {
		names = append(names, name)
	}
	sort.Strings(names)
	for _, name := range names {
		fmt.Println(name)
	}
}
