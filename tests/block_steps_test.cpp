// SPDX-License-Identifier: Apache-2.0
// The module-information, white-balance and autofocus steps: what each reads from its block,
// writes into the control block, logs and reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "plugin_test.h"

namespace {

using namespace test;

// Base of the fixtures below. A test sets fields in the image, seals the block, runs one pass, and
// compares the step's own lines, the published mask and, for white balance and autofocus, the
// availability flag and the control block.
class BlockStep : public PluginTest {
  protected:
    BlockStep() : PluginTest(marker) {}

    // The lines of one step, without the checksum routine's four.
    static std::vector<std::string> own_lines(const PassResult& result, const char* step) {
        std::vector<std::string> own;
        for (const std::string& text : lines_of(result.log, step)) {
            // A line is dropped when the checksum routine's name stands anywhere in it. The others
            // keep their order, so tests can compare whole sequences and index into them.
            if (text.find(fn::checksum) == std::string::npos) own.push_back(text);
        }
        return own;
    }
};

// --- module information ---------------------------------------------------------------------

struct ModuleInfoCase {
    const char* name;
    uint8_t id, year, month, day;
    // Lower-case hex without padding: 0x2A gives "0x2a", 0x07 gives "0x7".
    const char* id_text;
    // The year byte is printed in decimal straight after "20", without padding or addition: 18
    // gives "2018", 5 gives "205" and 100 gives "20100".
    const char* date_text;
};
// googletest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// Failures then show the case's name instead of its bytes.
void PrintTo(const ModuleInfoCase& c, std::ostream* out) {
    *out << c.name;
}

const ModuleInfoCase module_info_cases[] = {
        {"typical", 0x2A, 18, 5, 3, "0x2a", "2018/5/3"},
        {"zeros", 0, 0, 0, 0, "0x0", "200/0/0"},
        {"year_5_is_not_2005", 0x07, 5, 12, 31, "0x7", "205/12/31"},
        {"year_100", 0xFF, 100, 255, 255, "0xff", "20100/255/255"},
};

class ModuleInfo : public BlockStep, public ::testing::WithParamInterface<ModuleInfoCase> {};

TEST_P(ModuleInfo, LogsIdentifierAndDateAsFound) {
    const ModuleInfoCase& c = GetParam();
    image.set(OTP_FIELD_MODULE_ID, c.id);
    image.set(OTP_FIELD_MFG_YEAR, c.year);
    image.set(OTP_FIELD_MFG_MONTH, c.month);
    image.set(OTP_FIELD_MFG_DAY, c.day);
    // Sealing follows the last field change; a block whose check does not match is reported as
    // invalid instead of being read.
    image.seal(OTP_BLOCK_MODULE_INFO);
    const PassResult result = run(image);
    EXPECT_EQ(own_lines(result, fn::module_info),
              (std::vector<std::string>{
                      line(fn::module_info, "Enter\n"),
                      line(fn::module_info, std::string("Module ID : ") + c.id_text + "\n"),
                      line(fn::module_info, std::string("Y/M/D : ") + c.date_text + "\n"),
                      line(fn::module_info, "Exit\n"),
              }));
    // Month 0 or day 255 raises no bit: the step logs the date without judging it.
    EXPECT_EQ(published_mask(result), 0u);
}

// googletest needs the names a generator returns to be unique and made of letters, digits and
// underscores, which limits what the name fields may hold.
INSTANTIATE_TEST_SUITE_P(Values, ModuleInfo, ::testing::ValuesIn(module_info_cases), CaseName());

// --- white balance --------------------------------------------------------------------------

float ratio(int32_t raw) {
    // Worked out in double and narrowed once at the end, because the tests compare floats exactly.
    // Raw 512 gives 511.5 / 1023 = 0.5 exactly, 1023 stays just below 1, and raw 0 turns negative:
    // -0.5 / 1023 = -0.000489.
    return static_cast<float>((static_cast<double>(raw) - 0.5) / 1023.0);
}

TEST_F(BlockStep, AwbRatiosLoggedAndWritten) {
    image.set(OTP_FIELD_AWB_RG, 512);
    image.set(OTP_FIELD_AWB_BG, 1023);
    image.set(OTP_FIELD_AWB_GRGB, 1024);
    image.set(OTP_FIELD_GOLDEN_RG, 512);
    // Near enough to the measured 1023 to stay within the limit: 0.999511 is about 2.3 % above
    // 0.977028, so the mask stays 0.
    image.set(OTP_FIELD_GOLDEN_BG, 1000);
    image.set(OTP_FIELD_GOLDEN_GRGB, 0);
    image.seal(OTP_BLOCK_AWB);
    const PassResult result = run(image);
    EXPECT_EQ(own_lines(result, fn::wbdata),
              (std::vector<std::string>{
                      line(fn::wbdata, "Enter\n"),
                      line(fn::wbdata, "AWB : r/g = 0.500000\n"),
                      line(fn::wbdata, "AWB : b/g = 0.999511\n"),
                      line(fn::wbdata, "AWB : gr/gb = 1.000489\n"),
                      line(fn::wbdata, "AWB : golden r/g = 0.500000\n"),
                      line(fn::wbdata, "AWB : golden b/g = 0.977028\n"),
                      line(fn::wbdata, "AWB : golden gr/gb = -0.000489\n"),
                      line(fn::wbdata, "Exit\n"),
              }));
    EXPECT_EQ(published_mask(result), 0u);
    EXPECT_EQ(availability(plugin).wbc, 1);
    // The block holds a single ratio per colour, and the step copies it into all 16 entries.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(ctrl->r_over_g[i], 0.5f) << i;
        EXPECT_EQ(ctrl->b_over_g[i], ratio(1023)) << i;
    }
    EXPECT_EQ(ctrl->gr_over_gb, 1.0f / ratio(1024));
}

