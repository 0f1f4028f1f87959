// SPDX-License-Identifier: Apache-2.0
// The calibration operations of the camera stack's utility library, libmmcamera_eeprom_util.so.
// The descriptor carries their addresses; this plug-in never calls them. The host stand-in of the
// library implements them against this header.
#pragma once

extern "C" {
void eeprom_autofocus_calibration(void* ctrl);
void eeprom_whitebalance_calibration(void* ctrl);
void eeprom_lensshading_calibration(void* ctrl);
}
