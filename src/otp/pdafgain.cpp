// SPDX-License-Identifier: Apache-2.0
// The PDAF block: left and right gain maps and the conversion coefficients, copied as their raw
// 16 bits into the camera stack's PDAF records and dumped to the log.
#include "block_steps.h"

#include <string.h>

#include "log_format.h"
#include "otp_block.h"
#include "otp_codec.h"
#include "sensor_log.h"

// The gain maps are meshes (the map proves it); the coefficients' shape is their field's.
constexpr uint32_t dcc_columns = otp_fields[OTP_FIELD_PD_DCC].columns;
constexpr uint32_t dcc_rows = otp_field_rows(otp_fields[OTP_FIELD_PD_DCC]);
static_assert(OTP_MESH_POINTS <= EEPROM_PDAF_GAIN_ENTRIES, "the gain maps fit their records");
static_assert(dcc_columns * dcc_rows == EEPROM_PDAF_DCC_COEFFICIENTS, "DCC shape");

// The step's name, which the dump's lines carry too.
#define SENSOR_FUNCTION "vorna_s5k2l9_kelmor_eeprom_format_pdafgain"

static void dump(const eeprom_ctrl* ctrl) {
    const pdaf_gain_map& gain = ctrl->pdaf_gain;
    const pdaf_dcc_data& dcc = ctrl->pdaf_dcc;
    SENSOR_LOG_SHORT_AS(SENSOR_FUNCTION, "-------------PDAF GAIN DUMP------------\n");
    SENSOR_LOG_SHORT_AS(SENSOR_FUNCTION,
                        "s5k2l9_VersionNum: %d, OffsetX %d, OffsetY %d, RatioX %d, RatioY %d,"
                        "MapWidth %d, MapHeight %d\n",
                        gain.version, gain.offset_x, gain.offset_y, gain.ratio_x, gain.ratio_y,
                        gain.map_width, gain.map_height);
    SENSOR_LOG_SHORT_AS(SENSOR_FUNCTION, "-----------Left_GainMap----------------\n");
    LOG_ROWS(log_gain_rows, SENSOR_SHORT_PREFIX(SENSOR_FUNCTION), gain.left_gain, OTP_MESH_ROWS);
    SENSOR_LOG_SHORT_AS(SENSOR_FUNCTION, "-----------Right_GainMap----------------\n");
    LOG_ROWS(log_gain_rows, SENSOR_SHORT_PREFIX(SENSOR_FUNCTION), gain.right_gain, OTP_MESH_ROWS);
    SENSOR_LOG_SHORT_AS(SENSOR_FUNCTION, "-----------PDCCC----------------\n");
    SENSOR_LOG_AS(SENSOR_FUNCTION, "Q Format=%d, Width=%d,height=%d\n", dcc.q_format, dcc.width,
                  dcc.height);
    LOG_ROWS(log_coefficient_rows, SENSOR_SHORT_PREFIX(SENSOR_FUNCTION), dcc.coefficients, dcc_rows);
}

void vorna_s5k2l9_kelmor_eeprom_format_pdafgain(eeprom_ctrl* ctrl) {
    static const otp_step step = {SENSOR_FUNCTION, OTP_BLOCK_PDAF, nullptr, "pdaf : empty\n",
                                  "s5k2l9_failed: pdaf data invalid data\n"};
    SENSOR_LOG_SHORT("Enter\n");
    if (otp_block_fits(ctrl, OTP_BLOCK_PDAF)) {
        SENSOR_LOG("xnnn => flag=0x%x\n", ctrl->otp_buffer[otp_blocks[OTP_BLOCK_PDAF].flag]);
    }
    if (!otp_block_is_valid(ctrl, step)) return;

    const uint8_t* image = ctrl->otp_buffer;
    pdaf_gain_map& gain = ctrl->pdaf_gain;
    // Each map ends cleared: its first entries are copied below, the rest is zeroed here.
    static_assert(sizeof(gain.left_gain) == sizeof(gain.right_gain), "maps of one size");
    const size_t copied = OTP_MESH_POINTS;
    const size_t tail = sizeof(gain.left_gain) - copied * sizeof(gain.left_gain[0]);
    memset(gain.left_gain + copied, 0, tail);
    memset(gain.right_gain + copied, 0, tail);
    static_assert(otp_fields[OTP_FIELD_PD_DCC].count == EEPROM_PDAF_DCC_COEFFICIENTS,
                  "DCC coefficient count");

    // Every field is copied as its 16 bits, in the block's order. The coefficients are signed:
    // signed and unsigned 16-bit values share their representation, and are read back as signed.
    pdaf_dcc_data& dcc = ctrl->pdaf_dcc;
    // Offsets and counts taken from the map at compile time: the map's table stays out of the
    // library.
#define PDAF_FIELD(id) otp_fields[id].offset, otp_fields[id].count
    static const uint16_t fields[][2] = {
            {PDAF_FIELD(OTP_FIELD_PD_VERSION)},    {PDAF_FIELD(OTP_FIELD_PD_MAP_WIDTH)},
            {PDAF_FIELD(OTP_FIELD_PD_MAP_HEIGHT)}, {PDAF_FIELD(OTP_FIELD_PD_LEFT_GAIN)},
            {PDAF_FIELD(OTP_FIELD_PD_RIGHT_GAIN)}, {PDAF_FIELD(OTP_FIELD_PD_Q_FORMAT)},
            {PDAF_FIELD(OTP_FIELD_PD_DCC_WIDTH)},  {PDAF_FIELD(OTP_FIELD_PD_DCC_HEIGHT)},
            {PDAF_FIELD(OTP_FIELD_PD_DCC)}};
#undef PDAF_FIELD
    uint16_t* const targets[] = {
            &gain.version,  &gain.map_width, &gain.map_height,
            gain.left_gain, gain.right_gain, &dcc.q_format,
            &dcc.width,     &dcc.height,     reinterpret_cast<uint16_t*>(dcc.coefficients)};
    static_assert(sizeof(fields) / sizeof(fields[0]) == sizeof(targets) / sizeof(targets[0]),
                  "one target per field");
    for (size_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i) {
        otp_read_u16_array(image + fields[i][0], targets[i], fields[i][1]);
    }

    dump(ctrl);
    SENSOR_LOG_SHORT("Exit\n");
}