TEST_F(BlockStep, AwbGrOverGbIsTheReciprocal) {
    const struct {
        int32_t raw;
        // A literal beside the computed value, since an error shared by ratio() and the plug-in
        // would pass the exact comparison. Raw 0 gives 1 / (-0.5 / 1023) = -2046.
        float approximately;
    } cases[] = {{1023, 1.000489f}, {1024, 0.99951148f}, {0, -2046.0f}, {512, 2.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        image.set(OTP_FIELD_AWB_GRGB, c.raw);
        image.seal(OTP_BLOCK_AWB);
        run(image);
        EXPECT_EQ(ctrl->gr_over_gb, 1.0f / ratio(c.raw));
        // The tolerance is relative, one millionth of the value; without abs it would be negative
        // for -2046 and the check could not pass.
        EXPECT_NEAR(ctrl->gr_over_gb, c.approximately, 1e-6 * std::abs(c.approximately));
    }
}

struct LimitCase {
    const char* name;
    int32_t rg, bg, golden_rg, golden_bg;
    // The deviation is taken relative to the golden ratio. Against 0.5, raw 435 is 434.5 / 1023 =
    // 0.42473, 15.05 % below, while 436 is 14.86 % below. Above it, 588 is 14.86 % off and 589 is
    // 15.05 % off.
    bool out_of_limit;
};
void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << c.name;
}

// Around golden 512 (ratio exactly 0.5) the 15 % limit lies between 435/436 and 588/589.
const LimitCase limit_cases[] = {
        {"equal_ratios", 512, 512, 512, 512, false},
        {"rg_435", 435, 512, 512, 512, true},
        {"rg_436", 436, 512, 512, 512, false},
        {"rg_588", 588, 512, 512, 512, false},
        {"rg_589", 589, 512, 512, 512, true},
        {"bg_435", 512, 435, 512, 512, true},
        {"bg_436", 512, 436, 512, 512, false},
        {"bg_588", 512, 588, 512, 512, false},
        {"bg_589", 512, 589, 512, 512, true},
        // A golden raw 0 gives a negative ratio: that comparison never fails, the other still runs.
        {"golden_rg_0", 60000, 512, 0, 512, false},
        {"golden_rg_0_bg_out", 60000, 589, 0, 512, true},
        {"golden_bg_0", 512, 60000, 512, 0, false},
        {"golden_bg_0_rg_out", 435, 60000, 512, 0, true},
};

class AwbLimit : public BlockStep, public ::testing::WithParamInterface<LimitCase> {};

