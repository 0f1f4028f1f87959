// SPDX-License-Identifier: Apache-2.0

// Prints the modules Soong's C/C++ rules depend on by themselves (the C library, the CRT objects,
// the C++ runtime, the compiler runtimes), as Soong's own tests define them.
package main

import (
	"fmt"

	"android/soong/android"
	"android/soong/cc"
)

func main() {
	fmt.Print(cc.GatherRequiredDepsForTest(android.Android))
}
