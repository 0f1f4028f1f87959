// SPDX-License-Identifier: Apache-2.0
// Validation of one OTP block on behalf of its step: fit, flag byte, then checksum.
#pragma once

#include <stdint.h>

#include "eeprom_ctrl.h"
#include "otp_image_map.h"

struct otp_step {
    const char* name;  // the step's name, shown in its log lines
    otp_block_id block;
    uint8_t* availability;        // the step's have_* flag, or null
    const char* empty_message;    // logged when the flag byte is not 1
    const char* invalid_message;  // logged when the checksum does not match
};

// Whether the whole block, flag byte through checksum, lies inside the delivered bytes.
bool otp_block_fits(const eeprom_ctrl* ctrl, otp_block_id block);

// True for a valid block, after setting the step's availability flag. Otherwise clears the flag,
// raises the block's error bit and logs why; the block's fields must then stay untouched.
bool otp_block_is_valid(const eeprom_ctrl* ctrl, const otp_step& step);

int vorna_s5k2l9_checksum(const uint8_t* image, uint32_t first, uint32_t last, int32_t pos);
