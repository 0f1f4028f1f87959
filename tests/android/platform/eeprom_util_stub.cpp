// SPDX-License-Identifier: Apache-2.0
// The link-time stub of the camera stack's utility library, defined against its header.
#include "eeprom_util.h"

extern "C" {
void eeprom_autofocus_calibration(void*) {}
void eeprom_whitebalance_calibration(void*) {}
void eeprom_lensshading_calibration(void*) {}
}
