// SPDX-License-Identifier: Apache-2.0
// The OTP image map: where every block and field of the 4954-byte image lies.
//
// This is the one copy of these offsets. The block steps of the plug-in and the host tools both
// read them from here. All ranges are inclusive; every multi-byte value is big-endian. Each row
// names its own id, and the map's closing checks tie row N to id N.
#pragma once

#include <stdint.h>

#define OTP_IMAGE_SIZE 4954u
#define OTP_DUALCAM_PAYLOAD_SIZE 2048u

// The lens-shading mesh: one gain per point of a grid of 17 columns and 13 rows, held row by row.
// Each colour plane of the lens-shading block is one, and so is each PDAF gain map.
constexpr uint32_t OTP_MESH_COLUMNS = 17;
constexpr uint32_t OTP_MESH_ROWS = 13;
constexpr uint32_t OTP_MESH_POINTS = OTP_MESH_COLUMNS * OTP_MESH_ROWS;

// The index of a mesh point in its field.
constexpr uint32_t otp_mesh_point(uint32_t row, uint32_t column) {
    return row * OTP_MESH_COLUMNS + column;
}

// Bits of otp_error_mask. Their values do not follow the order in which the steps run.
#define OTP_ERR_MODULE_INFO 0x01u
#define OTP_ERR_AWB 0x02u
#define OTP_ERR_AWB_LIMIT 0x04u
#define OTP_ERR_AF 0x08u
#define OTP_ERR_AF_RANGE 0x10u
#define OTP_ERR_PDAF 0x20u
#define OTP_ERR_LSC 0x40u
#define OTP_ERR_DUALCAM 0x80u

enum otp_block_id {
    OTP_BLOCK_MODULE_INFO,
    OTP_BLOCK_AWB,
    OTP_BLOCK_AF,
    OTP_BLOCK_LSC,
    OTP_BLOCK_PDAF,
    OTP_BLOCK_DUALCAM,
    OTP_BLOCK_COUNT
};

struct otp_block_layout {
    otp_block_id id;
    const char* name;
    uint32_t flag;       // flag byte, 1 = present
    uint32_t first;      // first checksummed byte
    uint32_t last;       // last checksummed byte
    uint32_t checksum;   // high byte of the stored checksum; the low byte follows
    uint32_t error_bit;  // raised when the block is empty or invalid
    // The test of a valid block's values, where it has one (the AWB golden limit, the AF range):
    // the bit raised when it fails, and its name; 0 and null for the other blocks.
    uint32_t value_test_bit;
    const char* value_test_name;
};

// In image order. The blocks follow one another without a gap. Only the dual-camera block sums
// its own flag byte.
inline constexpr otp_block_layout otp_blocks[OTP_BLOCK_COUNT] = {
        // id, name, flag, first, last, checksum, error_bit, value_test_bit, value_test_name
        {OTP_BLOCK_MODULE_INFO, "module_info", 0, 1, 40, 41, OTP_ERR_MODULE_INFO, 0, nullptr},
        {OTP_BLOCK_AWB, "awb", 43, 44, 79, 80, OTP_ERR_AWB, OTP_ERR_AWB_LIMIT, "awb_limit"},
        {OTP_BLOCK_AF, "af", 82, 83, 102, 103, OTP_ERR_AF, OTP_ERR_AF_RANGE, "af_range"},
        {OTP_BLOCK_LSC, "lsc", 105, 106, 1873, 1874, OTP_ERR_LSC, 0, nullptr},
        {OTP_BLOCK_PDAF, "pdaf", 1876, 1877, 2900, 2901, OTP_ERR_PDAF, 0, nullptr},
        {OTP_BLOCK_DUALCAM, "dualcam", 2903, 2903, 4951, 4952, OTP_ERR_DUALCAM, 0, nullptr},
};

// The order in which the calibration pass runs its block steps (lens shading before autofocus,
// unlike the image), and so the order of a failure list.
inline constexpr otp_block_id otp_pass_order[OTP_BLOCK_COUNT] = {
        OTP_BLOCK_MODULE_INFO, OTP_BLOCK_AWB,  OTP_BLOCK_LSC,
        OTP_BLOCK_AF,          OTP_BLOCK_PDAF, OTP_BLOCK_DUALCAM,
};

