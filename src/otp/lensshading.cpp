// SPDX-License-Identifier: Apache-2.0
// The LSC block: a gain mesh per colour plane, copied into all four lens-shading tables.
#include "eeprom_lib.h"

#include <stddef.h>
#include <string.h>

#include "calibration_state.h"
#include "log_format.h"
#include "otp_block.h"
#include "otp_codec.h"
#include "sensor_log.h"

static_assert(OTP_MESH_POINTS == EEPROM_LSC_MESH_ENTRIES, "a plane fills a table's gains");

#define SENSOR_FUNCTION "vorna_s5k2l9_kelmor_eeprom_format_lensshading"

// A plane's rows from its big-endian values in the image, which the tables hold exactly.
static void print_matrix(const uint8_t* plane) {
    SENSOR_CHECK_FUNCTION("print_matrix");
    LOG_ROWS(log_matrix_rows, SENSOR_LONG_PREFIX("print_matrix") "s5k2l9_matrix:", plane,
             OTP_MESH_ROWS);
}

void vorna_s5k2l9_kelmor_eeprom_format_lensshading(eeprom_ctrl* ctrl) {
    static const otp_step step = {SENSOR_FUNCTION, OTP_BLOCK_LSC, &have_lsc,
                                  "s5k2l9_failed LSC : empty\n",
                                  "s5k2l9_failed: lsc data invalid data\n"};
    SENSOR_LOG("Enter\n");
    // Callers outside the pass get no input checks from it.
    if (ctrl == nullptr || ctrl->otp_buffer == nullptr) {
        SENSOR_LOG("failed NULL pointer detected ctrl\n");
        return;
    }
    if (!otp_block_is_valid(ctrl, step)) return;

    // The four planes are converted once, into the first table; the other three get its bytes.
    const uint8_t* image = ctrl->otp_buffer;
    mesh_table& first = ctrl->lsc_tables[0];
    // Offsets taken from the map at compile time: the map's table itself stays out of the library.
    static const uint16_t plane_offsets[OTP_LSC_PLANE_COUNT] = {
            otp_fields[otp_lsc_planes[OTP_LSC_PLANE_R].field].offset,
            otp_fields[otp_lsc_planes[OTP_LSC_PLANE_GR].field].offset,
            otp_fields[otp_lsc_planes[OTP_LSC_PLANE_GB].field].offset,
            otp_fields[otp_lsc_planes[OTP_LSC_PLANE_B].field].offset};
    float* const planes[OTP_LSC_PLANE_COUNT] = {first.r_gain, first.gr_gain, first.gb_gain,
                                                first.b_gain};
    for (size_t plane = 0; plane < OTP_LSC_PLANE_COUNT; ++plane) {
        otp_read_u16_array(image + plane_offsets[plane], planes[plane], EEPROM_LSC_MESH_ENTRIES);
    }
    // The gains run from r_gain to the end of the record; the two bytes after table_size are
    // the camera stack's and stay untouched.
    const size_t gains = offsetof(mesh_table, r_gain);
    static_assert(offsetof(mesh_table, b_gain) + sizeof(first.b_gain) == sizeof(mesh_table),
                  "the gains end the table");
    for (mesh_table& table : ctrl->lsc_tables) {
        table.table_size = EEPROM_LSC_MESH_ENTRIES;
        if (&table == &first) continue;
        memcpy(reinterpret_cast<uint8_t*>(&table) + gains,
               reinterpret_cast<const uint8_t*>(&first) + gains, sizeof(mesh_table) - gains);
    }

    // The tables' values, every table alike, printed from the image's.
    SENSOR_LOG("EEPROM: s5k2l9_matrix MESH R MATRIX\n");
    print_matrix(image + plane_offsets[0]);
    SENSOR_LOG("EEPROM: s5k2l9_matrix MESH GR MATRIX\n");
    print_matrix(image + plane_offsets[1]);
    SENSOR_LOG("EEPROM: s5k2l9_matrix MESH GB MATRIX\n");
    print_matrix(image + plane_offsets[2]);
    SENSOR_LOG("EEPROM: s5k2l9_matrix MESH B MATRIX\n");
    print_matrix(image + plane_offsets[3]);
    SENSOR_LOG("Exit\n");
}
