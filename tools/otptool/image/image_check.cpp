// SPDX-License-Identifier: Apache-2.0
#include "image/image_check.h"

#include <algorithm>

#include "io/text.h"
#include "otp_codec.h"
#include "otp_rules.h"

namespace otptool {

// Works out what an image holds and which error bits it earns, taking positions and names from the
// otp_blocks and otp_fields tables. check_image judges the blocks first, then converts the
// white-balance and autofocus values of valid blocks, and last folds verdicts and value tests into
// the mask; each step needs the one before. The statistics and mesh readers expect a field that
// lies wholly inside the image, which field_fits tells. Lookups by name scan the same tables and
// answer nullopt for an unknown name.
const char* const corner_names[4] = {"top_left", "top_right", "bottom_left", "bottom_right"};

// Finds the ratio a field feeds, whether it is the module's or the golden side of a table row. The
// row's id indexes both arrays, so they must be filled by that id, as check_image does. Any other
// field gives nullopt.
std::optional<NamedRatio> awb_ratio_of(const AwbCheck& awb, otp_field_id field) {
    for (const otp_awb_ratio_fields& r : otp_awb_ratios) {
        if (field == r.module) return NamedRatio{r.name, awb.ratio[r.id]};
        if (field == r.golden) return NamedRatio{std::string("golden ") + r.name, awb.golden[r.id]};
    }
    return std::nullopt;
}

// The last verdict leaves the switch for the shared return, so a value outside the enum also gets
// a text and never a null pointer. With no default label, a compiler can warn when a new verdict
// is not handled.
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

// The result follows the numbering of the field ids, so the image order callers rely on holds only
// while the enum lists the fields in that order.
std::vector<otp_field_id> fields_of(otp_block_id block) {
    std::vector<otp_field_id> fields;
    for (int field = 0; field < OTP_FIELD_COUNT; ++field) {
        if (otp_fields[field].block == block) fields.push_back(static_cast<otp_field_id>(field));
    }
    return fields;
}

// A field with one element goes by its bare name; in a longer one the element at index 3 is
// labelled name[3].
std::string field_label(otp_field_id field, uint32_t index) {
    const otp_field_layout& layout = otp_fields[field];
    return layout.count == 1 ? layout.name : strprintf("%s[%u]", layout.name, index);
}

// Points into the image's bytes without a bounds check: the field has to fit, and the pointer is
// of no use once the image is gone.
const uint8_t* field_data(const otp::Image& image, otp_field_id field) {
    return image.bytes().data() + otp_fields[field].offset;
}

// Prints the three numbers as they are, unpadded and untested: 24, 3, 7 gives 2024/3/7.
// manufactured_date is the one that rejects impossible dates.
std::string manufacture_date(const otp::Image& image) {
    // The year within the century after a literal 20.
    return strprintf("20%d/%d/%d", image.get(OTP_FIELD_MFG_YEAR), image.get(OTP_FIELD_MFG_MONTH),
                     image.get(OTP_FIELD_MFG_DAY));
}

bool field_fits(const otp::Image& image, otp_field_id field) {
    const otp_field_layout& layout = otp_fields[field];
    // The sum is the offset just past the field, so equality still fits: 4 bytes at offset 10 need
    // an image of 14.
    return layout.offset + otp_field_size(layout) <= image.size();
}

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

// Fills in only what the image's length allows and leaves the other members zero, so readers must
// look at bytes_present and fits before they use flag or the sums.
static BlockCheck check_block(const otp::Image& image, otp_block_id id) {
    const otp_block_layout& layout = otp_blocks[id];
    BlockCheck check{};
    check.id = id;
    const uint32_t size = static_cast<uint32_t>(image.size());
    // The comparison comes first because the subtraction is unsigned and would wrap for an image
    // that ends before the block. For a flag at 100 and a length of 50, a size of 100 gives 0, 120
    // gives 20, and 200 gives 50.
    check.bytes_present =
            size <= layout.flag ? 0 : std::min(size - layout.flag, otp_block_length(layout));
    check.fits = image.fits(id);
    if (check.bytes_present > 0) check.flag = image.flag(id);
    if (check.fits) {
        check.stored = image.stored_checksum(id);
        check.sum = image.sum(id);
        check.computed = image.computed_checksum(id);
    }
    // The shared rule judges from the raw bytes and the size, not from the members set above;
    // those are there for the reports.
    check.verdict = otp_judge_block(image.bytes().data(), static_cast<int64_t>(image.size()), id,
                                    otp_block_checksum_ok);
    return check;
}

// Judges every block before the value tests, as these run on valid blocks alone, and builds the
// mask last, when both results are in place.
ImageCheck check_image(const otp::Image& image) {
    ImageCheck check;
    check.size = static_cast<uint32_t>(image.size());
    for (int block = 0; block < OTP_BLOCK_COUNT; ++block) {
        check.blocks[block] = check_block(image, static_cast<otp_block_id>(block));
    }
    // The plug-in converts and tests only a valid block.
    if (check.blocks[OTP_BLOCK_AWB].verdict == OTP_VERDICT_VALID) {
        AwbCheck awb{};
        // Narrows the element to the 16 bits that the shared conversion takes.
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
        // The limit test takes the ratios themselves, not the deviations above, which are kept for
        // reporting.
        awb.in_limit = otp_awb_in_limit(rg, golden_rg, bg, golden_bg);
        check.awb = awb;
    }
    if (check.blocks[OTP_BLOCK_AF].verdict == OTP_VERDICT_VALID) {
        AfCheck af{};
        af.infinity = static_cast<int16_t>(image.get(OTP_FIELD_AF_INFINITY));
        af.macro = static_cast<int16_t>(image.get(OTP_FIELD_AF_MACRO));
        af.start = static_cast<int16_t>(image.get(OTP_FIELD_AF_START));
        // Kept in 32 bits because the difference of two 16-bit values can be too large for 16:
        // 32767 minus -32768 is 65535.
        af.distance = static_cast<int32_t>(af.macro) - af.infinity;
        af.range_bad = otp_af_range_is_bad(af.macro, af.infinity);
        check.af = af;
    }
    // When the block was not valid the optional is empty and the flag stays false, so a value test
    // never counts against a block whose values were not converted.
    check.blocks[OTP_BLOCK_AWB].value_test_failed = check.awb && !check.awb->in_limit;
    check.blocks[OTP_BLOCK_AF].value_test_failed = check.af && check.af->range_bad;
    // The bits the pass's steps raise, by the format's rule.
    for (const BlockCheck& block : check.blocks) {
        check.error_mask |= otp_block_error_bits(block.id, block.verdict, block.value_test_failed);
    }
    return check;
}

// The vector gets its full length first, since the reader writes through a bare pointer. The field
// must be of 16-bit elements, two bytes each, and lie inside the image.
std::vector<float> u16_values(const otp::Image& image, otp_field_id field) {
    const otp_field_layout& layout = otp_fields[field];
    std::vector<float> values(layout.count);
    otp_read_u16_array(image.bytes().data() + layout.offset, values.data(), layout.count);
    return values;
}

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
    Stats stats;
    // No elements means all zeros; front() on an empty vector would be undefined.
    if (values.empty()) return stats;
    float low = values.front();
    float high = values.front();
    // Summed as a double, because a float holds whole numbers exactly only up to 16777216, and 300
    // elements of 65535 already make 19660500.
    double total = 0;
    for (const float value : values) {
        low = std::min(low, value);
        high = std::max(high, value);
        total += value;
    }
    stats.min = low;
    stats.max = high;
    stats.mean = total / static_cast<double>(values.size());
    return stats;
}

