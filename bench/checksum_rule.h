// SPDX-License-Identifier: Apache-2.0
// The dual-camera block's checksum test, out of line so the compiler cannot fold it away.
#pragma once

#include <stdint.h>

bool dualcam_checksum_ok(const uint8_t* image);
