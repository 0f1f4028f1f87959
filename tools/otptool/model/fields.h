// SPDX-License-Identifier: Apache-2.0
// The fields of an OTP image as the tools name and read them: labels and lookups by name, whether
// a field lies inside a dump, and the values of numeric fields and meshes with their summaries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "otp_image.h"

namespace otptool {

// The fields of a block in image order.
std::vector<otp_field_id> fields_of(otp_block_id block);
std::optional<otp_block_id> block_by_name(const std::string& name);
std::optional<otp_field_id> field_by_name(const std::string& name);

// How the tools name a field's encoding: "unsigned byte", "signed 16-bit", "bytes".
const char* encoding_name(otp_encoding encoding);
// How messages name a value of a field: "af_macro", or "lsc_r[7]" for an element of an array.
std::string field_label(otp_field_id field, uint32_t index);
// The field's first byte in the image.
const uint8_t* field_data(const otp::Image& image, otp_field_id field);
// Whether every byte of the field lies inside the bytes held.
bool field_fits(const otp::Image& image, otp_field_id field);

// The mesh fields of the map, in image order: the lens-shading planes, then the PDAF gain maps.
constexpr size_t mesh_field_count = [] {
    size_t count = 0;
    for (const otp_field_layout& field : otp_fields) count += otp_field_is_mesh(field.id) ? 1 : 0;
    return count;
}();
constexpr std::array<otp_field_id, mesh_field_count> mesh_fields = [] {
    std::array<otp_field_id, mesh_field_count> fields{};
    size_t next = 0;
    for (const otp_field_layout& field : otp_fields) {
        if (otp_field_is_mesh(field.id)) fields[next++] = field.id;
    }
    return fields;
}();
// A mesh field's place in mesh_fields.
constexpr size_t mesh_index(otp_field_id field) {
    size_t index = 0;
    while (index < mesh_field_count && mesh_fields[index] != field) ++index;
    return index;
}

struct Stats {
    double min = 0, max = 0, mean = 0;
};
// Over all elements of a numeric field that fits.
Stats field_stats(const otp::Image& image, otp_field_id field);

using MeshValues = std::array<float, OTP_MESH_POINTS>;

struct MeshStats : Stats {
    double centre = 0;
    double corners[4] = {};  // top left, top right, bottom left, bottom right
    // The mean of the four corners over the centre (0 when the centre is 0).
    double corner_ratio() const;
};
extern const char* const corner_names[4];

// Over a mesh's values, held row by row: the image's, or a table the plug-in filled.
MeshStats mesh_stats(const float* values);

}  // namespace otptool
