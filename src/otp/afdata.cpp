// SPDX-License-Identifier: Apache-2.0
// The AF block: macro, infinity and starting DAC positions with the range test and clamps.
#include "block_steps.h"
#include "calibration_state.h"
#include "otp_block.h"
#include "otp_codec.h"
#include "otp_rules.h"
#include "sensor_log.h"

#define SENSOR_FUNCTION "vorna_s5k2l9_kelmor_eeprom_format_afdata"

// Accepting or rejecting the block sets have_afc to 1 or 0 inside otp_block_is_valid. A bad range
// found later leaves it at 1 and can only add to otp_error_mask. After a rejection the three DAC
// fields keep whatever they held before.
void vorna_s5k2l9_kelmor_eeprom_format_afdata(eeprom_ctrl* ctrl) {
    static const otp_step step = {SENSOR_FUNCTION, OTP_BLOCK_AF, &have_afc, "AF : empty\n",
                                  "s5k2l9_failed: af data invalid data\n"};
    SENSOR_LOG("Enter\n");
    if (!otp_block_is_valid(ctrl, step)) return;

    const uint8_t* image = ctrl->otp_buffer;
    // Both positions are signed, and macro must lie above infinity. A distance of 5114 scales to
    // about 1022.8 and passes, while 5115 reaches 1023 and counts as bad.
    const int16_t macro = otp_read_s16(image, otp_fields[OTP_FIELD_AF_MACRO].offset);
    const int16_t infinity = otp_read_s16(image, otp_fields[OTP_FIELD_AF_INFINITY].offset);
    const int16_t start = otp_read_s16(image, otp_fields[OTP_FIELD_AF_START].offset);
    ctrl->macro_dac = macro;
    ctrl->infinity_dac = infinity;
    // Overwritten below by the clamped infinity, so the stored start position survives only in the
    // log line.
    ctrl->starting_dac = start;
    SENSOR_LOG("AF OTP macro=%d, infinity=%d, start_dac=%d\n", macro, infinity, start);

    // A bad range is reported but the positions are still applied.
    otp_error_mask |= otp_block_error_bits(OTP_BLOCK_AF, OTP_VERDICT_VALID,
                                           otp_af_range_is_bad(macro, infinity));

    // Works from the raw pair, so the range test above and the clamps see the same input.
    const otp_af_dacs dacs = otp_af_clamped_dacs(macro, infinity);
    ctrl->infinity_dac = dacs.infinity;
    ctrl->macro_dac = dacs.macro;
    ctrl->starting_dac = ctrl->infinity_dac;
    SENSOR_LOG("AF with margin : macro %d infinity %d, infinity_dac==>starting_dac\n",
               ctrl->macro_dac, ctrl->infinity_dac);
    SENSOR_LOG("Exit\n");
}
