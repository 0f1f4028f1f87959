// SPDX-License-Identifier: Apache-2.0
// A flawless module's pass as a whole: every line it logs, in order, and every byte of the
// control block it may and may not touch.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "plugin_test.h"

namespace {

using namespace test;

// Big-endian read: bytes 0x01 0x02 give 258. It touches offset and offset + 1 without a bounds
// check, so callers pass offsets that leave room for both.
uint16_t u16(const uint8_t* image, uint32_t offset) {
    return static_cast<uint16_t>(image[offset] << 8 | image[offset + 1]);
}
int16_t s16(const uint8_t* image, uint32_t offset) {
    // Reads the same 16 bits as two's complement: 0xFFFE is 65534 through u16 and -2 here.
    return static_cast<int16_t>(u16(image, offset));
}

// One matrix line of lens shading: 17 gains with three decimals and an "f"; no blank between the
// 11th and the 12th.
std::string matrix_line(const uint8_t* image, uint32_t plane, int row) {
    std::string text = "s5k2l9_matrix:";
    for (int k = 0; k < 17; ++k) {
        // A plane is stored row by row at two bytes a gain, so row 1 starts 34 bytes after the
        // plane does. The raw integer is printed as a float: 512 gives "512.000f".
        text += strprintf("%.3ff", static_cast<double>(u16(image, plane + 2 * (17 * row + k))));
        text += k == 16 ? ",\n" : k == 10 ? "," : ", ";
    }
    return line(fn::print_matrix, text);
}

// One dump line of PDAF: count values from offset, signed or not, separated by ", ".
std::string dump_line(const uint8_t* image, uint32_t offset, int count, bool is_signed,
                      const char* end) {
    std::string text;
    for (int k = 0; k < count; ++k) {
        const uint32_t at = offset + 2 * static_cast<uint32_t>(k);
        // Both branches promote to int, so the bytes 0xFF 0xFF print as 65535 unsigned and as -1
        // signed.
        text += std::to_string(is_signed ? s16(image, at) : u16(image, at));
        // The last value takes end in place of the separator, so end has to bring the newline
        // itself.
        text += k + 1 == count ? end : ", ";
    }
    return short_line(fn::pdafgain, text);
}

// What a pass over the image logs, with a control block whose PDAF offsets and ratios are 0.
std::vector<std::string> transcript(const otp::Image& otp) {
    const uint8_t* b = otp.bytes().data();
    std::vector<std::string> t;
    // Appends the four checksum lines of one block, recomputed from the image. Since it pushes
    // straight onto t, each call has to stand exactly where the step logs its checksum, after the
    // step's entry lines.
    auto checksum = [&](uint32_t first, uint32_t last, uint32_t pos) {
        for (std::string& text : checksum_lines(b, first, last, pos)) t.push_back(std::move(text));
    };

    t.push_back(line(fn::pass, "vorna_s5k2l9_kelmor_eeprom_format_calibration_data\n"));
    t.push_back(line(fn::pass, "Enter\n"));
    // The last block's checksum starts at 4952 and takes two bytes, which makes 4954 in total.
    t.push_back(line(fn::pass, "Total bytes in OTP buffer: 4954\n"));

    t.push_back(line(fn::module_info, "Enter\n"));
    checksum(1, 40, 41);
    t.push_back(line(fn::module_info, strprintf("Module ID : 0x%x\n", b[1])));
    // Plain %d without zero padding: bytes 19, 3 and 7 give 2019/3/7.
    t.push_back(line(fn::module_info, strprintf("Y/M/D : 20%d/%d/%d\n", b[8], b[9], b[10])));
    t.push_back(line(fn::module_info, "Exit\n"));

    t.push_back(line(fn::wbdata, "Enter\n"));
    checksum(44, 79, 80);
    const char* ratios[] = {"r/g", "b/g", "gr/gb", "golden r/g", "golden b/g", "golden gr/gb"};
    for (uint32_t i = 0; i < 6; ++i) {
        // Six consecutive values from offset 56 to 67, in the order of the names above. The
        // division is done in double and then narrowed to float, because the rounding can show in
        // the printed decimals. A raw 512 gives 511.5 / 1023 = 0.5.
        const float ratio = static_cast<float>((u16(b, 56 + 2 * i) - 0.5) / 1023.0);
        t.push_back(line(fn::wbdata,
                         strprintf("AWB : %s = %f\n", ratios[i], static_cast<double>(ratio))));
    }
    t.push_back(line(fn::wbdata, "Exit\n"));

    t.push_back(line(fn::lensshading, "Enter\n"));
    // Lens shading is logged before AF although its block lies after AF's in the image: the
    // transcript follows the order of the steps, not of the offsets.
    checksum(106, 1873, 1874);
    // Each plane is 13 rows of 17 two-byte gains, 442 bytes: 106 + 442 = 548, and so on. The last
    // one ends at 1432 + 441 = 1873, the end of the checksummed range.
    const std::pair<const char*, uint32_t> planes[] = {
            {"R", 106}, {"GR", 548}, {"GB", 990}, {"B", 1432}};
    for (const auto& [name, offset] : planes) {
        t.push_back(
                line(fn::lensshading, strprintf("EEPROM: s5k2l9_matrix MESH %s MATRIX\n", name)));
        for (int row = 0; row < 13; ++row) t.push_back(matrix_line(b, offset, row));
    }
    t.push_back(line(fn::lensshading, "Exit\n"));

    t.push_back(line(fn::afdata, "Enter\n"));
    checksum(83, 102, 103);
    t.push_back(line(fn::afdata, strprintf("AF OTP macro=%d, infinity=%d, start_dac=%d\n",
                                           s16(b, 89), s16(b, 85), s16(b, 91))));
    // Repeats the values of the line before it, which holds only while the step has no reason to
    // clamp them; LogsTheWholeTranscript asserts that first.
    t.push_back(
            line(fn::afdata,
                 strprintf("AF with margin : macro %d infinity %d, infinity_dac==>starting_dac\n",
                           s16(b, 89), s16(b, 85))));
    t.push_back(line(fn::afdata, "Exit\n"));

    // This step mixes two prefixes: its entry, dump and exit lines use short_line, while the flag
    // and Q Format lines use line. Swapping them breaks the comparison.
    t.push_back(short_line(fn::pdafgain, "Enter\n"));
    t.push_back(line(fn::pdafgain, "xnnn => flag=0x1\n"));
    checksum(1877, 2900, 2901);
    t.push_back(short_line(fn::pdafgain, "-------------PDAF GAIN DUMP------------\n"));
    // Three header words at 1877, 1879 and 1881 come from the image. The offsets and ratios come
    // from the control block, hence the fixed zeros.
    t.push_back(
            short_line(fn::pdafgain,
                       strprintf("s5k2l9_VersionNum: %d, OffsetX 0, OffsetY 0, RatioX 0, RatioY 0,"
                                 "MapWidth %d, MapHeight %d\n",
                                 u16(b, 1877), u16(b, 1879), u16(b, 1881))));
    t.push_back(short_line(fn::pdafgain, "-----------Left_GainMap----------------\n"));
    // 13 rows of 34 bytes: the left map runs from 1883 to 2324, the right one from 2325 to 2766,
    // and the Q format follows at 2767.
    for (uint32_t row = 0; row < 13; ++row)
        t.push_back(dump_line(b, 1883 + 34 * row, 17, false, "\n"));
    t.push_back(short_line(fn::pdafgain, "-----------Right_GainMap----------------\n"));
    for (uint32_t row = 0; row < 13; ++row)
        t.push_back(dump_line(b, 2325 + 34 * row, 17, false, "\n"));
    t.push_back(short_line(fn::pdafgain, "-----------PDCCC----------------\n"));
    t.push_back(line(fn::pdafgain, strprintf("Q Format=%d, Width=%d,height=%d\n", u16(b, 2767),
                                             u16(b, 2769), u16(b, 2771))));
    // Six rows of eight signed words, 16 bytes a row, from 2773 to 2868. The block's remaining
    // bytes up to 2900 count in the checksum but are not dumped.
    for (uint32_t row = 0; row < 6; ++row)
        t.push_back(dump_line(b, 2773 + 16 * row, 8, true, ",\n"));
    t.push_back(short_line(fn::pdafgain, "Exit\n"));

    // This step has no "Exit" line; the count of written bytes closes it. 2048 is the payload from
    // 2904 to 4951, without the flag byte at 2903 that the checksum includes.
    t.push_back(line(fn::arcsoft, "arcsoft Enter\n"));
    checksum(2903, 4951, 4952);
    t.push_back(line(fn::arcsoft, "written number of bytes 2048\n\n"));
    return t;
}

// Empty when the logged lines are the expected ones; otherwise where they first part, with a few
// lines of context either side, so that one added or missing line is one report.
std::string first_divergence(const std::vector<std::string>& logged,
                             const std::vector<std::string>& expected) {
    // Stops at the first mismatch or at the end of the shorter list. If one list is a prefix of
    // the other, at equals the shorter length, and only the longer list shows a line marked with
    // ">".
    size_t at = 0;
    while (at < logged.size() && at < expected.size() && logged[at] == expected[at]) ++at;
    if (at == logged.size() && at == expected.size()) return "";
    constexpr size_t context = 3;
    auto show = [&](const char* what, const std::vector<std::string>& lines) {
        std::string text = std::string(what) + " (" + std::to_string(lines.size()) + " lines):\n";
        const size_t first = at > context ? at - context : 0;
        for (size_t i = first; i < lines.size() && i <= at + context; ++i) {
            text += (i == at ? "> " : "  ") + std::to_string(i) + ": " + lines[i];
            // Keeps the report's lines apart when a logged line lacks its newline. Such a line
            // then looks the same in both halves, and only the marker tells that it differs.
            if (lines[i].empty() || lines[i].back() != '\n') text += "\n";
        }
        return text;
    };
    return "first difference at line " + std::to_string(at) + "\n" + show("logged", logged) +
           show("expected", expected);
}

// The transcript test relies on an empty report meaning equal lists, so the helper is checked on
// its own: equal lists, an insertion, a truncated log and a missing newline.
TEST(FirstDivergence, NamesTheFirstDifferingLineWithItsContext) {
    const std::vector<std::string> expected = {"a\n", "b\n", "c\n", "d\n", "e\n", "f\n"};
    const struct {
        const char* name;
        std::vector<std::string> logged;
        std::string report;
    } cases[] = {
            {"same", expected, ""},
            {"one line added",
             {"a\n", "b\n", "c\n", "d\n", "new\n", "e\n", "f\n"},
             "first difference at line 4\n"
             "logged (7 lines):\n  1: b\n  2: c\n  3: d\n> 4: new\n  5: e\n  6: f\n"
             "expected (6 lines):\n  1: b\n  2: c\n  3: d\n> 4: e\n  5: f\n"},
            {"cut short",
             {"a\n", "b\n"},
             "first difference at line 2\n"
             "logged (2 lines):\n  0: a\n  1: b\n"
             "expected (6 lines):\n  0: a\n  1: b\n> 2: c\n  3: d\n  4: e\n  5: f\n"},
            {"a line without its newline",
             {"a\n", "b"},
             "first difference at line 1\n"
             "logged (2 lines):\n  0: a\n> 1: b\n"
             "expected (6 lines):\n  0: a\n> 1: b\n  2: c\n  3: d\n  4: e\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(first_divergence(c.logged, expected), c.report);
    }
}

using FlawlessPass = PluginTest;

TEST_F(FlawlessPass, LogsTheWholeTranscript) {
    // The transcript assumes AF values that need no clamp.
    ASSERT_LT(image.get(OTP_FIELD_AF_MACRO), 1024);
    ASSERT_GE(image.get(OTP_FIELD_AF_INFINITY), 0);
    const PassResult result = run_pass(plugin, *ctrl, image);
    const std::vector<std::string> expected = transcript(image);
    // By step the transcript has 3 + 8 + 12 + 62 + 8 + 45 + 6 = 144 lines, with four for each
    // checksum. A line added to transcript() needs the shared constant changed as well.
    ASSERT_EQ(expected.size(), otp::Image::flawless_pass_lines);
    EXPECT_EQ(first_divergence(result.log, expected), "");
    // The transcript compares text only, so priority and tag are checked here line by line.
    for (const LogLine& logged : result.lines) {
        EXPECT_EQ(logged.priority, 6) << logged.text;
        EXPECT_EQ(logged.tag, "mm-camera") << logged.text;
    }
    EXPECT_EQ(published_mask(result), 0u);
}

// --- what the pass touches in the control block ---------------------------------------------

constexpr uint8_t marker = 0x5C;

// A named span of bytes, counted from the start of eeprom_ctrl; the name serves the failure
// messages.
struct Range {
    const char* name;
    size_t offset;
    size_t size;
};

#define FIELD(member)                                                                        \
    Range {                                                                                  \
#member, offsetof(eeprom_ctrl, member), sizeof(std::declval <eeprom_ctrl&>().member) \
    }
// Lists a table's fields without its reserved bytes, which belong in untouched. The index is
// substituted before FIELD turns the member into text, so messages name lsc_tables[0], not
// lsc_tables[t].
#define TABLE_FIELDS(t)                                                                         \
    FIELD(lsc_tables[t].table_size), FIELD(lsc_tables[t].r_gain), FIELD(lsc_tables[t].gr_gain), \
            FIELD(lsc_tables[t].gb_gain), FIELD(lsc_tables[t].b_gain)

// The fields a pass and the calibration-items report fill, beside the image pointer and count
// that the camera stack sets.
const Range written[] = {
        FIELD(otp_buffer),
        FIELD(otp_num_bytes),
        FIELD(calibration_items),
        FIELD(r_over_g),
        FIELD(b_over_g),
        FIELD(gr_over_gb),
        FIELD(macro_dac),
        FIELD(infinity_dac),
        FIELD(starting_dac),
        TABLE_FIELDS(0),
        TABLE_FIELDS(1),
        TABLE_FIELDS(2),
        TABLE_FIELDS(3),
        FIELD(pdaf_gain.version),
        FIELD(pdaf_gain.map_width),
        FIELD(pdaf_gain.map_height),
        FIELD(pdaf_gain.left_gain),
        FIELD(pdaf_gain.right_gain),
        FIELD(pdaf_dcc.coefficients),
        FIELD(pdaf_dcc.q_format),
        FIELD(pdaf_dcc.width),
        FIELD(pdaf_dcc.height),
};

// The camera stack's own bytes in between.
const Range untouched[] = {
        FIELD(reserved0),
        FIELD(reserved1),
        FIELD(reserved2),
        FIELD(reserved3),
        FIELD(lsc_tables[0].reserved),
        FIELD(lsc_tables[1].reserved),
        FIELD(lsc_tables[2].reserved),
        FIELD(lsc_tables[3].reserved),
        FIELD(reserved4),
        FIELD(pdaf_gain.offset_x),
        FIELD(pdaf_gain.offset_y),
        FIELD(pdaf_gain.ratio_x),
        FIELD(pdaf_gain.ratio_y),
        FIELD(pdaf_dcc.reserved),
};

// Half-open: a range at offset 4 of size 2 holds 4 and 5, not 6.
bool inside(const Range& range, size_t offset) {
    return offset >= range.offset && offset < range.offset + range.size;
}

// Fills a control block with the marker, runs the pass and the items report, then looks for bytes
// that changed. A write that happens to store the marker value itself goes unseen.
TEST_F(FlawlessPass, TouchesOnlyItsFieldsOfTheControlBlock) {
    // The record and a tail beyond it, for whatever the camera stack keeps after the fields.
    constexpr size_t tail = 4096;
    const size_t size = sizeof(eeprom_ctrl) + tail;
    std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
    std::memset(block.get(), marker, size);
    auto* padded = reinterpret_cast<eeprom_ctrl*>(block.get());
    const PassResult result = run_pass(plugin, *padded, image);
    // A failed block leaves its fields alone, so the checks below would mislead after a pass with
    // errors.
    ASSERT_EQ(published_mask(result), 0u);
    // Has to run before the scan: calibration_items is listed as written and would otherwise still
    // hold the marker.
    plugin.get_calibration_items(padded);

    size_t stray = 0;
    for (size_t offset = 0; offset < size; ++offset) {
        bool allowed = false;
        for (const Range& range : written) allowed = allowed || inside(range, offset);
        // The order of the conditions matters: stray++ is reached only for a changed byte outside
        // the written ranges. It counts them all but reports just the first ten.
        if (!allowed && block[offset] != marker && stray++ < 10) {
            ADD_FAILURE() << "byte " << offset << " changed to " << int(block[offset]);
        }
    }
    EXPECT_EQ(stray, 0u);

    // True only if the whole span still holds the marker. Its negation is weaker: one changed byte
    // is enough for a field to count as written.
    auto holds_marker = [&](size_t offset, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (block[offset + i] != marker) return false;
        }
        return true;
    };
    // Overlaps with the scan above, but names the field that was hit instead of a bare offset.
    for (const Range& range : untouched) {
        EXPECT_TRUE(holds_marker(range.offset, range.size)) << range.name;
    }
    // From the end of the last field, so padding at the end of the record is checked together with
    // the tail.
    const size_t end_of_fields = offsetof(eeprom_ctrl, pdaf_dcc) + sizeof(pdaf_dcc_data);
    EXPECT_TRUE(holds_marker(end_of_fields, size - end_of_fields)) << "after the fields";
    // And each field listed as written was written.
    for (const Range& range : written)
        EXPECT_FALSE(holds_marker(range.offset, range.size)) << range.name;

    const eeprom_calibration_items& items = padded->calibration_items;
    // Compared as one vector so that a failure prints the six values together.
    EXPECT_EQ((std::vector<int32_t>{items.is_insensor, items.is_afc, items.is_wbc, items.is_lsc,
                                    items.is_dpc, items.is_ois}),
              (std::vector<int32_t>{0, 1, 1, 1, 0, 0}));
    for (const mesh_table& table : padded->lsc_tables) EXPECT_EQ(table.table_size, 221);
    // A gain map fills 13 * 17 = 221 entries. The entries from 221 to 474 must have been zeroed,
    // since untouched ones would still hold the marker.
    for (uint32_t j = 221; j < 475; ++j) {
        ASSERT_EQ(padded->pdaf_gain.left_gain[j], 0) << j;
        ASSERT_EQ(padded->pdaf_gain.right_gain[j], 0) << j;
    }
}

}  // namespace