// The last byte a block owns: the low byte of its checksum.
constexpr uint32_t otp_block_end(const otp_block_layout& block) {
    return block.checksum + 1;
}

// The bytes a block owns, flag byte through checksum.
constexpr uint32_t otp_block_length(const otp_block_layout& block) {
    return otp_block_end(block) + 1 - block.flag;
}

enum otp_encoding {
    OTP_U8,     // unsigned byte
    OTP_U16,    // unsigned 16-bit big-endian
    OTP_S16,    // signed 16-bit big-endian, two's complement
    OTP_BYTES,  // opaque bytes
};

// Bytes of one element of an encoding.
constexpr uint32_t otp_element_size(otp_encoding encoding) {
    return encoding == OTP_U16 || encoding == OTP_S16 ? 2 : 1;
}

enum otp_field_id {
    OTP_FIELD_MODULE_ID,
    OTP_FIELD_MODULE_RESERVED_2,
    OTP_FIELD_MFG_YEAR,
    OTP_FIELD_MFG_MONTH,
    OTP_FIELD_MFG_DAY,
    OTP_FIELD_MODULE_RESERVED_11,
    OTP_FIELD_AWB_RESERVED_44,
    OTP_FIELD_AWB_RG,
    OTP_FIELD_AWB_BG,
    OTP_FIELD_AWB_GRGB,
    OTP_FIELD_GOLDEN_RG,
    OTP_FIELD_GOLDEN_BG,
    OTP_FIELD_GOLDEN_GRGB,
    OTP_FIELD_AWB_RESERVED_68,
    OTP_FIELD_AF_RESERVED_83,
    OTP_FIELD_AF_INFINITY,
    OTP_FIELD_AF_RESERVED_87,
    OTP_FIELD_AF_MACRO,
    OTP_FIELD_AF_START,
    OTP_FIELD_AF_RESERVED_93,
    OTP_FIELD_LSC_R,
    OTP_FIELD_LSC_GR,
    OTP_FIELD_LSC_GB,
    OTP_FIELD_LSC_B,
    OTP_FIELD_PD_VERSION,
    OTP_FIELD_PD_MAP_WIDTH,
    OTP_FIELD_PD_MAP_HEIGHT,
    OTP_FIELD_PD_LEFT_GAIN,
    OTP_FIELD_PD_RIGHT_GAIN,
    OTP_FIELD_PD_Q_FORMAT,
    OTP_FIELD_PD_DCC_WIDTH,
    OTP_FIELD_PD_DCC_HEIGHT,
    OTP_FIELD_PD_DCC,
    OTP_FIELD_PD_RESERVED_2869,
    OTP_FIELD_DUALCAM_PAYLOAD,
    OTP_FIELD_COUNT
};

struct otp_field_layout {
    otp_field_id id;
    const char* name;
    otp_block_id block;
    uint32_t offset;
    uint32_t count;  // elements of the encoding (bytes for OTP_BYTES)
    otp_encoding encoding;
    uint32_t columns;  // a table's elements per row, held row by row; 0 for a value or a blob
};

