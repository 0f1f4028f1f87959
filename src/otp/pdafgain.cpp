// The PDAF block: left and right gain maps and the conversion coefficients, copied as their raw
// 16 bits into the camera stack's PDAF records and dumped to the log.
#include <string.h>

#include "block_steps.h"
#include "otp_block.h"
#include "otp_codec.h"
#include "sensor_log.h"

#define PDAF_MAP_COLUMNS 17
#define PDAF_MAP_ROWS 13
#define PDAF_DCC_COLUMNS 8
#define PDAF_DCC_ROWS 6
#define PDAF_MAP_ENTRIES (PDAF_MAP_COLUMNS * PDAF_MAP_ROWS)
static_assert(PDAF_MAP_ENTRIES <= EEPROM_PDAF_GAIN_ENTRIES, "the gain maps fit their records");
static_assert(PDAF_DCC_COLUMNS * PDAF_DCC_ROWS == EEPROM_PDAF_DCC_COEFFICIENTS, "DCC shape");

// The dump's lines carry the step's name, not the helpers'.
#define PDAF_STEP_NAME "vorna_s5k2l9_kelmor_eeprom_format_pdafgain"

static void dump_gain_map(const uint16_t* gain) {
    for (size_t row = 0; row < PDAF_MAP_ROWS; ++row) {
        const uint16_t* g = gain + PDAF_MAP_COLUMNS * row;
        SENSOR_LOG_SHORT_AS(PDAF_STEP_NAME,
                            "%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d\n",
                            g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10],
                            g[11], g[12], g[13], g[14], g[15], g[16]);
    }
}

static void dump(const eeprom_ctrl* ctrl) {
    const pdaf_gain_map& gain = ctrl->pdaf_gain;
    const pdaf_dcc_data& dcc = ctrl->pdaf_dcc;
    SENSOR_LOG_SHORT_AS(PDAF_STEP_NAME, "-------------PDAF GAIN DUMP------------\n");
    SENSOR_LOG_SHORT_AS(PDAF_STEP_NAME,
                        "s5k2l9_VersionNum: %d, OffsetX %d, OffsetY %d, RatioX %d, RatioY %d,"
                        "MapWidth %d, MapHeight %d\n",
                        gain.version, gain.offset_x, gain.offset_y, gain.ratio_x, gain.ratio_y,
                        gain.map_width, gain.map_height);
    SENSOR_LOG_SHORT_AS(PDAF_STEP_NAME, "-----------Left_GainMap----------------\n");
    dump_gain_map(gain.left_gain);
    SENSOR_LOG_SHORT_AS(PDAF_STEP_NAME, "-----------Right_GainMap----------------\n");
    dump_gain_map(gain.right_gain);
    SENSOR_LOG_SHORT_AS(PDAF_STEP_NAME, "-----------PDCCC----------------\n");
    SENSOR_LOG_AS(PDAF_STEP_NAME, "Q Format=%d, Width=%d,height=%d\n", dcc.q_format, dcc.width,
                  dcc.height);
    for (size_t row = 0; row < PDAF_DCC_ROWS; ++row) {
        const int16_t* c = dcc.coefficients + PDAF_DCC_COLUMNS * row;
        SENSOR_LOG_SHORT_AS(PDAF_STEP_NAME, "%d, %d, %d, %d, %d, %d, %d, %d,\n", c[0], c[1], c[2],
                            c[3], c[4], c[5], c[6], c[7]);
    }
}

static void copy_u16(const uint8_t* image, otp_field_id field, uint16_t* out) {
    const otp_field_layout& layout = otp_fields[field];
    for (uint32_t i = 0; i < layout.count; ++i) out[i] = otp_read_u16(image, layout.offset + 2 * i);
}

void vorna_s5k2l9_kelmor_eeprom_format_pdafgain(eeprom_ctrl* ctrl) {
    static const otp_step step = {__func__, OTP_BLOCK_PDAF, nullptr, "pdaf : empty\n",
                                  "s5k2l9_failed: pdaf data invalid data\n"};
    SENSOR_LOG_SHORT("Enter\n");
    if (otp_block_fits(ctrl, OTP_BLOCK_PDAF)) {
        SENSOR_LOG("xnnn => flag=0x%x\n", ctrl->otp_buffer[otp_blocks[OTP_BLOCK_PDAF].flag]);
    }
    if (!otp_block_is_valid(ctrl, step)) return;

    const uint8_t* image = ctrl->otp_buffer;
    pdaf_gain_map& gain = ctrl->pdaf_gain;
    memset(gain.left_gain, 0, sizeof(gain.left_gain));
    memset(gain.right_gain, 0, sizeof(gain.right_gain));
    copy_u16(image, OTP_FIELD_PD_VERSION, &gain.version);
    copy_u16(image, OTP_FIELD_PD_MAP_WIDTH, &gain.map_width);
    copy_u16(image, OTP_FIELD_PD_MAP_HEIGHT, &gain.map_height);
    static_assert(otp_fields[OTP_FIELD_PD_LEFT_GAIN].count == PDAF_MAP_ENTRIES, "left map size");
    static_assert(otp_fields[OTP_FIELD_PD_RIGHT_GAIN].count == PDAF_MAP_ENTRIES, "right map size");
    copy_u16(image, OTP_FIELD_PD_LEFT_GAIN, gain.left_gain);
    copy_u16(image, OTP_FIELD_PD_RIGHT_GAIN, gain.right_gain);

    pdaf_dcc_data& dcc = ctrl->pdaf_dcc;
    copy_u16(image, OTP_FIELD_PD_Q_FORMAT, &dcc.q_format);
    copy_u16(image, OTP_FIELD_PD_DCC_WIDTH, &dcc.width);
    copy_u16(image, OTP_FIELD_PD_DCC_HEIGHT, &dcc.height);
    const otp_field_layout& coefficients = otp_fields[OTP_FIELD_PD_DCC];
    static_assert(coefficients.count == EEPROM_PDAF_DCC_COEFFICIENTS, "DCC coefficient count");
    for (uint32_t i = 0; i < coefficients.count; ++i) {
        dcc.coefficients[i] = otp_read_s16(image, coefficients.offset + 2 * i);
    }

    dump(ctrl);
    SENSOR_LOG_SHORT("Exit\n");
}
