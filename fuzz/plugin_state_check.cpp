// SPDX-License-Identifier: Apache-2.0
// Both declarations of the library-wide state in one translation unit: a type that differs
// between them is a conflicting declaration, so the harness's copy cannot drift.
#include "calibration_state.h"
#include "plugin_state.h"
