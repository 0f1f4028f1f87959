// SPDX-License-Identifier: Apache-2.0
// The calibration pass: input checks, the six block steps in their fixed order, and the status
// published as system properties.
#include "eeprom_lib.h"

#include <cutils/properties.h>
#include <stdio.h>

#include "block_steps.h"
#include "calibration_state.h"
#include "otp_status.h"
#include "sensor_log.h"

#define SENSOR_FUNCTION "vorna_s5k2l9_kelmor_eeprom_format_calibration_data"

uint8_t have_wbc;
uint8_t have_afc;
uint8_t have_lsc;
uint32_t otp_error_mask;

static void publish_status() {
    property_set(OTP_VENDOR_PROPERTY, OTP_VENDOR_NAME);
    if (otp_error_mask == 0) {
        property_set(OTP_STATUS_PROPERTY, OTP_STATUS_OK);
        return;
    }
    char value[PROPERTY_VALUE_MAX] = {};
    (void)snprintf(value, sizeof(value), "%d", static_cast<int>(otp_error_mask));
    property_set(OTP_STATUS_PROPERTY, OTP_STATUS_FAIL);
    property_set(OTP_STATUS_VALUE_PROPERTY, value);
    SENSOR_LOG_AS(SENSOR_FUNCTION, "failed. OTP ERROR. 0x%x\n", otp_error_mask);
}

void vorna_s5k2l9_kelmor_eeprom_format_calibration_data(eeprom_ctrl* ctrl) {
    SENSOR_LOG("vorna_s5k2l9_kelmor_eeprom_format_calibration_data\n");
    SENSOR_LOG("Enter\n");
    if (ctrl == nullptr) {
        SENSOR_LOG("failed NULL pointer detected ctrl\n");
        return;
    }
    SENSOR_LOG("Total bytes in OTP buffer: %d\n", ctrl->otp_num_bytes);
    // A negative count is no more an image than a zero one.
    if (ctrl->otp_buffer == nullptr || ctrl->otp_num_bytes <= 0) {
        SENSOR_LOG("failed: Buff pointer %p buffer size %d\n",
                   static_cast<const void*>(ctrl->otp_buffer), ctrl->otp_num_bytes);
        return;
    }

    // Every step runs, whatever the earlier ones found. Lens shading is called through its
    // exported name, so a definition ahead of this library in the lookup order takes its place.
    vorna_s5k2l9_kelmor_eeprom_get_module_info(ctrl);
    vorna_s5k2l9_kelmor_eeprom_format_wbdata(ctrl);
    vorna_s5k2l9_kelmor_eeprom_format_lensshading(ctrl);
    vorna_s5k2l9_kelmor_eeprom_format_afdata(ctrl);
    vorna_s5k2l9_kelmor_eeprom_format_pdafgain(ctrl);
    vorna_s5k2l9_kelmor_eeprom_format_arcsoft(ctrl);

    publish_status();
}