// Every byte of every block between its flag and its checksum, in image order. The reserved
// fields are not interpreted by the plug-in but take part in the checksums.
inline constexpr otp_field_layout otp_fields[OTP_FIELD_COUNT] = {
        // id, name, block, offset, count, encoding, columns
        {OTP_FIELD_MODULE_ID, "module_id", OTP_BLOCK_MODULE_INFO, 1, 1, OTP_U8, 0},
        {OTP_FIELD_MODULE_RESERVED_2, "module_reserved_2", OTP_BLOCK_MODULE_INFO, 2, 6, OTP_BYTES,
         0},
        {OTP_FIELD_MFG_YEAR, "mfg_year", OTP_BLOCK_MODULE_INFO, 8, 1, OTP_U8, 0},
        {OTP_FIELD_MFG_MONTH, "mfg_month", OTP_BLOCK_MODULE_INFO, 9, 1, OTP_U8, 0},
        {OTP_FIELD_MFG_DAY, "mfg_day", OTP_BLOCK_MODULE_INFO, 10, 1, OTP_U8, 0},
        {OTP_FIELD_MODULE_RESERVED_11, "module_reserved_11", OTP_BLOCK_MODULE_INFO, 11, 30,
         OTP_BYTES, 0},
        {OTP_FIELD_AWB_RESERVED_44, "awb_reserved_44", OTP_BLOCK_AWB, 44, 12, OTP_BYTES, 0},
        {OTP_FIELD_AWB_RG, "awb_rg", OTP_BLOCK_AWB, 56, 1, OTP_U16, 0},
        {OTP_FIELD_AWB_BG, "awb_bg", OTP_BLOCK_AWB, 58, 1, OTP_U16, 0},
        {OTP_FIELD_AWB_GRGB, "awb_grgb", OTP_BLOCK_AWB, 60, 1, OTP_U16, 0},
        {OTP_FIELD_GOLDEN_RG, "golden_rg", OTP_BLOCK_AWB, 62, 1, OTP_U16, 0},
        {OTP_FIELD_GOLDEN_BG, "golden_bg", OTP_BLOCK_AWB, 64, 1, OTP_U16, 0},
        {OTP_FIELD_GOLDEN_GRGB, "golden_grgb", OTP_BLOCK_AWB, 66, 1, OTP_U16, 0},
        {OTP_FIELD_AWB_RESERVED_68, "awb_reserved_68", OTP_BLOCK_AWB, 68, 12, OTP_BYTES, 0},
        {OTP_FIELD_AF_RESERVED_83, "af_reserved_83", OTP_BLOCK_AF, 83, 2, OTP_BYTES, 0},
        {OTP_FIELD_AF_INFINITY, "af_infinity", OTP_BLOCK_AF, 85, 1, OTP_S16, 0},
        {OTP_FIELD_AF_RESERVED_87, "af_reserved_87", OTP_BLOCK_AF, 87, 2, OTP_BYTES, 0},
        {OTP_FIELD_AF_MACRO, "af_macro", OTP_BLOCK_AF, 89, 1, OTP_S16, 0},
        {OTP_FIELD_AF_START, "af_start", OTP_BLOCK_AF, 91, 1, OTP_S16, 0},
        {OTP_FIELD_AF_RESERVED_93, "af_reserved_93", OTP_BLOCK_AF, 93, 10, OTP_BYTES, 0},
        {OTP_FIELD_LSC_R, "lsc_r", OTP_BLOCK_LSC, 106, OTP_MESH_POINTS, OTP_U16, OTP_MESH_COLUMNS},
        {OTP_FIELD_LSC_GR, "lsc_gr", OTP_BLOCK_LSC, 548, OTP_MESH_POINTS, OTP_U16, OTP_MESH_COLUMNS},
        {OTP_FIELD_LSC_GB, "lsc_gb", OTP_BLOCK_LSC, 990, OTP_MESH_POINTS, OTP_U16, OTP_MESH_COLUMNS},
        {OTP_FIELD_LSC_B, "lsc_b", OTP_BLOCK_LSC, 1432, OTP_MESH_POINTS, OTP_U16, OTP_MESH_COLUMNS},
        {OTP_FIELD_PD_VERSION, "pd_version", OTP_BLOCK_PDAF, 1877, 1, OTP_U16, 0},
        {OTP_FIELD_PD_MAP_WIDTH, "pd_map_width", OTP_BLOCK_PDAF, 1879, 1, OTP_U16, 0},
        {OTP_FIELD_PD_MAP_HEIGHT, "pd_map_height", OTP_BLOCK_PDAF, 1881, 1, OTP_U16, 0},
        {OTP_FIELD_PD_LEFT_GAIN, "pd_left_gain", OTP_BLOCK_PDAF, 1883, OTP_MESH_POINTS, OTP_U16,
         OTP_MESH_COLUMNS},
        {OTP_FIELD_PD_RIGHT_GAIN, "pd_right_gain", OTP_BLOCK_PDAF, 2325, OTP_MESH_POINTS, OTP_U16,
         OTP_MESH_COLUMNS},
        {OTP_FIELD_PD_Q_FORMAT, "pd_q_format", OTP_BLOCK_PDAF, 2767, 1, OTP_U16, 0},
        {OTP_FIELD_PD_DCC_WIDTH, "pd_dcc_width", OTP_BLOCK_PDAF, 2769, 1, OTP_U16, 0},
        {OTP_FIELD_PD_DCC_HEIGHT, "pd_dcc_height", OTP_BLOCK_PDAF, 2771, 1, OTP_U16, 0},
        {OTP_FIELD_PD_DCC, "pd_dcc", OTP_BLOCK_PDAF, 2773, 48, OTP_S16, 8},
        {OTP_FIELD_PD_RESERVED_2869, "pd_reserved_2869", OTP_BLOCK_PDAF, 2869, 32, OTP_BYTES, 0},
        {OTP_FIELD_DUALCAM_PAYLOAD, "dualcam_payload", OTP_BLOCK_DUALCAM, 2904,
         OTP_DUALCAM_PAYLOAD_SIZE, OTP_BYTES, 0},
};

