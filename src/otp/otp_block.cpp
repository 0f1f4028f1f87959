// SPDX-License-Identifier: Apache-2.0
#include "otp_block.h"

#include "calibration_state.h"
#include "otp_rules.h"
#include "sensor_log.h"

bool otp_block_fits(const eeprom_ctrl* ctrl, otp_block_id block) {
    return otp_block_fits_count(block, ctrl->otp_num_bytes);
}

static bool fail(const otp_step& step, otp_block_verdict verdict) {
    if (step.availability != nullptr) *step.availability = 0;
    otp_error_mask |= otp_block_error_bits(step.block, verdict, false);
    return false;
}

// The checksum test of the verdict, made by the checksum step with its log lines.
static bool logged_checksum_ok(const uint8_t* image, otp_block_id id) {
    const otp_block_layout& block = otp_blocks[id];
    return vorna_s5k2l9_checksum(image, block.first, block.last,
                                 static_cast<int32_t>(block.checksum)) != 0;
}

bool otp_block_is_valid(const eeprom_ctrl* ctrl, const otp_step& step) {
    // A block that the camera stack did not deliver in full is never read.
    const otp_block_verdict verdict =
            otp_judge_block(ctrl->otp_buffer, ctrl->otp_num_bytes, step.block, logged_checksum_ok);
    switch (verdict) {
        case OTP_VERDICT_NOT_DELIVERED:
            SENSOR_LOG_FOR(step.name, "block does not fit in %d OTP bytes\n", ctrl->otp_num_bytes);
            return fail(step, verdict);
        case OTP_VERDICT_EMPTY:
            SENSOR_LOG_FOR(step.name, "%s", step.empty_message);
            return fail(step, verdict);
        case OTP_VERDICT_INVALID:
            SENSOR_LOG_FOR(step.name, "%s", step.invalid_message);
            return fail(step, verdict);
        case OTP_VERDICT_VALID:
            break;
    }
    if (step.availability != nullptr) *step.availability = 1;
    return true;
}