double mesh_value(const otp::Image& image, otp_field_id field, uint32_t row, uint32_t column) {
    return image.get(field, otp_mesh_point(row, column));
}

MeshStats mesh_stats(const otp::Image& image, otp_field_id field) {
    MeshStats stats;
    // Assigns just the base part, so min, max and mean come from field_stats while the centre and
    // corners are set below. The corners go in the order of corner_names.
    static_cast<Stats&>(stats) = field_stats(image, field);
    stats.centre = mesh_value(image, field, OTP_MESH_ROWS / 2, OTP_MESH_COLUMNS / 2);
    stats.corners[0] = mesh_value(image, field, 0, 0);
    stats.corners[1] = mesh_value(image, field, 0, OTP_MESH_COLUMNS - 1);
    stats.corners[2] = mesh_value(image, field, OTP_MESH_ROWS - 1, 0);
    stats.corners[3] = mesh_value(image, field, OTP_MESH_ROWS - 1, OTP_MESH_COLUMNS - 1);
    return stats;
}

double MeshStats::corner_ratio() const {
    // Avoids a division by zero. Otherwise corners of 400, 420, 380 and 400 around a centre of
    // 1000 give 0.4.
    if (centre == 0) return 0;
    return (corners[0] + corners[1] + corners[2] + corners[3]) / 4 / centre;
}

// The month must be 1 to 12, as it indexes the table unchecked. Century years are leap only when
// 400 divides them: 2000 has a 29 February, 2100 does not.
int days_in_month(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : days[month - 1];
}

// Tests the month before asking for its length, which days_in_month depends on. 24, 2, 29 gives
// 2024-02-29, while 24, 2, 30 gives nullopt.
std::optional<std::string> manufactured_date(const otp::Image& image) {
    const int32_t year = image.get(OTP_FIELD_MFG_YEAR);
    const int32_t month = image.get(OTP_FIELD_MFG_MONTH);
    const int32_t day = image.get(OTP_FIELD_MFG_DAY);
    // The plug-in logs the year after a literal "20": only 0..99 is a year of the century.
    if (year > 99 || month < 1 || month > 12 || day < 1 || day > days_in_month(2000 + year, month))
        return std::nullopt;
    return strprintf("20%02d-%02d-%02d", year, month, day);
}

AfDistanceRange af_distance_range() {
    // Found from the rule itself: with infinity 0 the distance is the macro. The test is monotonic
    // above its lower bound, so a binary search finds the first distance that fails there.
    int32_t first = 1;
    while (otp_af_range_is_bad(static_cast<int16_t>(first), 0)) ++first;
    // From here low is a distance that passes, and everything above high fails or is beyond 16
    // bits. The loop closes the gap until low is the last passing distance.
    int32_t low = first;
    int32_t high = INT16_MAX;
    while (low < high) {
        // Rounds up so that the range always shrinks: with low 5 and high 6, rounding down would
        // try 5 again forever. If 7 is the last to pass, 1..10 tries 6, 8 and 7 and ends at 7.
        const int32_t middle = low + (high - low + 1) / 2;
        if (otp_af_range_is_bad(static_cast<int16_t>(middle), 0)) {
            high = middle - 1;
        } else {
            low = middle;
        }
    }
    return {first, low};
}

// Names come out in the order of the pass, not of the bits. Where a block's value_test_bit is 0
// the second test cannot match, so its value_test_name is not touched.
std::vector<std::string> failure_names(uint32_t mask) {
    std::vector<std::string> failures;
    for (const otp_block_id id : otp_pass_order) {
        const otp_block_layout& block = otp_blocks[id];
        if ((mask & block.error_bit) != 0) failures.emplace_back(block.name);
        if ((mask & block.value_test_bit) != 0) failures.emplace_back(block.value_test_name);
    }
    return failures;
}

}  // namespace otptool
