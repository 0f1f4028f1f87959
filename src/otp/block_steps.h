// SPDX-License-Identifier: Apache-2.0
// The block steps of the calibration pass, in the order the pass runs them. The lens-shading
// step is exported and declared with the plug-in's interface.
#pragma once

#include "eeprom_ctrl.h"

void vorna_s5k2l9_kelmor_eeprom_get_module_info(eeprom_ctrl* ctrl);
void vorna_s5k2l9_kelmor_eeprom_format_wbdata(eeprom_ctrl* ctrl);
void vorna_s5k2l9_kelmor_eeprom_format_afdata(eeprom_ctrl* ctrl);
void vorna_s5k2l9_kelmor_eeprom_format_pdafgain(eeprom_ctrl* ctrl);
void vorna_s5k2l9_kelmor_eeprom_format_arcsoft(eeprom_ctrl* ctrl);
