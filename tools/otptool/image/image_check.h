// SPDX-License-Identifier: Apache-2.0
// What an OTP image holds and what the plug-in's pass will make of it, computed without the
// plug-in from the shared image map and conversions: each block's verdict, the white-balance
// limit and autofocus range tests, and the error mask the pass would publish.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "otp_image.h"
#include "otp_rules.h"

namespace otptool {

// The lens-shading planes and PDAF gain maps are meshes of one shape, held row by row (the map
// carries it).
constexpr uint32_t mesh_columns = otp_fields[OTP_FIELD_LSC_R].columns;
constexpr uint32_t mesh_rows = otp_field_rows(otp_fields[OTP_FIELD_LSC_R]);
static_assert(otp_fields[OTP_FIELD_PD_LEFT_GAIN].columns == mesh_columns &&
                  otp_field_rows(otp_fields[OTP_FIELD_PD_LEFT_GAIN]) == mesh_rows,
              "the PDAF gain maps are meshes of the lens-shading shape");

const char* verdict_name(otp_block_verdict verdict);

struct BlockCheck {
    otp_block_id id;
    uint32_t bytes_present;  // bytes of the block the image holds, from its flag byte on
    bool fits;               // the whole block, through its checksum
    uint8_t flag;            // when bytes_present > 0
    uint16_t stored;         // when fits
    uint32_t sum;            // when fits
    uint16_t computed;       // when fits
    otp_block_verdict verdict;
    // A valid block whose value test fails (the AWB golden limit, the AF range); the plug-in then
    // raises the test's bit.
    bool value_test_failed;
};

struct AwbCheck {
    float ratio[6];      // awb_rg, awb_bg, awb_grgb, golden_rg, golden_bg, golden_grgb
    float deviation_rg;  // as the limit test takes it
    float deviation_bg;
    float signed_deviation_rg;  // (module - golden) / golden
    float signed_deviation_bg;
    bool in_limit;
};

struct AfCheck {
    int16_t infinity, macro, start;
    int32_t distance;  // macro - infinity
    bool range_bad;
};

struct Stats {
    double min = 0, max = 0, mean = 0;
};

struct MeshStats : Stats {
    double centre = 0;
    double corners[4] = {};  // top left, top right, bottom left, bottom right
    // The mean of the four corners over the centre (0 when the centre is 0).
    double corner_ratio() const;
};
extern const char* const corner_names[4];

struct ImageCheck {
    uint32_t size = 0;
    BlockCheck blocks[OTP_BLOCK_COUNT];
    std::optional<AwbCheck> awb;  // when the AWB block fits, whatever its verdict
    std::optional<AfCheck> af;    // likewise for the AF block
    uint32_t error_mask = 0;      // the bits the plug-in's pass raises over this image
    bool truncated() const { return size < OTP_IMAGE_SIZE; }
    bool good() const { return error_mask == 0 && !truncated(); }
};

ImageCheck check_image(const otp::Image& image);

// The fields of a block in image order.
std::vector<otp_field_id> fields_of(otp_block_id block);
// Whether every byte of the field lies inside the bytes held.
bool field_fits(const otp::Image& image, otp_field_id field);
std::optional<otp_block_id> block_by_name(const std::string& name);
std::optional<otp_field_id> field_by_name(const std::string& name);

// The elements of a 16-bit field that fits, as floats (exact), read the way the plug-in reads its
// tables.
std::vector<float> u16_values(const otp::Image& image, otp_field_id field);
// Over all elements of a numeric field that fits.
Stats field_stats(const otp::Image& image, otp_field_id field);
// Over a mesh field that fits.
MeshStats mesh_stats(const otp::Image& image, otp_field_id field);
double mesh_value(const otp::Image& image, otp_field_id field, uint32_t row, uint32_t column);

// The days of a month (1..12) of a year.
int days_in_month(int year, int month);
// The module's manufacturing date as an ISO date (2026-12-24), the year within the century after
// 20 as the plug-in logs it; nullopt when the fields make no date.
std::optional<std::string> manufactured_date(const otp::Image& image);

// The AF distances the range test passes: from the first to the last, both inclusive.
struct AfDistanceRange {
    int32_t first, last;
};
AfDistanceRange af_distance_range();

// The names of the failures in a mask: the failing blocks, "awb_limit" and "af_range".
std::vector<std::string> failure_names(uint32_t mask);

}  // namespace otptool
