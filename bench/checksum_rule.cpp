// SPDX-License-Identifier: Apache-2.0
// The checksum rule of the OTP format, compiled here with the plug-in's options, so its cost is
// the plug-in's without the checksum step's log calls.
#include "checksum_rule.h"

#include "otp_rules.h"

bool dualcam_checksum_ok(const uint8_t* image) {
    return otp_block_checksum_ok(image, OTP_BLOCK_DUALCAM);
}
