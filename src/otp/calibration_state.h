// SPDX-License-Identifier: Apache-2.0
// The library-wide calibration state, zero at load and kept until unload. The availability flags
// describe the last pass that got past its input checks; the error mask collects every failure
// since load and is never cleared.
#pragma once

#include <stdint.h>

extern uint8_t have_wbc;
extern uint8_t have_afc;
extern uint8_t have_lsc;
extern uint32_t otp_error_mask;