// Out of limit is reported, but the block is still taken and written.
TEST_P(AwbLimit, ReportsButStillWrites) {
    const LimitCase& c = GetParam();
    image.set(OTP_FIELD_AWB_RG, c.rg);
    image.set(OTP_FIELD_AWB_BG, c.bg);
    image.set(OTP_FIELD_GOLDEN_RG, c.golden_rg);
    image.set(OTP_FIELD_GOLDEN_BG, c.golden_bg);
    // Far from any gr/gb the image would hold near 1, so comparing this pair as well would turn
    // the in-limit rows into failures.
    image.set(OTP_FIELD_GOLDEN_GRGB, 65535);  // takes no part in the test
    image.seal(OTP_BLOCK_AWB);
    const PassResult result = run(image);
    const std::vector<std::string> own = own_lines(result, fn::wbdata);
    // Enter, six ratios and Exit make 8 lines; the limit line makes 9. This is an ASSERT because
    // the next line reads index 7, which must exist.
    ASSERT_EQ(own.size(), c.out_of_limit ? 9u : 8u);
    // Index 7 is the limit line when there are 9 lines, and Exit when there are 8.
    EXPECT_EQ(own[7] == line(fn::wbdata, "AWB otp is out of  Limit\n"), c.out_of_limit);
    EXPECT_EQ(own.back(), line(fn::wbdata, "Exit\n"));
    EXPECT_EQ(published_mask(result), c.out_of_limit ? 0x04u : 0u);
    EXPECT_EQ(availability(plugin).wbc, 1);
    // The last entry stands for the array: it is filled even when the limit bit is raised.
    EXPECT_EQ(ctrl->r_over_g[15], ratio(c.rg));
    EXPECT_EQ(ctrl->b_over_g[15], ratio(c.bg));
}

INSTANTIATE_TEST_SUITE_P(Golden, AwbLimit, ::testing::ValuesIn(limit_cases), CaseName());

// --- autofocus ------------------------------------------------------------------------------

struct AfCase {
    const char* name;
    int32_t infinity, macro, start;
    // Good distances, macro minus infinity, run from 1 to 5114. They are taken from the stored
    // values before clamping: 2500 - 2000 = 500 passes, although the macro then written is 1023,
    // below infinity.
    bool range_bad;
    // Each position is clamped on one side only. Macro is cut to at most 1023 but may stay at
    // -32768; infinity is raised to at least 0 but may stay at 2000.
    int16_t macro_dac, infinity_dac;
};
void PrintTo(const AfCase& c, std::ostream* out) {
    *out << c.name;
}

const AfCase af_cases[] = {
        {"typical", 100, 600, 150, false, 600, 100},
        {"distance_5114_passes", 0, 5114, 0, false, 1023, 0},
        {"distance_5115_fails", 0, 5115, 0, true, 1023, 0},
        {"macro_1023_stays", 0, 1023, 7, false, 1023, 0},
        {"macro_1024_clamps", 0, 1024, 7, false, 1023, 0},
        {"infinity_minus_1_clamps_to_0", -1, 600, 50, false, 600, 0},  // stored 0xFFFF
        {"macro_equals_infinity", 300, 300, 300, true, 300, 300},
        {"macro_below_infinity", 400, 300, 0, true, 300, 400},
        {"macro_most_negative", 100, -32768, 0, true, -32768, 100},  // stored 0x8000
        {"infinity_above_macro_after_clamp", 2000, 2500, 0, false, 1023, 2000},
};

class AfData : public BlockStep, public ::testing::WithParamInterface<AfCase> {};

TEST_P(AfData, StoresClampsAndStartsAtInfinity) {
    const AfCase& c = GetParam();
    image.set(OTP_FIELD_AF_INFINITY, c.infinity);
    image.set(OTP_FIELD_AF_MACRO, c.macro);
    image.set(OTP_FIELD_AF_START, c.start);
    image.seal(OTP_BLOCK_AF);
    const PassResult result = run(image);
    // The first value line shows the positions as stored, the second as clamped. A stored 0xFFFF
    // is read as signed, so it appears as infinity=-1 and then as infinity 0.
    EXPECT_EQ(own_lines(result, fn::afdata),
              (std::vector<std::string>{
                      line(fn::afdata, "Enter\n"),
                      line(fn::afdata, strprintf("AF OTP macro=%d, infinity=%d, start_dac=%d\n",
                                                 c.macro, c.infinity, c.start)),
                      line(fn::afdata, strprintf("AF with margin : macro %d infinity %d, "
                                                 "infinity_dac==>starting_dac\n",
                                                 c.macro_dac, c.infinity_dac)),
                      line(fn::afdata, "Exit\n"),
              }));
    // A bad range only raises the bit. The block still counts as available and its positions are
    // still written, as the checks below show.
    EXPECT_EQ(published_mask(result), c.range_bad ? 0x10u : 0u);
    EXPECT_EQ(availability(plugin).afc, 1);
    EXPECT_EQ(ctrl->macro_dac, c.macro_dac);
    EXPECT_EQ(ctrl->infinity_dac, c.infinity_dac);
    // The stored start position reaches the log but not the control block: the typical row stores
    // 150, yet starting_dac is 100, its infinity position.
    EXPECT_EQ(ctrl->starting_dac, c.infinity_dac);
}

INSTANTIATE_TEST_SUITE_P(Positions, AfData, ::testing::ValuesIn(af_cases), CaseName());

}  // namespace
