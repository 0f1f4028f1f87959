// SPDX-License-Identifier: Apache-2.0
// The entry point and the static module descriptor the camera stack reads.
#include "eeprom_lib.h"
#include "eeprom_util.h"
#include "otp_image_map.h"
#include "sensor_log.h"

// The module's one power step, for power-up and power-down alike.
static constexpr power_step module_power_step = {
    .step_type = EEPROM_POWER_STEP_TYPE,
    .step_value = EEPROM_POWER_STEP_VALUE,
    .step_config = EEPROM_POWER_STEP_CONFIG,
    .step_delay = EEPROM_POWER_STEP_DELAY,
};

// Complete from load time: only the dynamic loader touches it, to fill in the operations. Every
// slot, step and map not named here is zero.
static eeprom_lib_descriptor descriptor = {
    .operations =
        {
            .get_calibration_items = vorna_s5k2l9_kelmor_eeprom_get_calibration_items,
            .format_calibration_data = vorna_s5k2l9_kelmor_eeprom_format_calibration_data,
            .autofocus_calibration = eeprom_autofocus_calibration,
            .whitebalance_calibration = eeprom_whitebalance_calibration,
            .lensshading_calibration = eeprom_lensshading_calibration,
            .unused = {nullptr, nullptr, nullptr},
        },
    .power_up = {module_power_step},
    .power_up_count = 1,
    .power_down = {module_power_step},
    .power_down_count = 1,
    .i2c_mode = EEPROM_I2C_MODE,
    // One read of the whole OTP image from its first byte.
    .read_maps = {{
        .slave_address = EEPROM_SLAVE_ADDRESS,
        .steps = {{
            .address = 0,
            .address_type = EEPROM_ADDRESS_TYPE,
            .data = OTP_IMAGE_SIZE,
            .data_type = EEPROM_DATA_TYPE,
            .operation = EEPROM_READ_OPERATION,
            .step_delay = EEPROM_READ_STEP_DELAY,
        }},
        .step_count = 1,
    }},
    .read_map_count = 1,
};

void* vorna_s5k2l9_kelmor_eeprom_open_lib(void) {
    SENSOR_LOG("orna_s5k2l9_kelmor_eeprom_open_lib\n");
    return &descriptor;
}
