// The entry point and the static module descriptor the camera stack reads.
#include "eeprom_lib.h"
#include "eeprom_util.h"
#include "otp_image_map.h"
#include "sensor_log.h"

#define OTP_EEPROM_SLAVE_ADDRESS 0xA0

// Complete from load time: only the dynamic loader touches it, to fill in the operations.
static eeprom_lib_descriptor descriptor = {
    {
        vorna_s5k2l9_kelmor_eeprom_get_calibration_items,
        vorna_s5k2l9_kelmor_eeprom_format_calibration_data,
        eeprom_autofocus_calibration,
        eeprom_whitebalance_calibration,
        eeprom_lensshading_calibration,
        {nullptr, nullptr, nullptr},
    },
    // power_up: type 2, value 1, config 0, delay 1
    {{2, 1, 0, 1}},
    1,
    // power_down: the same step
    {{2, 1, 0, 1}},
    1,
    // i2c_mode
    3,
    // read_maps[0]: the whole OTP image from address 0
    {{OTP_EEPROM_SLAVE_ADDRESS,
      // address, address_type, data, data_type, operation, step_delay
      {{0, 2, OTP_IMAGE_SIZE, 1, 2, 1}},
      1}},
    1,
};

void* vorna_s5k2l9_kelmor_eeprom_open_lib(void) {
    SENSOR_LOG("orna_s5k2l9_kelmor_eeprom_open_lib\n");
    return &descriptor;
}
