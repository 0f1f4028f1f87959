// SPDX-License-Identifier: Apache-2.0
// Host stand-in for the camera stack's utility library, libmmcamera_eeprom_util.so: its three
// calibration operations report, under the log tag "eeprom_util", what they would apply from the
// control block they are given.
#include "eeprom_util.h"

#include <android/log.h>

#include "eeprom_ctrl.h"

// Three entry points share one pattern: each views the untyped pointer as a control block, checks
// its own availability word, and logs either that there is nothing to apply or the values it
// finds. They only read the block and keep no state, so they can run in any order once the block
// is filled.
#define UTIL_EXPORT __attribute__((visibility("default")))
#define UTIL_LOG(fmt, ...) \
    __android_log_print(ANDROID_LOG_INFO, "eeprom_util", "%s: " fmt, __func__, ##__VA_ARGS__)

extern "C" {

UTIL_EXPORT void eeprom_autofocus_calibration(void* data) {
    const eeprom_ctrl* ctrl = static_cast<const eeprom_ctrl*>(data);
    // A null block gives the same message as a cleared flag, so the log alone does not tell them
    // apart.
    if (ctrl == nullptr || !ctrl->calibration_items.is_afc) {
        UTIL_LOG("nothing to apply (is_afc 0)\n");
        return;
    }
    UTIL_LOG("would apply macro_dac %d, infinity_dac %d, starting_dac %d\n", ctrl->macro_dac,
             ctrl->infinity_dac, ctrl->starting_dac);
}

UTIL_EXPORT void eeprom_whitebalance_calibration(void* data) {
    const eeprom_ctrl* ctrl = static_cast<const eeprom_ctrl*>(data);
    if (ctrl == nullptr || !ctrl->calibration_items.is_wbc) {
        UTIL_LOG("nothing to apply (is_wbc 0)\n");
        return;
    }
    UTIL_LOG("would apply r_over_g %f, b_over_g %f, gr_over_gb %f\n",
             static_cast<double>(ctrl->r_over_g[0]), static_cast<double>(ctrl->b_over_g[0]),
             static_cast<double>(ctrl->gr_over_gb));
}

UTIL_EXPORT void eeprom_lensshading_calibration(void* data) {
    const eeprom_ctrl* ctrl = static_cast<const eeprom_ctrl*>(data);
    if (ctrl == nullptr || !ctrl->calibration_items.is_lsc) {
        UTIL_LOG("nothing to apply (is_lsc 0)\n");
        return;
    }
    // Only the first table is sampled; the count logged is the constant, not a tally of filled
    // tables.
    const mesh_table& table = ctrl->lsc_tables[0];
    // 221 / 2 is 110, which in a 17-column mesh is row 6, column 8: the exact middle of 17 x 13.
    const int centre = EEPROM_LSC_MESH_ENTRIES / 2;
    UTIL_LOG("would apply %d tables of %d entries, centre gains R %.1f Gr %.1f Gb %.1f B %.1f\n",
             EEPROM_LSC_TABLE_COUNT, table.table_size, static_cast<double>(table.r_gain[centre]),
             static_cast<double>(table.gr_gain[centre]), static_cast<double>(table.gb_gain[centre]),
             static_cast<double>(table.b_gain[centre]));
}
}
