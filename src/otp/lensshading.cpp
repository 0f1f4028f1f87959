// The LSC block: a 17 x 13 gain mesh per colour plane, copied into all four lens-shading tables.
#include "calibration_state.h"
#include "eeprom_lib.h"
#include "otp_block.h"
#include "otp_codec.h"
#include "sensor_log.h"

#define MESH_COLUMNS 17
#define MESH_ROWS 13
static_assert(MESH_COLUMNS * MESH_ROWS == EEPROM_LSC_MESH_ENTRIES, "mesh shape");

static void print_matrix(const float* values) {
    for (size_t row = 0; row < MESH_ROWS; ++row) {
        const float* v = values + MESH_COLUMNS * row;
        SENSOR_LOG(
            "s5k2l9_matrix:%.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, "
            "%.3ff, %.3ff,%.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff,\n",
            double(v[0]), double(v[1]), double(v[2]), double(v[3]), double(v[4]), double(v[5]),
            double(v[6]), double(v[7]), double(v[8]), double(v[9]), double(v[10]), double(v[11]),
            double(v[12]), double(v[13]), double(v[14]), double(v[15]), double(v[16]));
    }
}

void vorna_s5k2l9_kelmor_eeprom_format_lensshading(eeprom_ctrl* ctrl) {
    static const otp_step step = {__func__, OTP_BLOCK_LSC, &have_lsc, "s5k2l9_failed LSC : empty\n",
                                  "s5k2l9_failed: lsc data invalid data\n"};
    SENSOR_LOG("Enter\n");
    // Callers outside the pass get no input checks from it.
    if (ctrl == nullptr || ctrl->otp_buffer == nullptr) {
        SENSOR_LOG("failed NULL pointer detected ctrl\n");
        return;
    }
    if (!otp_block_is_valid(ctrl, step)) return;

    const uint8_t* image = ctrl->otp_buffer;
    const uint32_t r = otp_fields[OTP_FIELD_LSC_R].offset;
    const uint32_t gr = otp_fields[OTP_FIELD_LSC_GR].offset;
    const uint32_t gb = otp_fields[OTP_FIELD_LSC_GB].offset;
    const uint32_t b = otp_fields[OTP_FIELD_LSC_B].offset;
    for (mesh_table& table : ctrl->lsc_tables) table.table_size = EEPROM_LSC_MESH_ENTRIES;
    for (uint32_t j = 0; j < EEPROM_LSC_MESH_ENTRIES; ++j) {
        const float r_gain = otp_read_u16(image, r + 2 * j);
        const float gr_gain = otp_read_u16(image, gr + 2 * j);
        const float gb_gain = otp_read_u16(image, gb + 2 * j);
        const float b_gain = otp_read_u16(image, b + 2 * j);
        for (mesh_table& table : ctrl->lsc_tables) {
            table.r_gain[j] = r_gain;
            table.gr_gain[j] = gr_gain;
            table.gb_gain[j] = gb_gain;
            table.b_gain[j] = b_gain;
        }
    }

    const mesh_table& logged = ctrl->lsc_tables[2];
    SENSOR_LOG("EEPROM: s5k2l9_matrix MESH R MATRIX\n");
    print_matrix(logged.r_gain);
    SENSOR_LOG("EEPROM: s5k2l9_matrix MESH GR MATRIX\n");
    print_matrix(logged.gr_gain);
    SENSOR_LOG("EEPROM: s5k2l9_matrix MESH GB MATRIX\n");
    print_matrix(logged.gb_gain);
    SENSOR_LOG("EEPROM: s5k2l9_matrix MESH B MATRIX\n");
    print_matrix(logged.b_gain);
    SENSOR_LOG("Exit\n");
}