constexpr uint32_t otp_field_size(const otp_field_layout& field) {
    return otp_element_size(field.encoding) * field.count;
}

// The rows of a table field: its elements in rows of `columns`.
constexpr uint32_t otp_field_rows(const otp_field_layout& field) {
    return field.columns == 0 ? 0 : field.count / field.columns;
}

// The map is closed: each block is its flag, its fields in order and its checksum, and each
// block starts right after the previous one.
constexpr bool otp_map_is_contiguous() {
    uint32_t next = 0;
    int field = 0;
    for (const otp_block_layout& block : otp_blocks) {
        if (block.flag != next) return false;
        next = block.flag + 1;
        for (; field < OTP_FIELD_COUNT && otp_fields[field].block == &block - otp_blocks; ++field) {
            if (otp_fields[field].offset != next) return false;
            next += otp_field_size(otp_fields[field]);
        }
        if (block.last + 1 != next || block.checksum != next) return false;
        next = otp_block_end(block) + 1;
    }
    return field == OTP_FIELD_COUNT && next == OTP_IMAGE_SIZE;
}
static_assert(otp_map_is_contiguous(), "the OTP image map has a gap or an overlap");

// Row N of each table describes id N, and a table field fills whole rows.
constexpr bool otp_map_rows_match_ids() {
    for (int block = 0; block < OTP_BLOCK_COUNT; ++block) {
        if (otp_blocks[block].id != block) return false;
    }
    for (int field = 0; field < OTP_FIELD_COUNT; ++field) {
        const otp_field_layout& layout = otp_fields[field];
        if (layout.id != field) return false;
        if (layout.columns != 0 && layout.count % layout.columns != 0) return false;
    }
    return true;
}
static_assert(otp_map_rows_match_ids(), "an OTP image map row is out of its id's place");

// Each failure has a bit of its own: a block's error bit and a value test's bit.
constexpr bool otp_map_bits_are_distinct() {
    uint32_t seen = 0;
    for (const otp_block_layout& block : otp_blocks) {
        const uint32_t bits[] = {block.error_bit, block.value_test_bit};
        for (const uint32_t bit : bits) {
            if (bit == 0) continue;
            if ((bit & (bit - 1)) != 0 || (seen & bit) != 0) return false;
            seen |= bit;
        }
    }
    return true;
}
static_assert(otp_map_bits_are_distinct(), "two failures of the OTP image map share a bit");

// The colour planes of the lens-shading block, in image order: each plane's field, its short name
// (the field's name after "lsc_") and its label.
enum otp_lsc_plane_id {
    OTP_LSC_PLANE_R,
    OTP_LSC_PLANE_GR,
    OTP_LSC_PLANE_GB,
    OTP_LSC_PLANE_B,
    OTP_LSC_PLANE_COUNT
};

struct otp_lsc_plane {
    otp_lsc_plane_id id;
    otp_field_id field;
    const char* name;
    const char* label;
};

inline constexpr otp_lsc_plane otp_lsc_planes[OTP_LSC_PLANE_COUNT] = {
        // id, field, name, label
        {OTP_LSC_PLANE_R, OTP_FIELD_LSC_R, "r", "R"},
        {OTP_LSC_PLANE_GR, OTP_FIELD_LSC_GR, "gr", "Gr"},
        {OTP_LSC_PLANE_GB, OTP_FIELD_LSC_GB, "gb", "Gb"},
        {OTP_LSC_PLANE_B, OTP_FIELD_LSC_B, "b", "B"},
};

