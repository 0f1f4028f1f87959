// SPDX-License-Identifier: Apache-2.0
#include "otp_image.h"

#include <cmath>
#include <stdexcept>

namespace otp {

// Builds and edits an OTP image as a plain byte vector, with the shared layout tables turning a
// field or block id into byte positions. Field writes do not update checksums, so a block must be
// sealed after its last change, or its stored checksum goes stale. flawless follows that order: it
// fills the fields, then seals every block.
Image::Image() : bytes_(OTP_IMAGE_SIZE, 0) {}

// The bytes are taken at whatever length they have, so a truncated dump stays truncated and fits
// tells which blocks it still holds.
Image::Image(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

static uint32_t element_offset(const otp_field_layout& layout, uint32_t index) {
    // The index counts elements, not bytes, and is checked against the field's own count, so a bad
    // one throws instead of reaching a neighbouring field.
    if (index >= layout.count) throw std::out_of_range(std::string(layout.name) + " index");
    return layout.offset + otp_element_size(layout.encoding) * index;
}

int32_t Image::get(otp_field_id field, uint32_t index) const {
    const otp_field_layout& layout = otp_fields[field];
    const uint32_t offset = element_offset(layout, index);
    switch (layout.encoding) {
        case OTP_U16:
            return otp_read_u16(bytes_.data(), offset);
        case OTP_S16:
            return otp_read_s16(bytes_.data(), offset);
        case OTP_U8:
        case OTP_BYTES:
            break;
    }
    return bytes_.at(offset);
}

void Image::set(otp_field_id field, int32_t value, uint32_t index) {
    const otp_field_layout& layout = otp_fields[field];
    const uint32_t offset = element_offset(layout, index);
    if (layout.encoding == OTP_U16 || layout.encoding == OTP_S16) {
        // Going through uint16_t keeps the two's-complement bits of negative values, and the high
        // byte is stored first: 565 becomes 02 35 and -1400 becomes FA 88. Values beyond 16 bits
        // lose their upper bits.
        const auto raw = static_cast<uint16_t>(value);
        bytes_.at(offset) = static_cast<uint8_t>(raw >> 8);
        bytes_.at(offset + 1) = static_cast<uint8_t>(raw);
    } else {
        bytes_.at(offset) = static_cast<uint8_t>(value);
    }
}

uint8_t Image::flag(otp_block_id block) const {
    return bytes_.at(otp_blocks[block].flag);
}

void Image::set_flag(otp_block_id block, uint8_t flag) {
    bytes_.at(otp_blocks[block].flag) = flag;
}

uint32_t Image::sum(otp_block_id block) const {
    // The codec gets a bare pointer without a length, so the block's extent is checked here first.
    // computed_checksum relies on this check through sum.
    if (!fits(block)) throw std::out_of_range(std::string(otp_blocks[block].name) + " not held");
    return otp_block_sum(bytes_.data(), block);
}

uint16_t Image::stored_checksum(otp_block_id block) const {
    if (!fits(block)) throw std::out_of_range(std::string(otp_blocks[block].name) + " not held");
    return otp_stored_checksum(bytes_.data(), block);
}

uint16_t Image::computed_checksum(otp_block_id block) const {
    return static_cast<uint16_t>(otp_expected_checksum(sum(block)));
}

void Image::set_stored_checksum(otp_block_id block, uint16_t checksum) {
    const uint32_t pos = otp_blocks[block].checksum;
    bytes_.at(pos) = static_cast<uint8_t>(checksum >> 8);
    bytes_.at(pos + 1) = static_cast<uint8_t>(checksum);
}

void Image::seal(otp_block_id block) {
    // The flag is written before the sum is taken, so the checksum is computed over the block in
    // its final state.
    set_flag(block, 1);
    set_stored_checksum(block, computed_checksum(block));
}

void Image::seal_all() {
    for (int block = 0; block < OTP_BLOCK_COUNT; ++block) seal(static_cast<otp_block_id>(block));
}

void Image::corrupt(otp_block_id block) {
    seal(block);
    // XOR with a non-zero constant changes the value whatever it was, so the mismatch is certain.
    // Sealing first leaves the checksum as the only thing wrong.
    set_stored_checksum(block, static_cast<uint16_t>(stored_checksum(block) ^ 0x5a5a));
}

bool Image::fits(otp_block_id block) const {
    return otp_block_fits_count(block, static_cast<int64_t>(bytes_.size()));
}

// Lens-shading gain of a mesh entry: 1.0 (1024) at the centre, rising towards the corners.
static int32_t shading_gain(uint32_t entry, double corner_gain) {
    const double centre_x = (OTP_MESH_COLUMNS - 1) / 2.0;
    const double centre_y = (OTP_MESH_ROWS - 1) / 2.0;
    // Both coordinates are scaled to run from -1 to 1 across the mesh, so r2 is 0 at the centre
    // and 1 at a corner.
    const double x = (static_cast<double>(entry % OTP_MESH_COLUMNS) - centre_x) / centre_x;
    const double y = (static_cast<double>(entry / OTP_MESH_COLUMNS) - centre_y) / centre_y;
    const double r2 = (x * x + y * y) / 2.0;
    // The weights 0.6 and 0.4 add up to 1, so a corner gets exactly corner_gain: 2.9 gives 2969.6,
    // rounded to 2970. Midway along an edge r2 is 0.5 and the factor 0.4, giving 1.76 or 1802.
    return static_cast<int32_t>(
            std::lround(1024.0 * (1.0 + (corner_gain - 1.0) * r2 * (0.6 + 0.4 * r2))));
}

Image Image::flawless() {
    Image image;
    image.set(OTP_FIELD_MODULE_ID, 0x2a);
    image.set(OTP_FIELD_MFG_YEAR, 26);
    image.set(OTP_FIELD_MFG_MONTH, 11);
    image.set(OTP_FIELD_MFG_DAY, 3);
    // Ratios near the golden module's: r/g 0.552 vs 0.547, b/g 0.612 vs 0.608.
    image.set(OTP_FIELD_AWB_RG, 565);
    image.set(OTP_FIELD_AWB_BG, 626);
    image.set(OTP_FIELD_AWB_GRGB, 1021);
    image.set(OTP_FIELD_GOLDEN_RG, 560);
    image.set(OTP_FIELD_GOLDEN_BG, 622);
    image.set(OTP_FIELD_GOLDEN_GRGB, 1023);
    image.set(OTP_FIELD_AF_INFINITY, 212);
    image.set(OTP_FIELD_AF_MACRO, 618);
    image.set(OTP_FIELD_AF_START, 160);
    const double corners[OTP_LSC_PLANE_COUNT] = {2.9, 2.3, 2.3, 2.6};  // by plane
    for (const otp_lsc_plane& plane : otp_lsc_planes) {
        for (uint32_t j = 0; j < OTP_MESH_POINTS; ++j) {
            // The corner gain is picked by the plane's id, so the order of otp_lsc_planes does not
            // matter.
            image.set(plane.field, shading_gain(j, corners[plane.id]), j);
        }
    }
    image.set(OTP_FIELD_PD_VERSION, 1);
    image.set(OTP_FIELD_PD_MAP_WIDTH, OTP_MESH_COLUMNS);
    image.set(OTP_FIELD_PD_MAP_HEIGHT, OTP_MESH_ROWS);
    for (uint32_t j = 0; j < OTP_MESH_POINTS; ++j) {
        // The left pixels see more light towards the right edge, the right pixels towards the left.
        const int32_t column = static_cast<int32_t>(j % OTP_MESH_COLUMNS);
        const int32_t from_middle_row = std::abs(static_cast<int32_t>(j / OTP_MESH_COLUMNS) -
                                                 static_cast<int32_t>(OTP_MESH_ROWS / 2));
        // The two slopes mirror each other: at column 0 of the middle row left is 480 and right
        // 624, and at column 8 both are 552. Each row away from the middle adds 2 to both.
        image.set(OTP_FIELD_PD_LEFT_GAIN, 480 + 9 * column + 2 * from_middle_row, j);
        image.set(OTP_FIELD_PD_RIGHT_GAIN, 624 - 9 * column + 2 * from_middle_row, j);
    }
    image.set(OTP_FIELD_PD_Q_FORMAT, 10);
    const otp_field_layout& dcc = otp_fields[OTP_FIELD_PD_DCC];
    image.set(OTP_FIELD_PD_DCC_WIDTH, dcc.columns);
    image.set(OTP_FIELD_PD_DCC_HEIGHT, otp_field_rows(dcc));
    for (uint32_t i = 0; i < dcc.count; ++i) {
        // Values climb by 32 from one column to the next, 37 less the 5 taken per column, starting
        // at -1400.
        image.set(OTP_FIELD_PD_DCC,
                  -1400 + 37 * static_cast<int32_t>(i) - 5 * static_cast<int32_t>(i % dcc.columns),
                  i);
    }
    // An opaque blob for the dual-camera algorithm; a fixed pseudo-random sequence stands in.
    uint32_t state = 0x2c9u;
    for (uint32_t i = 0; i < OTP_DUALCAM_PAYLOAD_SIZE; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so every run yields the same bytes. The top byte
        // is used because the low bits of such a generator repeat quickly.
        state = state * 1664525u + 1013904223u;
        image.set(OTP_FIELD_DUALCAM_PAYLOAD, static_cast<int32_t>(state >> 24), i);
    }
    // Sealing comes last because any later field write would leave a checksum out of date.
    image.seal_all();
    return image;
}

}  // namespace otp
