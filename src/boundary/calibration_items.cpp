// SPDX-License-Identifier: Apache-2.0
// The calibration-items report: which calibrations the last pass found available.
#include "eeprom_lib.h"

#include "calibration_state.h"
#include "sensor_log.h"

// Copies the shared availability flags into the caller's control block and logs them, without
// examining the OTP image itself. The result is therefore only as current as those flags. A null
// block is logged and nothing is written.
#define SENSOR_FUNCTION "vorna_s5k2l9_kelmor_eeprom_get_calibration_items"

void vorna_s5k2l9_kelmor_eeprom_get_calibration_items(eeprom_ctrl* ctrl) {
    if (ctrl == nullptr) {
        SENSOR_LOG("failed NULL pointer detected ctrl\n");
        return;
    }
    eeprom_calibration_items& items = ctrl->calibration_items;
    items.is_wbc = have_wbc;
    items.is_afc = have_afc;
    items.is_lsc = have_lsc;
    items.is_dpc = 0;
    items.is_insensor = 0;
    items.is_ois = 0;
    SENSOR_LOG("is_wbc:%d,is_afc:%d,is_lsc:%d,is_dpc:%d,is_insensor:%d,  is_ois:%d\n", have_wbc,
               have_afc, have_lsc, 0, 0, 0);
}
