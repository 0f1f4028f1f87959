// SPDX-License-Identifier: Apache-2.0
#include "model/image_check.h"

#include <algorithm>

#include "otp_codec.h"
#include "otp_rules.h"

namespace otptool {

// A module field gives the module's ratio and a golden field the golden one, with "golden " before
// the name. Any other field gives nullopt.
std::optional<NamedRatio> awb_ratio_of(const AwbCheck& awb, otp_field_id field) {
    for (const otp_awb_ratio_fields& r : otp_awb_ratios) {
        if (field == r.module) return NamedRatio{r.name, awb.ratio[r.id]};
        if (field == r.golden) return NamedRatio{std::string("golden ") + r.name, awb.golden[r.id]};
    }
    return std::nullopt;
}

const char* verdict_name(otp_block_verdict verdict) {
    switch (verdict) {
        case OTP_VERDICT_VALID:
            return "valid";
        case OTP_VERDICT_EMPTY:
            return "empty";
        case OTP_VERDICT_INVALID:
            return "invalid";
        case OTP_VERDICT_NOT_DELIVERED:
            break;
    }
    return "does not fit";
}

namespace {

// Gathers what can be read of one block, even a block cut short, and takes the verdict from the
// format's own rule.
BlockCheck check_block(const otp::Image& image, otp_block_id id) {
    const otp_block_layout& layout = otp_blocks[id];
    BlockCheck check{};
    check.id = id;
    const uint32_t size = static_cast<uint32_t>(image.size());
    // Counts from the block's flag. The comparison comes first because the subtraction is unsigned
    // and would wrap for an image that ends before the flag. With the flag at 100, a length of 50
    // and an image of 120 bytes, 20 are present.
    check.bytes_present =
            size <= layout.flag ? 0 : std::min(size - layout.flag, otp_block_length(layout));
    check.fits = image.fits(id);
    // The flag is the block's first byte, so one byte present is enough to read it, while the
    // checksums below need the whole block.
    if (check.bytes_present > 0) check.flag = image.flag(id);
    if (check.fits) {
        check.stored = image.stored_checksum(id);
        check.sum = image.sum(id);
        check.computed = static_cast<uint16_t>(otp_expected_checksum(check.sum));
    }
    check.verdict = otp_judge_block(image.bytes().data(), static_cast<int64_t>(image.size()), id,
                                    otp_block_checksum_ok);
    return check;
}

MeshCheck check_mesh(const otp::Image& image, otp_field_id field) {
    MeshCheck mesh;
    mesh.fits = field_fits(image, field);
    // A mesh that doesn't fit keeps its initial values and statistics, so look at `fits` before
    // using them.
    if (!mesh.fits) return mesh;
    otp_read_u16_array(field_data(image, field), mesh.values.data(), OTP_MESH_POINTS);
    mesh.stats = mesh_stats(mesh.values.data());
    return mesh;
}

}  // namespace

// Runs in an order that matters: block verdicts first, then the values of valid blocks, then the
// value-test results, and last the error mask built from all of these.
ImageCheck check_image(const otp::Image& image) {
    ImageCheck check;
    check.size = static_cast<uint32_t>(image.size());
    for (int block = 0; block < OTP_BLOCK_COUNT; ++block) {
        check.blocks[block] = check_block(image, static_cast<otp_block_id>(block));
    }
    // The plug-in converts and tests only a valid block.
    if (check.valid(OTP_BLOCK_AWB)) {
        AwbCheck awb{};
        const auto ratio = [&](otp_field_id field) {
            return otp_awb_ratio(static_cast<uint16_t>(image.get(field)));
        };
        for (const otp_awb_ratio_fields& r : otp_awb_ratios) {
            awb.ratio[r.id] = ratio(r.module);
            awb.golden[r.id] = ratio(r.golden);
        }
        const float rg = awb.ratio[OTP_AWB_RATIO_RG];
        const float golden_rg = awb.golden[OTP_AWB_RATIO_RG];
        const float bg = awb.ratio[OTP_AWB_RATIO_BG];
        const float golden_bg = awb.golden[OTP_AWB_RATIO_BG];
        awb.deviation_rg = otp_awb_signed_deviation(rg, golden_rg);
        awb.deviation_bg = otp_awb_signed_deviation(bg, golden_bg);
        // The rule gets the ratios themselves, not the deviations above, so the pass or fail is
        // the format's own answer.
        awb.in_limit = otp_awb_in_limit(rg, golden_rg, bg, golden_bg);
        check.awb = awb;
    }
    if (check.valid(OTP_BLOCK_AF)) {
        AfCheck af{};
        af.infinity = static_cast<int16_t>(image.get(OTP_FIELD_AF_INFINITY));
        af.macro = static_cast<int16_t>(image.get(OTP_FIELD_AF_MACRO));
        af.start = static_cast<int16_t>(image.get(OTP_FIELD_AF_START));
        // Kept in 32 bits: macro 30000 and infinity -30000 are 60000 apart, more than an int16_t
        // holds.
        af.distance = static_cast<int32_t>(af.macro) - af.infinity;
        af.range_bad = otp_af_range_is_bad(af.macro, af.infinity);
        check.af = af;
    }
    // Meshes are read whenever they fit, whatever their block's verdict.
    for (size_t mesh = 0; mesh < mesh_field_count; ++mesh) {
        check.meshes[mesh] = check_mesh(image, mesh_fields[mesh]);
    }
    // Must come before the mask loop, which reads these flags. A block that wasn't valid has no
    // check, so its value test counts as not failed.
    check.blocks[OTP_BLOCK_AWB].value_test_failed = check.awb && !check.awb->in_limit;
    check.blocks[OTP_BLOCK_AF].value_test_failed = check.af && check.af->range_bad;
    // The bits the pass's steps raise, by the format's rule.
    for (const BlockCheck& block : check.blocks) {
        check.error_mask |= otp_block_error_bits(block.id, block.verdict, block.value_test_failed);
    }
    return check;
}

AfDistanceRange af_distance_range() {
    // Found from the rule itself: with infinity 0 the distance is the macro. The test is monotonic
    // above its lower bound, so a binary search finds the first distance that fails there.
    int32_t first = 1;
    while (otp_af_range_is_bad(static_cast<int16_t>(first), 0)) ++first;
    int32_t low = first;
    int32_t high = INT16_MAX;
    while (low < high) {
        // `low` always passes and everything above `high` fails. The + 1 rounds up so that the
        // search ends: with low 4 and high 5, rounding down would give 4 again and never move on.
        const int32_t middle = low + (high - low + 1) / 2;
        if (otp_af_range_is_bad(static_cast<int16_t>(middle), 0)) {
            high = middle - 1;
        } else {
            low = middle;
        }
    }
    return {first, low};
}

std::vector<std::string> failure_names(uint32_t mask) {
    std::vector<std::string> failures;
    // The names come in the order of the pass, not of the bits. One block can add two names, and a
    // bit of 0 matches nothing.
    for (const otp_block_id id : otp_pass_order) {
        const otp_block_layout& block = otp_blocks[id];
        if ((mask & block.error_bit) != 0) failures.emplace_back(block.name);
        if ((mask & block.value_test_bit) != 0) failures.emplace_back(block.value_test_name);
    }
    return failures;
}

}  // namespace otptool
