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

// Zero-initialised storage, which takes no room in the library's file: only its non-zero fields
// are written, once, by the constructor below. Every slot, step and map not named there is zero.
static eeprom_lib_descriptor descriptor;

// Run by the dynamic loader when it loads the library, before dlopen returns: the descriptor is
// complete before any call into the library, open_lib included, and no call writes it. (Filling
// it in the first open_lib would cost a test on every call and leave a half-built record to a
// second caller.)
__attribute__((constructor)) static void fill_descriptor() {
    eeprom_operations& operations = descriptor.operations;
    operations.get_calibration_items = vorna_s5k2l9_kelmor_eeprom_get_calibration_items;
    operations.format_calibration_data = vorna_s5k2l9_kelmor_eeprom_format_calibration_data;
    operations.autofocus_calibration = eeprom_autofocus_calibration;
    operations.whitebalance_calibration = eeprom_whitebalance_calibration;
    operations.lensshading_calibration = eeprom_lensshading_calibration;
    descriptor.power_up[0] = module_power_step;
    descriptor.power_up_count = 1;
    descriptor.power_down[0] = module_power_step;
    descriptor.power_down_count = 1;
    descriptor.i2c_mode = EEPROM_I2C_MODE;
    // One read of the whole OTP image from its first byte.
    read_map& map = descriptor.read_maps[0];
    map.slave_address = EEPROM_SLAVE_ADDRESS;
    map.steps[0] = {
            .address = 0,
            .address_type = EEPROM_ADDRESS_TYPE,
            .data = OTP_IMAGE_SIZE,
            .data_type = EEPROM_DATA_TYPE,
            .operation = EEPROM_READ_OPERATION,
            .step_delay = EEPROM_READ_STEP_DELAY,
    };
    map.step_count = 1;
    descriptor.read_map_count = 1;
}

#define SENSOR_FUNCTION "vorna_s5k2l9_kelmor_eeprom_open_lib"

void* vorna_s5k2l9_kelmor_eeprom_open_lib(void) {
    SENSOR_LOG("orna_s5k2l9_kelmor_eeprom_open_lib\n");
    return &descriptor;
}
