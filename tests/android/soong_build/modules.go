// SPDX-License-Identifier: Apache-2.0

// Soong's soong_build, built with the module types a C/C++ vendor tree uses; main.go and the
// rest of the package are Soong's own cmd/soong_build, linked in beside this file.
package main

import (
	_ "android/soong/cc"
	_ "android/soong/cc/config"
	_ "android/soong/etc"
	_ "android/soong/genrule"
	_ "android/soong/phony"
)
