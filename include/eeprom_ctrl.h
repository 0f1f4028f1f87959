// SPDX-License-Identifier: Apache-2.0
// The camera stack's EEPROM control block, as far as this plug-in reads and fills it.
//
// The record belongs to the camera stack; its offsets on the 32-bit ARM build are an interface
// and are checked below. Ranges the plug-in never touches are opaque filler. A 64-bit host build
// uses the same declaration with the shifts its wider pointer brings.
#pragma once

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#define EEPROM_LSC_TABLE_COUNT 4
#define EEPROM_LSC_MESH_ENTRIES 221  // a 17 x 13 mesh
#define EEPROM_PDAF_GAIN_ENTRIES 475
#define EEPROM_PDAF_DCC_COEFFICIENTS 48
#define EEPROM_WB_RATIO_ENTRIES 16

// The six calibration-item words. The words at 224, 240 and 244 hold is_dpc, is_insensor and
// is_ois in some order of the camera stack's; all three are always written 0.
struct eeprom_calibration_items {
    int32_t is_insensor;
    int32_t is_afc;
    int32_t is_wbc;
    int32_t is_lsc;
    int32_t is_dpc;
    int32_t is_ois;
};

struct mesh_table {
    uint16_t table_size;
    uint8_t reserved[2];
    float r_gain[EEPROM_LSC_MESH_ENTRIES];
    float gr_gain[EEPROM_LSC_MESH_ENTRIES];
    float gb_gain[EEPROM_LSC_MESH_ENTRIES];
    float b_gain[EEPROM_LSC_MESH_ENTRIES];
};

struct pdaf_gain_map {
    uint16_t version;
    uint16_t offset_x;
    uint16_t offset_y;
    uint16_t ratio_x;
    uint16_t ratio_y;
    uint16_t map_width;
    uint16_t map_height;
    uint16_t left_gain[EEPROM_PDAF_GAIN_ENTRIES];
    uint16_t right_gain[EEPROM_PDAF_GAIN_ENTRIES];
};

struct pdaf_dcc_data {
    int16_t coefficients[EEPROM_PDAF_DCC_COEFFICIENTS];
    uint8_t reserved[306];  // the camera stack's
    uint16_t q_format;
    uint16_t width;
    uint16_t height;
};

struct eeprom_ctrl {
    uint8_t reserved0[40];
    const uint8_t* otp_buffer;
    int32_t otp_num_bytes;
    uint8_t reserved1[176];
    struct eeprom_calibration_items calibration_items;
    uint8_t reserved2[32];
    float r_over_g[EEPROM_WB_RATIO_ENTRIES];
    float b_over_g[EEPROM_WB_RATIO_ENTRIES];
    float gr_over_gb;
    int16_t macro_dac;
    int16_t infinity_dac;
    int16_t starting_dac;
    uint8_t reserved3[10];
    struct mesh_table lsc_tables[EEPROM_LSC_TABLE_COUNT];
    uint8_t reserved4[59332];
    struct pdaf_gain_map pdaf_gain;
    struct pdaf_dcc_data pdaf_dcc;
};

static_assert(sizeof(struct mesh_table) == 3540, "mesh_table size");
static_assert(offsetof(struct mesh_table, r_gain) == 4, "r_gain offset");
static_assert(offsetof(struct mesh_table, gr_gain) == 888, "gr_gain offset");
static_assert(offsetof(struct mesh_table, gb_gain) == 1772, "gb_gain offset");
static_assert(offsetof(struct mesh_table, b_gain) == 2656, "b_gain offset");
static_assert(sizeof(struct pdaf_gain_map) == 1914, "pdaf_gain size");
static_assert(offsetof(struct pdaf_gain_map, map_width) == 10, "map_width offset");
static_assert(offsetof(struct pdaf_gain_map, left_gain) == 14, "left_gain offset");
static_assert(offsetof(struct pdaf_gain_map, right_gain) == 964, "right_gain offset");
static_assert(offsetof(struct pdaf_dcc_data, q_format) == 402, "q_format offset in pdaf_dcc");
static_assert(sizeof(struct pdaf_dcc_data) == 408, "pdaf_dcc size");

#if UINTPTR_MAX == 0xffffffffu
// The camera stack's 32-bit ARM layout.
static_assert(offsetof(struct eeprom_ctrl, otp_buffer) == 40, "otp_buffer offset");
static_assert(offsetof(struct eeprom_ctrl, otp_num_bytes) == 44, "otp_num_bytes offset");
static_assert(offsetof(struct eeprom_ctrl, calibration_items) == 224, "calibration_items offset");
static_assert(offsetof(struct eeprom_ctrl, calibration_items.is_afc) == 228, "is_afc offset");
static_assert(offsetof(struct eeprom_ctrl, calibration_items.is_wbc) == 232, "is_wbc offset");
static_assert(offsetof(struct eeprom_ctrl, calibration_items.is_lsc) == 236, "is_lsc offset");
static_assert(offsetof(struct eeprom_ctrl, r_over_g) == 280, "r_over_g offset");
static_assert(offsetof(struct eeprom_ctrl, b_over_g) == 344, "b_over_g offset");
static_assert(offsetof(struct eeprom_ctrl, gr_over_gb) == 408, "gr_over_gb offset");
static_assert(offsetof(struct eeprom_ctrl, macro_dac) == 412, "macro_dac offset");
static_assert(offsetof(struct eeprom_ctrl, infinity_dac) == 414, "infinity_dac offset");
static_assert(offsetof(struct eeprom_ctrl, starting_dac) == 416, "starting_dac offset");
static_assert(offsetof(struct eeprom_ctrl, lsc_tables) == 428, "lsc_tables offset");
static_assert(offsetof(struct eeprom_ctrl, lsc_tables[3]) == 11048, "lsc_tables[3] offset");
static_assert(offsetof(struct eeprom_ctrl, pdaf_gain) == 73920, "pdaf_gain offset");
static_assert(offsetof(struct eeprom_ctrl, pdaf_dcc) == 75834, "pdaf_dcc offset");
static_assert(offsetof(struct eeprom_ctrl, pdaf_dcc.q_format) == 76236, "q_format offset");
static_assert(offsetof(struct eeprom_ctrl, pdaf_dcc.height) == 76240, "pdaf_dcc.height offset");
static_assert(sizeof(struct eeprom_ctrl) >= 76242, "eeprom_ctrl size");
#endif
