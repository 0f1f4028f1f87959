// SPDX-License-Identifier: Apache-2.0
// What an OTP image holds and what the plug-in's pass will make of it, computed without the
// plug-in from the shared image map and conversions, in one pass over the bytes: each block's
// verdict, the white-balance limit and autofocus range tests, the meshes decoded with their
// summaries, and the error mask the pass would publish.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/fields.h"
#include "otp_image.h"
#include "otp_rules.h"

namespace otptool {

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
    float ratio[OTP_AWB_RATIO_COUNT];   // the module's, by otp_awb_ratio_id
    float golden[OTP_AWB_RATIO_COUNT];  // the golden module's
    // Signed, (module - golden) / golden; the limit test takes their absolute values.
    float deviation_rg;
    float deviation_bg;
    bool in_limit;
};

// The ratio a white-balance field converts to, under the name the reports give it ("r/g",
// "golden r/g"); nullopt for a field that is not a ratio.
struct NamedRatio {
    std::string name;
    float value;
};
std::optional<NamedRatio> awb_ratio_of(const AwbCheck& awb, otp_field_id field);

struct AfCheck {
    int16_t infinity, macro, start;
    int32_t distance;  // macro - infinity
    bool range_bad;
};

// A mesh field of the image, decoded once for every reader.
struct MeshCheck {
    bool fits = false;    // the field lies inside the bytes held
    MeshValues values{};  // when fits
    MeshStats stats;      // when fits
};

struct ImageCheck {
    uint32_t size = 0;
    BlockCheck blocks[OTP_BLOCK_COUNT];
    // What the plug-in converts and tests: only a valid block's values.
    std::optional<AwbCheck> awb;
    std::optional<AfCheck> af;
    std::array<MeshCheck, mesh_field_count> meshes;  // by mesh_fields
    uint32_t error_mask = 0;  // the bits the plug-in's pass raises over this image
    bool truncated() const { return size < OTP_IMAGE_SIZE; }
    bool good() const { return error_mask == 0 && !truncated(); }
    bool valid(otp_block_id block) const { return blocks[block].verdict == OTP_VERDICT_VALID; }
    const MeshCheck& mesh(otp_field_id field) const { return meshes.at(mesh_index(field)); }
};

ImageCheck check_image(const otp::Image& image);

// The AF distances the range test passes: from the first to the last, both inclusive.
struct AfDistanceRange {
    int32_t first, last;
};
AfDistanceRange af_distance_range();

// The names of the failures in a mask: the failing blocks, "awb_limit" and "af_range".
std::vector<std::string> failure_names(uint32_t mask);

}  // namespace otptool