// The colour ratios of the AWB block: each ratio's field among the module's ratios and among the
// golden module's, and its name.
enum otp_awb_ratio_id {
    OTP_AWB_RATIO_RG,
    OTP_AWB_RATIO_BG,
    OTP_AWB_RATIO_GRGB,
    OTP_AWB_RATIO_COUNT
};

struct otp_awb_ratio_fields {
    otp_awb_ratio_id id;
    otp_field_id module;
    otp_field_id golden;
    const char* name;
};

inline constexpr otp_awb_ratio_fields otp_awb_ratios[OTP_AWB_RATIO_COUNT] = {
        // id, module, golden, name
        {OTP_AWB_RATIO_RG, OTP_FIELD_AWB_RG, OTP_FIELD_GOLDEN_RG, "r/g"},
        {OTP_AWB_RATIO_BG, OTP_FIELD_AWB_BG, OTP_FIELD_GOLDEN_BG, "b/g"},
        {OTP_AWB_RATIO_GRGB, OTP_FIELD_AWB_GRGB, OTP_FIELD_GOLDEN_GRGB, "gr/gb"},
};

// Whether a field's name is prefix followed by name with its '/' left out ("golden_" and "r/g"
// name "golden_rg").
constexpr bool otp_field_is_named(otp_field_id field, const char* prefix, const char* name) {
    const char* text = otp_fields[field].name;
    for (; *prefix != '\0'; ++prefix, ++text) {
        if (*text != *prefix) return false;
    }
    for (; *name != '\0'; ++name) {
        if (*name == '/') continue;
        if (*text++ != *name) return false;
    }
    return *text == '\0';
}

// A mesh field: its shape is the mesh's.
constexpr bool otp_field_is_mesh(otp_field_id field) {
    return otp_fields[field].encoding == OTP_U16 && otp_fields[field].count == OTP_MESH_POINTS &&
           otp_fields[field].columns == OTP_MESH_COLUMNS &&
           otp_field_rows(otp_fields[field]) == OTP_MESH_ROWS;
}

// A field of one 16-bit AWB ratio.
constexpr bool otp_field_is_awb_ratio(otp_field_id field) {
    return otp_fields[field].block == OTP_BLOCK_AWB && otp_fields[field].encoding == OTP_U16 &&
           otp_fields[field].count == 1;
}

// Row N of the plane and ratio tables describes id N; the planes are lens-shading mesh fields of
// their names, in image order; each ratio is a pair of AWB ratio fields of its name.
constexpr bool otp_derived_tables_match_map() {
    for (int plane = 0; plane < OTP_LSC_PLANE_COUNT; ++plane) {
        const otp_lsc_plane& row = otp_lsc_planes[plane];
        if (row.id != plane || otp_fields[row.field].block != OTP_BLOCK_LSC ||
            !otp_field_is_mesh(row.field) || !otp_field_is_named(row.field, "lsc_", row.name)) {
            return false;
        }
        if (plane > 0 &&
            otp_fields[row.field].offset <= otp_fields[otp_lsc_planes[plane - 1].field].offset) {
            return false;
        }
    }
    for (int ratio = 0; ratio < OTP_AWB_RATIO_COUNT; ++ratio) {
        const otp_awb_ratio_fields& row = otp_awb_ratios[ratio];
        if (row.id != ratio || !otp_field_is_awb_ratio(row.module) ||
            !otp_field_is_awb_ratio(row.golden) ||
            !otp_field_is_named(row.module, "awb_", row.name) ||
            !otp_field_is_named(row.golden, "golden_", row.name)) {
            return false;
        }
    }
    return true;
}
static_assert(otp_derived_tables_match_map(),
              "a lens-shading plane or AWB ratio row does not match the map");
// The planes are the whole lens-shading block, and the PDAF gain maps are meshes too.
static_assert(otp_blocks[OTP_BLOCK_LSC].last + 1 - otp_blocks[OTP_BLOCK_LSC].first ==
                      OTP_LSC_PLANE_COUNT * otp_field_size(otp_fields[OTP_FIELD_LSC_R]),
              "the lens-shading block holds its planes and nothing else");
static_assert(otp_field_is_mesh(OTP_FIELD_PD_LEFT_GAIN) &&
                      otp_field_is_mesh(OTP_FIELD_PD_RIGHT_GAIN),
              "the PDAF gain maps are meshes");
