// SPDX-License-Identifier: Apache-2.0
// The module-information block: identifier and date of manufacture, logged only.
#include "block_steps.h"
#include "otp_block.h"
#include "sensor_log.h"

#define SENSOR_FUNCTION "vorna_s5k2l9_kelmor_eeprom_get_module_info"

void vorna_s5k2l9_kelmor_eeprom_get_module_info(eeprom_ctrl* ctrl) {
    // The null availability means no have_* flag follows this block; a rejection shows only in
    // otp_error_mask and the log, and the pass carries on.
    static const otp_step step = {SENSOR_FUNCTION, OTP_BLOCK_MODULE_INFO, nullptr,
                                  "empty module info!\n",
                                  "s5k2l9_failed: module info invalid data\n"};
    SENSOR_LOG("Enter\n");
    if (!otp_block_is_valid(ctrl, step)) return;

    const uint8_t* image = ctrl->otp_buffer;
    SENSOR_LOG("Module ID : 0x%x\n", image[otp_fields[OTP_FIELD_MODULE_ID].offset]);
    // The year byte is printed after a literal 20, and nothing is zero-padded: bytes 21, 3 and 7
    // give 2021/3/7.
    SENSOR_LOG("Y/M/D : 20%d/%d/%d\n", image[otp_fields[OTP_FIELD_MFG_YEAR].offset],
               image[otp_fields[OTP_FIELD_MFG_MONTH].offset],
               image[otp_fields[OTP_FIELD_MFG_DAY].offset]);
    SENSOR_LOG("Exit\n");
}
