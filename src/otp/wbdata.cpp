// SPDX-License-Identifier: Apache-2.0
// The AWB block: module and golden colour ratios, the 15 % golden limit, and the white-balance
// fields of the control block.
#include "block_steps.h"
#include "calibration_state.h"
#include "otp_block.h"
#include "otp_codec.h"
#include "otp_rules.h"
#include "sensor_log.h"

// Turns six raw 16-bit values of the AWB block into float ratios, logs each one, and fills the
// white-balance fields of ctrl. The block check comes first, and an early return there leaves
// these fields as they were. The golden ratios serve only the log and the limit test; what reaches
// ctrl is the module's own r/g, b/g and gr/gb.
#define SENSOR_FUNCTION "vorna_s5k2l9_kelmor_eeprom_format_wbdata"

static float awb_ratio(const uint8_t* image, otp_field_id field) {
    return otp_awb_ratio(otp_read_u16(image, otp_fields[field].offset));
}

void vorna_s5k2l9_kelmor_eeprom_format_wbdata(eeprom_ctrl* ctrl) {
    static const otp_step step = {SENSOR_FUNCTION, OTP_BLOCK_AWB, &have_wbc, "AWB : empty\n",
                                  "s5k2l9_failed: awb data invalid data\n"};
    SENSOR_LOG("Enter\n");
    if (!otp_block_is_valid(ctrl, step)) return;

    const uint8_t* image = ctrl->otp_buffer;
    const float rg = awb_ratio(image, OTP_FIELD_AWB_RG);
    SENSOR_LOG("AWB : r/g = %f\n", static_cast<double>(rg));
    const float bg = awb_ratio(image, OTP_FIELD_AWB_BG);
    SENSOR_LOG("AWB : b/g = %f\n", static_cast<double>(bg));
    const float grgb = awb_ratio(image, OTP_FIELD_AWB_GRGB);
    SENSOR_LOG("AWB : gr/gb = %f\n", static_cast<double>(grgb));
    const float golden_rg = awb_ratio(image, OTP_FIELD_GOLDEN_RG);
    SENSOR_LOG("AWB : golden r/g = %f\n", static_cast<double>(golden_rg));
    const float golden_bg = awb_ratio(image, OTP_FIELD_GOLDEN_BG);
    SENSOR_LOG("AWB : golden b/g = %f\n", static_cast<double>(golden_bg));
    const float golden_grgb = awb_ratio(image, OTP_FIELD_GOLDEN_GRGB);
    SENSOR_LOG("AWB : golden gr/gb = %f\n", static_cast<double>(golden_grgb));

    // Out of limit is reported, yet the module's own ratios are still the best calibration.
    const bool in_limit = otp_awb_in_limit(rg, golden_rg, bg, golden_bg);
    // The early return has taken every other verdict, so only the limit flag varies here. The OR
    // keeps bits already set in the shared mask.
    otp_error_mask |= otp_block_error_bits(OTP_BLOCK_AWB, OTP_VERDICT_VALID, !in_limit);
    if (!in_limit) SENSOR_LOG("AWB otp is out of  Limit\n");
    // The block holds one r/g and one b/g, so every entry gets the same pair.
    for (int i = 0; i < EEPROM_WB_RATIO_ENTRIES; ++i) {
        ctrl->r_over_g[i] = rg;
        ctrl->b_over_g[i] = bg;
    }
    // Stored inverted, unlike the logged value: a gr/gb of 1.25 is stored as 0.8.
    ctrl->gr_over_gb = 1.0f / grgb;
    SENSOR_LOG("Exit\n");
}
