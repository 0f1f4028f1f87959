// SPDX-License-Identifier: Apache-2.0
#include "model/fields.h"

#include <algorithm>

#include "io/text.h"
#include "otp_codec.h"

namespace otptool {

// Names, locates and summarises the fields of an image by looking them up in the shared layout
// tables, where an enum value doubles as the index of its row. The lookups by name and by block
// scan those tables in order. The readers take offset, count and encoding from a field's row and
// do not check bounds themselves, so field_fits must hold before field_data or field_stats is
// used. Field and mesh summaries share one accumulation helper.
const char* const corner_names[4] = {"top_left", "top_right", "bottom_left", "bottom_right"};

std::vector<otp_field_id> fields_of(otp_block_id block) {
    std::vector<otp_field_id> fields;
    for (int field = 0; field < OTP_FIELD_COUNT; ++field) {
        if (otp_fields[field].block == block) fields.push_back(static_cast<otp_field_id>(field));
    }
    return fields;
}

const char* encoding_name(otp_encoding encoding) {
    switch (encoding) {
        case OTP_U8:
            return "unsigned byte";
        case OTP_U16:
            return "unsigned 16-bit";
        case OTP_S16:
            return "signed 16-bit";
        case OTP_BYTES:
            // Leaves the switch for the shared return below, which also answers for a value
            // outside the enum.
            break;
    }
    return "bytes";
}

// The match is exact and case-sensitive; an unknown name gives nullopt.
std::optional<otp_block_id> block_by_name(const std::string& name) {
    for (int block = 0; block < OTP_BLOCK_COUNT; ++block) {
        if (name == otp_blocks[block].name) return static_cast<otp_block_id>(block);
    }
    return std::nullopt;
}

std::optional<otp_field_id> field_by_name(const std::string& name) {
    for (int field = 0; field < OTP_FIELD_COUNT; ++field) {
        if (name == otp_fields[field].name) return static_cast<otp_field_id>(field);
    }
    return std::nullopt;
}

// The index is ignored for a field of one element, so callers can pass 0 for scalars.
std::string field_label(otp_field_id field, uint32_t index) {
    const otp_field_layout& layout = otp_fields[field];
    return layout.count == 1 ? layout.name : strprintf("%s[%u]", layout.name, index);
}

const uint8_t* field_data(const otp::Image& image, otp_field_id field) {
    return image.bytes().data() + otp_fields[field].offset;
}

bool field_fits(const otp::Image& image, otp_field_id field) {
    const otp_field_layout& layout = otp_fields[field];
    // A field ending exactly at the last byte held still fits: offset 10 and size 4 need 14 bytes.
    return layout.offset + otp_field_size(layout) <= image.size();
}

namespace {

// The elements of a 16-bit field that fits, as floats (exact), read the way the plug-in reads its
// tables.
std::vector<float> u16_values(const otp::Image& image, otp_field_id field) {
    const otp_field_layout& layout = otp_fields[field];
    std::vector<float> values(layout.count);
    otp_read_u16_array(field_data(image, field), values.data(), layout.count);
    return values;
}

Stats stats_of(const float* values, size_t count) {
    Stats stats;
    // No elements leaves the zeros of Stats and keeps values[0] from being read.
    if (count == 0) return stats;
    // Starting from the first element, not 0, keeps an all-positive table from reporting a minimum
    // of 0.
    float low = values[0];
    float high = values[0];
    double total = 0;
    for (size_t i = 0; i < count; ++i) {
        low = std::min(low, values[i]);
        high = std::max(high, values[i]);
        total += values[i];
    }
    stats.min = low;
    stats.max = high;
    stats.mean = total / static_cast<double>(count);
    return stats;
}

}  // namespace

Stats field_stats(const otp::Image& image, otp_field_id field) {
    const otp_field_layout& layout = otp_fields[field];
    // The tables are read in one go; get() decodes one element at a time. Every element of a
    // field fits a float exactly.
    std::vector<float> values;
    if (layout.encoding == OTP_U16) {
        values = u16_values(image, field);
    } else {
        for (uint32_t i = 0; i < layout.count; ++i)
            values.push_back(static_cast<float>(image.get(field, i)));
    }
    return stats_of(values.data(), values.size());
}

MeshStats mesh_stats(const float* values) {
    MeshStats stats;
    // Assigns only the inherited min, max and mean; values must hold OTP_MESH_POINTS floats.
    static_cast<Stats&>(stats) = stats_of(values, OTP_MESH_POINTS);
    const auto at = [values](uint32_t row, uint32_t column) {
        return values[otp_mesh_point(row, column)];
    };
    // Integer division picks the middle of an odd count: 5 rows give row 2.
    stats.centre = at(OTP_MESH_ROWS / 2, OTP_MESH_COLUMNS / 2);
    // The order must match corner_names.
    stats.corners[0] = at(0, 0);
    stats.corners[1] = at(0, OTP_MESH_COLUMNS - 1);
    stats.corners[2] = at(OTP_MESH_ROWS - 1, 0);
    stats.corners[3] = at(OTP_MESH_ROWS - 1, OTP_MESH_COLUMNS - 1);
    return stats;
}

double MeshStats::corner_ratio() const {
    // Avoids dividing by zero. Otherwise corners 1800, 2000, 2200 and 2000 over a centre of 1000
    // give 8000 / 4 / 1000 = 2.0.
    if (centre == 0) return 0;
    return (corners[0] + corners[1] + corners[2] + corners[3]) / 4 / centre;
}

}  // namespace otptool
