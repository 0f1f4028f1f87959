// SPDX-License-Identifier: Apache-2.0
// The plug-in's library-wide state, which the harness sets before each input and checks after:
// the availability flags and the error mask of the plug-in's sources linked in. The harness does
// not see the plug-in's own headers; plugin_state_check.cpp, built with the plug-in's sources,
// makes these declarations fail to compile when they stop matching the plug-in's.
#pragma once

#include <stdint.h>

extern uint8_t have_wbc;
extern uint8_t have_afc;
extern uint8_t have_lsc;
extern uint32_t otp_error_mask;
