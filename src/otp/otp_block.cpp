#include "otp_block.h"

#include "calibration_state.h"
#include "sensor_log.h"

bool otp_block_fits(const eeprom_ctrl* ctrl, otp_block_id block) {
    return ctrl->otp_num_bytes > 0 &&
           otp_block_end(otp_blocks[block]) < static_cast<uint32_t>(ctrl->otp_num_bytes);
}

static bool fail(const otp_step& step) {
    if (step.availability != nullptr) *step.availability = 0;
    otp_error_mask |= otp_blocks[step.block].error_bit;
    return false;
}

bool otp_block_is_valid(const eeprom_ctrl* ctrl, const otp_step& step) {
    const otp_block_layout& block = otp_blocks[step.block];
    // A block that the camera stack did not deliver in full is never read.
    if (!otp_block_fits(ctrl, step.block)) {
        SENSOR_LOG_AS(step.name, "block does not fit in %d OTP bytes\n", ctrl->otp_num_bytes);
        return fail(step);
    }
    const uint8_t* image = ctrl->otp_buffer;
    if (image[block.flag] != 1) {
        SENSOR_LOG_AS(step.name, "%s", step.empty_message);
        return fail(step);
    }
    if (vorna_s5k2l9_checksum(image, block.first, block.last,
                              static_cast<int32_t>(block.checksum)) == 0) {
        SENSOR_LOG_AS(step.name, "%s", step.invalid_message);
        return fail(step);
    }
    if (step.availability != nullptr) *step.availability = 1;
    return true;
}
