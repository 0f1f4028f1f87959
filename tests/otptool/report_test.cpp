// SPDX-License-Identifier: Apache-2.0
// otptool inspect beyond the verdicts: warnings about values the plug-in accepts, the hex view,
// many files at once, images taken out of longer dumps, git's textconv, odd file names.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "otp_image.h"
#include "tool_process.h"

namespace otptool_test {
namespace {

// One warning that inspect should give. The field, raw value and kind are compared whole against
// the JSON report; the message is searched for as a substring, so a case quotes just the part that
// matters to it.
struct Expected {
    // An element of a plane is named with its index: with entry 5 at 1023 and entry 16 at 900 the
    // one warning names lsc_gb[16], the smallest gain, not the first one below 1024.
    const char* field;
    int raw;
    // The ratios quoted here follow (raw - 0.5) / 1023: raw 700 gives 699.5 / 1023 = 0.683773, raw
    // 0 gives -0.5 / 1023 = -0.000489, whose inverse is -2046.0. The gain is raw / 1024: 900 /
    // 1024 = 0.879.
    const char* message;  // part of what is said about it
    const char* kind;
};

// A case states the change made to the flawless module and what follows from it. Values at a limit
// are chosen to the last count: raw 103 gives 102.5 / 1023 = 0.1002 and raw 3069 gives 3068.5 /
// 1023 = 2.9995, both just inside 0.10..3.00, while 102 (0.0992) and 3070 (3.0005) would lie
// outside.
struct WarningCase {
    const char* name;
    // Must be a complete JSON object, because image() pastes it in as the value of "blocks"; "{}"
    // changes nothing.
    std::string blocks;  // the "blocks" object built on the flawless module
    int exit_code;       // without --strict: warnings never change the verdicts
    // In the order of the report: the test pairs the entries by index, so a warning that moves
    // fails its case even when its text is the same.
    std::vector<Expected> warnings;
};
// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter
// of a failing case; without it the struct would be shown as raw bytes.
void PrintTo(const WarningCase& c, std::ostream* out) {
    *out << c.name;
}

// The flawless module's lens-shading Gb plane, all 1024, with a few entries changed.
std::string lsc_gb_with(const std::vector<std::pair<int, int>>& entries) {
    // An index must be in 0..220: the loop below writes through operator[], which does not check
    // it.
    std::vector<int> plane(221, 1024);
    for (const auto& [index, value] : entries) plane[index] = value;
    // The three closing braces end "fields", "lsc" and the outer object, in step with the three
    // opened in the raw string.
    return R"({"lsc": {"fields": {"lsc_gb": )" + nlohmann::json(plane).dump() + "}}}";
}

// What the plug-in makes of each value, as its steps are documented: the AF clamp to 1023 and 0,
// gr_over_gb = 1 / ((raw - 0.5) / 1023), the golden ratio as divisor of the deviation.
const WarningCase warning_cases[] = {
        {"flawless", "{}", 0, {}},
        {"af_range_inverted_by_the_clamp",
         R"({"af": {"fields": {"af_macro": 2500, "af_infinity": 2000}}})",
         0,
         {{"af_macro", 2500, "macro_dac is 1023 and infinity_dac 2000: the AF range is inverted",
           "af_range_after_clamp"}}},
        {"af_range_emptied_by_the_clamp",
         R"({"af": {"fields": {"af_macro": 1500, "af_infinity": 1023}}})",
         0,
         {{"af_macro", 1500, "macro_dac is 1023 and infinity_dac 1023: the AF range is empty",
           "af_range_after_clamp"}}},
        {"af_negative_positions",
         R"({"af": {"fields": {"af_macro": -100, "af_infinity": -300, "af_start": -1}}})",
         0,
         {{"af_infinity", -300, "clamps infinity_dac and starting_dac to 0", "af_infinity_negative"},
          {"af_macro", -100, "keeps it as macro_dac", "af_macro_negative"},
          {"af_start", -1, "sets starting_dac to infinity_dac", "af_start_negative"},
          {"af_macro", -100, "macro_dac is -100 and infinity_dac 0: the AF range is inverted",
           "af_range_after_clamp"}}},
        {"af_macro_clamped_in_a_range_that_stays_open",
         R"({"af": {"fields": {"af_macro": 1100, "af_infinity": 200}}})",
         0,
         {{"af_macro", 1100, "above 1023; the plug-in clamps macro_dac to 1023",
           "af_macro_clamped"}}},
        {"af_macro_clamped_in_a_range_the_plug_in_rejects",
         R"({"af": {"fields": {"af_macro": 5200, "af_infinity": 0}}})",
         1,
         {{"af_macro", 5200, "above 1023; the plug-in clamps macro_dac to 1023",
           "af_macro_clamped"}}},
        {"af_range_the_plug_in_rejects_is_no_warning",
         R"({"af": {"fields": {"af_macro": 100, "af_infinity": 2000}}})",
         1,
         {}},
        {"golden_ratio_of_raw_zero",
         R"({"awb": {"fields": {"golden_rg": 0}}})",
         0,
         {{"golden_rg", 0, "golden r/g ratio -0.000489, negative; the plug-in divides the deviation",
           "golden_ratio_zero"}}},
        {"gr_gb_of_raw_zero",
         R"({"awb": {"fields": {"awb_grgb": 0}}})",
         0,
         {{"awb_grgb", 0, "gr_over_gb = 1/ratio = -2046.0, a negative gain", "gr_gb_gain"}}},
        {"gr_gb_far_from_one",
         R"({"awb": {"fields": {"awb_grgb": 700, "golden_grgb": 1400}}})",
         0,
         {{"awb_grgb", 700, "gr/gb ratio 0.683773, far from 1.0; the plug-in writes gr_over_gb",
           "gr_gb_gain"},
          {"golden_grgb", 1400,
           "far outside 0.80..1.25, the range of real sensors; the plug-in only",
           "ratio_out_of_range"}}},
        {"colour_ratios_far_outside",
         R"({"awb": {"fields": {"awb_rg": 4000, "golden_rg": 4000, "awb_bg": 50, "golden_bg": 50}}})",
         0,
         {{"awb_rg", 4000, "r/g ratio 3.909580, far outside 0.10..3.00", "ratio_out_of_range"},
          {"awb_bg", 50, "b/g ratio 0.048387, far outside 0.10..3.00", "ratio_out_of_range"},
          {"golden_rg", 4000, "golden r/g ratio 3.909580", "ratio_out_of_range"},
          {"golden_bg", 50, "golden b/g ratio 0.048387", "ratio_out_of_range"}}},
        {"colour_ratios_at_the_edges_of_the_range",
         R"({"awb": {"fields": {"awb_rg": 103, "golden_rg": 103, "awb_bg": 3069, "golden_bg": 3069}}})",
         0,
         {}},
        {"lens_shading_gains_below_one",
         lsc_gb_with({{5, 1023}, {16, 900}}),
         0,
         {{"lsc_gb[16]", 900, "2 of 221 gains below 1.0 (1024), the smallest 0.879",
           "lsc_gain_below_one"}}},
        {"pdaf_sizes_off_the_fixed_layout",
         R"({"pdaf": {"fields": {"pd_map_width": 16, "pd_dcc_height": 0}}})",
         0,
         {{"pd_map_width", 16,
           "differs from the fixed layout's 17; the plug-in stores it but copies "
           "221 gains per map",
           "pdaf_size_off_layout"},
          {"pd_dcc_height", 0, "fixed layout's 6; the plug-in stores it but copies 48 coefficients",
           "pdaf_size_off_layout"}}},
        {"manufacture_date_that_is_not_a_date",
         R"({"module_info": {"fields": {"mfg_year": 100, "mfg_month": 13}}})",
         0,
         {{"mfg_year", 100, "not a year of the century; the plug-in logs the date as 20100/13/3",
           "no_year"},
          {"mfg_month", 13, "not a month", "no_month"}}},
        {"no_29th_of_february_in_2026",
         R"({"module_info": {"fields": {"mfg_month": 2, "mfg_day": 29}}})",
         0,
         {{"mfg_day", 29, "not a day of month 2; the plug-in logs the date as 2026/2/29",
           "no_day"}}},
        {"29th_of_february_in_2024",
         R"({"module_info": {"fields": {"mfg_year": 24, "mfg_month": 2, "mfg_day": 29}}})",
         0,
         {}},
        {"a_block_the_plug_in_refuses_is_not_looked_at",
         R"({"af": {"state": "corrupt", "fields": {"af_macro": 2500, "af_infinity": 2000}}})",
         1,
         {}},
};

// GoogleTest makes a new fixture object for each case, so each one builds in a TempFolder of its
// own.
class Warnings : public ::testing::TestWithParam<WarningCase> {
  protected:
    // Turns the case's blocks into an image with otptool build and returns its path, so the test
    // depends on build as well as on inspect.
    std::string image() {
        write_text(dir.file("in.json"), std::string(R"({"blocks": )") + GetParam().blocks + "}");
        const ToolResult built = otptool({"build", dir.file("in.json"), "--from",
                                          sample_image("flawless"), "-o", dir.file("in.bin")});
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile
        // in a function that returns a string. After a failed build the caller goes on with a path
        // that may hold no image, and further failures follow from this one.
        EXPECT_EQ(built.exit_code, 0) << built.err;
        return dir.file("in.bin");
    }
    TempFolder dir;
};

// Inspects the same image three times: as JSON, as text and with --strict. The message is taken
// from the JSON and then searched for whole in the text report, so both outputs must word a
// warning identically.
TEST_P(Warnings, NameTheFieldItsValueAndWhatThePlugInMakesOfIt) {
    const WarningCase& c = GetParam();
    const std::string path = image();
    const ToolResult as_json = otptool({"inspect", "--json", path});
    const nlohmann::json report = as_json.json();
    const nlohmann::json& warnings = report["inspect"]["warnings"];
    // ASSERT, since the loop below indexes the reported warnings by the number of expected ones.
    // It also catches a surplus warning, which is what the cases with an empty list are for.
    ASSERT_EQ(warnings.size(), c.warnings.size()) << warnings.dump(2);
    const ToolResult text = otptool({"inspect", path});
    for (size_t i = 0; i < c.warnings.size(); ++i) {
        const Expected& expected = c.warnings[i];
        EXPECT_EQ(warnings[i]["field"], expected.field);
        EXPECT_EQ(warnings[i]["raw"], expected.raw) << expected.field;
        EXPECT_EQ(warnings[i]["kind"], expected.kind) << expected.field;
        const std::string message = warnings[i]["message"];
        EXPECT_NE(message.find(expected.message), std::string::npos) << message;
        // Rebuilds the whole line of the text report, as in "  af_macro = 1100: " and the message.
        // The closing newline makes sure that nothing follows the message.
        const std::string line = std::string("  ") + expected.field + " = " +
                                 std::to_string(expected.raw) + ": " + message + "\n";
        EXPECT_NE(text.out.find(line), std::string::npos) << text.out;
    }
    // The output format must not influence the exit code: a case that only warns gives 0 in both,
    // one with a rejected block gives 1 in both.
    EXPECT_EQ(as_json.exit_code, c.exit_code);
    EXPECT_EQ(text.exit_code, c.exit_code);
    // --strict makes a warning count as a finding.
    const int strict = otptool({"inspect", "--strict", path}).exit_code;
    // Without warnings --strict changes nothing: flawless stays 0, and the AF range that is
    // rejected without a warning stays 1. With a warning the result is 1 whatever it was before.
    EXPECT_EQ(strict, c.warnings.empty() ? c.exit_code : 1);
}

// The case name becomes the last part of the test's name, after "Cases/Warnings". GoogleTest
// accepts just letters, digits and underscores there, and no name twice, so a new case has to keep
// to that.
INSTANTIATE_TEST_SUITE_P(Cases, Warnings, ::testing::ValuesIn(warning_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// The plug-in itself, run on the image, does what the AF and gr/gb warnings say.
TEST(Warnings, AgreeWithWhatThePlugInDoes) {
    // A plain TEST does not use the Warnings fixture, although it shares the name, so it needs a
    // folder of its own. The parameterized tests are registered as "Cases/Warnings" and do not
    // clash with it.
    TempFolder dir;
    write_text(dir.file("in.json"),
               R"({"blocks": {"af": {"fields": {"af_macro": 2500, "af_infinity": 2000}},
                              "awb": {"fields": {"awb_grgb": 0}}}})");
    // ASSERT, because the run below needs the image that this build writes.
    ASSERT_EQ(otptool({"build", dir.file("in.json"), "--from", sample_image("flawless"), "-o",
                       dir.file("in.bin")})
                      .exit_code,
              0);
    const ToolResult run = otptool(
            {"run", "--json", dir.file("in.bin"), "--data-root", make_folder(dir.file("data"))});
    // Exit code 0 although inspect warns about these same values: the plug-in accepts them.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const nlohmann::json report = run.json();
    // 2500 comes out as 1023 while the infinity position of 2000 is left as it is, which is how
    // the range becomes inverted: the same figures as in the warning of the first AF case.
    EXPECT_EQ(report["autofocus"]["macro_dac"], 1023);
    EXPECT_EQ(report["autofocus"]["infinity_dac"], 2000);
    // Raw 0 gives 1 / (-0.5 / 1023) = -2046. The comparison is exact, without a tolerance.
    EXPECT_EQ(report["white_balance"]["gr_over_gb"], -2046.0);
}

// The value tests as inspect shows them: the white-balance deviation with its sign (the limit test
// takes its absolute value), in text and JSON, and no test at all on a block the plug-in does not
// convert. JSON numbers of floats are the shortest text that reads back the same float.
TEST(ValueTests, SignedDeviationAndOnlyOnAValidBlock) {
    // One image and the line and numbers expected for it. The name is a plain label for failure
    // messages here, as the cases share one test.
    struct Case {
        const char* name;
        std::string blocks;        // on the flawless module
        const char* text;          // the line of the AWB block, or of the AF block
        // Null where no deviation is to be compared: for an AWB block that is not converted, and
        // for the AF case, whose AWB block is the valid one of the flawless module.
        nlohmann::json deviation;  // of the JSON's AWB section, for an AWB block out of limit
        int exit_code;
    };
    // The deviations are (raw - golden) / (golden - 0.5). The two r/g results fit a golden raw
    // value of 560: 100 / 559.5 = 0.178731 for 660 and -100 / 559.5 for 460. Their last digits
    // differ because both are rounded as floats.
    const Case cases[] = {
            {"awb_above_golden",
             R"({"awb": {"fields": {"awb_rg": 660}}})",
             "  deviation from golden: r/g +17.87 %, b/g +0.64 %, limit 15 %: OUT OF LIMIT\n",
             {{"r/g", 0.17873095}, {"b/g", 0.0064360355}},
             1},
            {"awb_below_golden",
             R"({"awb": {"fields": {"awb_rg": 460}}})",
             "  deviation from golden: r/g -17.87 %, b/g +0.64 %, limit 15 %: OUT OF LIMIT\n",
             {{"r/g", -0.17873105}, {"b/g", 0.0064360355}},
             1},
            {"awb_corrupt_and_far_from_golden",
             R"({"awb": {"state": "corrupt", "fields": {"awb_rg": 660}}})",
             "  limit test: none, the plug-in converts only a valid block\n", nullptr, 1},
            {"awb_empty", R"({"awb": {"state": "empty"}})",
             "  limit test: none, the plug-in converts only a valid block\n", nullptr, 1},
            {"af_corrupt_and_out_of_range",
             R"({"af": {"state": "corrupt", "fields": {"af_macro": 100, "af_infinity": 2000}}})",
             "  range test: none, the plug-in converts only a valid block\n", nullptr, 1},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        // The cases share in.json and in.bin, which each one overwrites. The ASSERT on the build
        // below ends the whole test, so that inspect is not run on the image of the case before.
        write_text(dir.file("in.json"), std::string(R"({"blocks": )") + c.blocks + "}");
        ASSERT_EQ(otptool({"build", dir.file("in.json"), "--from", sample_image("flawless"), "-o",
                           dir.file("in.bin")})
                          .exit_code,
                  0);
        const ToolResult text = otptool({"inspect", dir.file("in.bin")});
        EXPECT_EQ(text.exit_code, c.exit_code) << c.name;
        EXPECT_NE(text.out.find(c.text), std::string::npos) << c.name << "\n" << text.out;
        const ToolResult as_json = otptool({"inspect", "--json", dir.file("in.bin")});
        // Copies, so they do not depend on how long the parsed document lives. Both sections are
        // read in every case, since the block a case leaves alone is checked too.
        const nlohmann::json awb = as_json.json()["blocks"]["awb"]["inspect"];
        const nlohmann::json af = as_json.json()["blocks"]["af"]["inspect"];
        // Decides which half of the checks applies. For the corrupt AF block this is true, as its
        // AWB block is intact.
        const bool awb_valid = awb["verdict"] == "valid";
        // The three results must be absent, not null or false, when the block is not converted:
        // contains() would accept a key that holds null.
        EXPECT_EQ(awb.contains("in_limit"), awb_valid) << c.name;
        EXPECT_EQ(awb.contains("deviation"), awb_valid) << c.name;
        EXPECT_EQ(awb.contains("ratios"), awb_valid) << c.name;
        // The same rule for AF, tested in both directions: the AWB cases keep a valid AF block and
        // need the range, the corrupt AF block must not have one.
        EXPECT_EQ(af.contains("range"), af["verdict"] == "valid") << c.name;
        if (!awb_valid) {
            // Looks at the entire text report, so a limit verdict or a ratio printed anywhere in
            // it fails the case.
            EXPECT_EQ(text.out.find("in limit"), std::string::npos) << c.name;
            EXPECT_EQ(text.out.find("r/g 0."), std::string::npos) << "no ratio beside the field";
            continue;
        }
        // Leaves out the AF case, which has passed the presence checks but has no deviation to
        // compare.
        if (c.deviation.is_null()) continue;
        EXPECT_EQ(awb["in_limit"], false) << c.name;
        // JSON numbers are compared exactly as doubles. It holds because the tool writes the
        // shortest text of its float: the same float printed with the digits of a double would
        // read back as another number.
        EXPECT_EQ(awb["deviation"], c.deviation) << c.name;
        // Checked in the raw text, where the digits themselves count. The comma and the newline
        // after the numbers belong to the search: 0.15 as a float written out as a double would be
        // 0.15000000596046448, which also begins with 0.15.
        EXPECT_NE(as_json.out.find("\"limit\": 0.15,"), std::string::npos) << as_json.out;
        EXPECT_NE(as_json.out.find("\"golden gr/gb\": 0.99951124\n"), std::string::npos);
    }
}

// The ratios run reports are floats of the control block, printed as the shortest text that
// reads back the same float, not the digits of their doubles.
TEST(ValueTests, RunPrintsFloatsShortest) {
    TempFolder dir;
    const ToolResult run = otptool({"run", "--json", "--data-root", make_folder(dir.file("data"))});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The second number is the r/g ratio of the flawless module, whose awb_rg is 565: 564.5 / 1023
    // = 0.5518084. The newline, the indentation and the comma around it require it to stand alone
    // on its line with no further digits.
    for (const char* text : {"\"gr_over_gb\": 1.0024498\n", "\n      0.5518084,\n"}) {
        // Just the start of the report goes into the message, to keep a failure readable.
        EXPECT_NE(run.out.find(text), std::string::npos) << text << run.out.substr(0, 2000);
    }
}

// The offsets can be checked against each other: the AWB flag is at 0x002b, the 12 reserved bytes
// run from 0x002c to 0x0037, and awb_rg follows at 0x0038. A row holds 16 bytes, so lsc_r at
// 0x006a goes on at 0x007a, in a row without a name.
TEST(Hex, EachBlockAndFieldWithItsOffset) {
    const ToolResult result = otptool({"inspect", "--hex", sample_image("flawless")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    for (const char* line : {
                 "\nawb         0x002b..0x0051  0x01  0x0350  0x0350    valid\n",
                 "\nawb (valid)\n  0x002b  flag                 01\n"
                 "  0x002c  awb_reserved_44      00 00 00 00 00 00 00 00 00 00 00 00\n"
                 "  0x0038  awb_rg               02 35\n",
                 "  0x0050  checksum             03 50\n",
                 "  0x006a  lsc_r                0b 9a 0a 65",
                 "\n  0x007a                       ",
         }) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line;
    }
    // The decoded report carries the offsets too.
    const ToolResult decoded = otptool({"inspect", sample_image("flawless")});
    // The decoded view of the bytes 02 35 above: high byte first, 0x0235 = 565.
    EXPECT_NE(decoded.out.find("\n  0x0038  awb_rg               565 "), std::string::npos)
            << decoded.out;

    // A field the dump cuts shows the bytes it has, then what is missing; one wholly past the
    // end says so.
    const ToolResult cut = otptool({"inspect", "--hex", sample_image("truncated_2048")});
    // The expected rows take their bytes from the sample itself, so they follow the sample if its
    // gains change; the offsets and the layout of the rows are what is fixed here.
    const std::vector<uint8_t> bytes = read_file(sample_image("truncated_2048"));
    char first_row[64];
    std::snprintf(first_row, sizeof(first_row), "  0x075b  pd_left_gain         %02x %02x",
                  bytes[0x75b], bytes[0x75c]);
    // pd_left_gain starts at 0x075b and the dump ends at 0x0800, which leaves 165 bytes: ten full
    // rows of 16 and one of 5, starting at 0x075b + 160 = 0x07fb. The buffer of 64 is enough for
    // the 47 characters and the terminator.
    char last_row[64];
    std::snprintf(last_row, sizeof(last_row),
                  "\n  0x07fb                       %02x %02x %02x %02x %02x\n", bytes[0x7fb],
                  bytes[0x7fc], bytes[0x7fd], bytes[0x7fe], bytes[0x7ff]);
    // The last row, the remark on the missing bytes and the next field are searched for as one
    // string, so nothing may stand between them. The next field starts at 0x075b + 442 = 0x0915.
    for (const std::string& line : {
                 std::string(first_row),
                 std::string(last_row) +
                         "                               (165 of its 442 bytes: the dump ends at "
                         "0x0800)\n"
                         "  0x0915  pd_right_gain        (beyond the end of the dump)\n",
         }) {
        EXPECT_NE(cut.out.find(line), std::string::npos) << line << "\n" << cut.out;
    }
    // A field that is cut must not also be reported as lying wholly past the end.
    EXPECT_EQ(cut.out.find("pd_left_gain         (beyond"), std::string::npos) << cut.out;
}

// A whole-EEPROM read of 8 KiB with the image at 0x800.
class Dump : public ::testing::Test {
  protected:
    // The image covers 4954 bytes from 0x0800 to 0x1b59; the rest stays 0xff, as in an erased
    // EEPROM. The image is a corrupt one, so that a window taken at the right place is recognized
    // by its error mask.
    void SetUp() override {
        std::vector<uint8_t> bytes(8192, 0xff);
        const std::vector<uint8_t> image = read_file(sample_image("corrupt_pdaf"));
        std::copy(image.begin(), image.end(), bytes.begin() + 0x800);
        write_file(dump, bytes);
    }
    // Has to be declared before dump, whose initializer calls dir.file(): members are initialized
    // in the order of their declaration.
    TempFolder dir;
    const std::string dump = dir.file("eeprom.bin");
};

TEST_F(Dump, AWindowIsTakenOnlyWhenAskedFor) {
    // 8192 bytes are more than the 4954 of an image, and without a window that is bad input, not a
    // finding: 2 and not 1.
    EXPECT_EQ(otptool({"inspect", dump}).exit_code, 2);
    const ToolResult at = otptool({"inspect", "--json", "--offset", "0x800", dump});
    ASSERT_EQ(at.exit_code, 1) << at.err;
    EXPECT_EQ(at.json()["inspect"]["error_mask"], 0x20);
    // Without --length the window is one image long, not the 6144 bytes that the dump still has
    // after the offset.
    EXPECT_EQ(at.json()["size"], 4954);

    // The offset is accepted in decimal as well as in hexadecimal, here on both sides of a diff.
    const ToolResult same = otptool({"diff", "-q", "--offset", "2048", dump, dump});
    EXPECT_EQ(same.exit_code, 0);
    const ToolResult cut =
            otptool({"inspect", "--json", "--offset", "2048", "--length", "2048", dump});
    EXPECT_EQ(cut.json()["inspect"]["truncated"], true);
    EXPECT_EQ(cut.json()["size"], 2048);
    // From the start, the bytes are those of an erased EEPROM: nothing is valid.
    const ToolResult start = otptool({"inspect", "--json", "--length", "4954", dump});
    // Six bits for six blocks. The Batch tests show 0x02 for awb, 0x40 for lsc, 0x20 for pdaf and
    // 0x80 for dualcam, which leaves 0x01 and 0x08 for module_info and af.
    EXPECT_EQ(start.json()["inspect"]["error_mask"], 0xeb);
}

// The text report says which bytes of the dump it decodes; its offsets are the image's.
TEST_F(Dump, TheReportNamesTheWindowItTook) {
    const struct {
        std::vector<std::string> window;
        // What follows the file name at the start of the report. The range names its last byte,
        // not the one after it: 100 bytes from 0x0800 end at 2048 + 100 - 1 = 0x0863, and a single
        // byte begins and ends at 0x0800.
        const char* header;
    } cases[] = {
            {{"--offset", "0x800"},
             ": 4954 bytes (the whole OTP image)\ntaken from bytes 0x0800..0x1b59 of the dump; the "
             "offsets below count from the image's start\n\n"},
            {{"--offset", "2048", "--length", "100"},
             ": 100 bytes, a truncated dump of the 4954-byte OTP image\ntaken from bytes "
             "0x0800..0x0863 of the dump;"},
            {{"--length", "4954"},
             ": 4954 bytes (the whole OTP image)\ntaken from bytes 0x0000..0x1359 of the dump;"},
            // Decimal as the help says, a leading 0 too: not octal.
            {{"--offset", "02048"},
             ": 4954 bytes (the whole OTP image)\ntaken from bytes 0x0800..0x1b59 of the dump;"},
            {{"--offset", "0800", "--length", "0100"},
             ": 100 bytes, a truncated dump of the 4954-byte OTP image\ntaken from bytes "
             "0x0320..0x0383 of the dump;"},
            {{"--offset", "0x800", "--length", "1"},
             ": 1 byte, a truncated dump of the 4954-byte OTP image\ntaken from bytes "
             "0x0800..0x0800 of the dump;"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"inspect"};
        args.insert(args.end(), c.window.begin(), c.window.end());
        args.push_back(dump);
        const ToolResult result = otptool(args);
        // The header must begin right behind the dump's path, with which the report opens. A
        // header that is missing gives npos and fails as well.
        EXPECT_EQ(result.out.find(c.header), dump.size()) << result.out.substr(0, 300);
    }
    // The image's own offsets, not the dump's.
    const ToolResult hex = otptool({"inspect", "--hex", "--offset", "0x800", dump});
    // In the dump this field lies at 0x0838; the report has to print 0x0038.
    EXPECT_NE(hex.out.find("\n  0x0038  awb_rg  "), std::string::npos) << hex.out;
    const ToolResult plain = otptool({"inspect", sample_image("flawless")});
    // A file that is read whole gets no line about a window.
    EXPECT_EQ(plain.out.find("taken from"), std::string::npos);
}

// run and build --from, which a whole-EEPROM dump is given to as well, take the window too.
TEST_F(Dump, RunAndBuildFromTakeTheWindow) {
    const ToolResult run = otptool({"run", "--json", "--offset", "0x800", dump, "--data-root",
                                    make_folder(dir.file("data"))});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(run.json()["error_mask"], 0x20);
    // An empty object asks for no change, so build has nothing to do but write out the window it
    // took.
    write_text(dir.file("none.json"), "{}");
    const ToolResult built = otptool({"build", dir.file("none.json"), "--from", dump, "--offset",
                                      "2048", "-o", dir.file("out.bin")});
    EXPECT_EQ(built.exit_code, 0) << built.err;
    // Byte for byte the sample, its PDAF corruption included: build does not repair a block that
    // it was not asked to change.
    EXPECT_EQ(read_file(dir.file("out.bin")), read_file(sample_image("corrupt_pdaf")));
}

// diff takes the window out of a dump only: an image of at most 4954 bytes beside it is whole.
TEST_F(Dump, DiffTakesTheWindowOutOfTheDumpOnly) {
    const struct {
        // Options and the two files, the files last. They follow "diff -q", which leaves the exit
        // code as the result to check.
        std::vector<std::string> args;
        // 0 when both sides are the same, 1 when they differ.
        int exit_code;
    } cases[] = {
            {{"--offset", "0x800", dump, sample_image("corrupt_pdaf")}, 0},
            {{"--offset", "0x800", sample_image("corrupt_pdaf"), dump}, 0},
            {{"--offset", "0x800", "--length", "4954", dump, sample_image("corrupt_pdaf")}, 0},
            {{"--offset", "0x800", dump, sample_image("flawless")}, 1},
            // A truncated dump is also taken whole: it differs from the image it cuts.
            {{"--offset", "0x800", dump, sample_image("truncated_2048")}, 1},
            {{"--offset", "0x10", sample_image("flawless"), sample_image("flawless")}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"diff", "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult result = otptool(args);
        // The label names the third and the last argument. Where --length is given the third is
        // that option and not the first file.
        EXPECT_EQ(result.exit_code, c.exit_code) << c.args[2] << " " << c.args.back() << result.err;
    }
}

TEST(Batch, OneLineAFileAndATotal) {
    const ToolResult result = otptool({"inspect", sample_image("flawless"),
                                       sample_image("truncated_2048"), sample_image("corrupt_awb")});
    EXPECT_EQ(result.exit_code, 1);
    // The entire output is compared, so the order of the files, the order of the blocks and the
    // total are all fixed here. The mask of the truncated dump is 0x20 | 0x80 = 0xa0, one bit for
    // each of the two blocks that do not fit.
    EXPECT_EQ(result.out,
              sample_image("flawless") +
                      ": module_info=valid awb=valid af=valid lsc=valid pdaf=valid dualcam=valid "
                      "mask=0x00 warnings=0\n" +
                      sample_image("truncated_2048") +
                      ": module_info=valid awb=valid af=valid lsc=valid pdaf=does_not_fit "
                      "dualcam=does_not_fit mask=0xa0 warnings=0\n" +
                      sample_image("corrupt_awb") +
                      ": module_info=valid awb=invalid af=valid lsc=valid pdaf=valid dualcam=valid "
                      "mask=0x02 warnings=0\n"
                      "3 files: 1 ok, 2 with findings, 0 bad input; 0 with warnings\n");

    // "-" reads standard input, and may stand among ordinary files.
    const ToolResult as_json = otptool({"inspect", "--json", sample_image("flawless"), "-"},
                                       stdin_from(sample_image("empty_lsc")));
    // In a batch --json writes one object a line instead of one document, so the output is parsed
    // line by line. A line that is not JSON makes parse() throw, which fails the test.
    std::istringstream lines(as_json.out);
    std::vector<nlohmann::json> objects;
    for (std::string line; std::getline(lines, line);)
        objects.push_back(nlohmann::json::parse(line));
    // Two files and the total. ASSERT, because the checks below index up to objects[2].
    ASSERT_EQ(objects.size(), 3u) << as_json.out;
    EXPECT_EQ(objects[0]["verdicts"]["lsc"], "valid");
    EXPECT_EQ(objects[1]["file"], "standard input");
    EXPECT_EQ(objects[1]["verdicts"]["lsc"], "empty");
    EXPECT_EQ(objects[1]["error_mask"], 0x40);
    // Compared as a whole object: a counter that is added or renamed fails here, not just a wrong
    // number.
    EXPECT_EQ(objects[2]["total"],
              nlohmann::json::parse(R"({"files": 2, "ok": 1, "findings": 1, "bad_input": 0,
                                        "with_warnings": 0})"));
}

TEST(Batch, TheExitCodeIsTheWorstAndErrorsNameTheirFile) {
    TempFolder dir;
    write_text(dir.file("empty.bin"), "");
    struct Case {
        std::vector<std::string> args;
        int exit_code;
    };
    // The codes rank as 0 for ok, 1 for findings and 2 for bad input. The worst file is placed
    // first or in the middle, so a tool that returned the code of its last file would fail.
    const Case cases[] = {
            {{sample_image("flawless"), sample_image("flawless")}, 0},
            {{"--summary", sample_image("flawless")}, 0},
            {{"--summary", sample_image("blank")}, 1},
            {{sample_image("blank"), sample_image("flawless")}, 1},
            {{sample_image("blank"), dir.file("empty.bin"), sample_image("flawless")}, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"inspect"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult result = otptool(args);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.args.back();
        // --summary is an option and not a file, so it is taken off the count. It gives a single
        // file the batch form, one line and the total.
        const size_t files = c.args.size() - (c.args[0] == "--summary" ? 1 : 0);
        // One line a file, bad input too, and the total.
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), static_cast<long>(files) + 1)
                << result.out;
    }
    const ToolResult bad = otptool({"inspect", sample_image("flawless"), dir.file("empty.bin")});
    // The error goes to standard error with the tool's name in front and, as the next check shows,
    // also into that file's line on standard output. The two must agree in wording.
    EXPECT_EQ(bad.err,
              "otptool: " + dir.file("empty.bin") + ": empty file; an OTP image has 4954 bytes\n");
    EXPECT_NE(bad.out.find("\n" + dir.file("empty.bin") +
                           ": bad input: empty file; an OTP image has 4954 bytes\n2 files: 1 ok, "
                           "0 with findings, 1 bad input"),
              std::string::npos)
            << bad.out;
}

TEST(Batch, AThousandImagesInOneRun) {
    TempFolder dir;
    const std::vector<uint8_t> image = read_file(sample_image("flawless"));
    std::vector<std::string> args = {"inspect"};
    // Files of their own and not one path a thousand times, so each argument is a separate file to
    // open.
    for (int i = 0; i < 1000; ++i) {
        const std::string path = dir.file(std::to_string(i) + ".bin");
        write_file(path, image);
        args.push_back(path);
    }
    const ToolResult result = otptool(args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("\n1000 files: 1000 ok, 0 with findings"), std::string::npos);
}

// git diff through textconv: the report of each side, whatever its verdict.
TEST(Textconv, GivesTheReportWithoutTheFileNameAndExitsZero) {
    const ToolResult result = otptool({"inspect", "--textconv", sample_image("corrupt_af")});
    // The same image without --textconv would give 1 for its corrupt block. Git takes a nonzero
    // exit of a textconv command as a failure and gives up the diff.
    EXPECT_EQ(result.exit_code, 0);
    // rfind with position 0 tests for a prefix: the report begins with the size, where the plain
    // report has the file name.
    EXPECT_EQ(result.out.rfind("4954 bytes (the whole OTP image)\n", 0), 0u) << result.out;
    EXPECT_EQ(result.out.find(sample_image("corrupt_af")), std::string::npos);
    EXPECT_NE(result.out.find("invalid"), std::string::npos);
}

// Bad input is the text of its side, so that git diff goes on; the name git gave the
// temporary file is left out of it.
TEST(Textconv, BadInputIsTheTextAndExitsZero) {
    TempFolder dir;
    write_text(dir.file("empty.otp"), "");
    write_file(dir.file("dump.otp"), std::vector<uint8_t>(8192, 0xff));
    // One case for each way to have no image: nothing in the file, too much in it, no file at all.
    const struct {
        std::string path;
        std::string text;
    } cases[] = {
            {dir.file("empty.otp"), "otptool: empty file; an OTP image has 4954 bytes\n"},
            {dir.file("dump.otp"),
             "otptool: 8192 bytes, longer than the 4954-byte OTP image (give --offset or --length "
             "to "
             "take it out of a longer dump)\n"},
            {dir.file("missing.otp"), "otptool: cannot open: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const ToolResult result = otptool({"inspect", "--textconv", c.path});
        EXPECT_EQ(result.exit_code, 0) << c.path;
        // The whole output is compared, so neither a path nor a partial report may come with the
        // message.
        EXPECT_EQ(result.out, c.text);
        EXPECT_EQ(result.err, "");
    }
}

TEST(Textconv, GitDiffShowsTheFieldsThatChangedAndBadInput) {
    // Without git on the machine the test is skipped and not failed.
    if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no git";
    TempFolder dir;
    // Each std::system call starts a new shell, so the change of folder is part of the prefix. The
    // path is not quoted, so the temporary folder's path must not contain spaces or other
    // characters special to the shell.
    const std::string git = "cd " + dir.path() + " && git -c init.defaultBranch=main ";
    // Ties *.otp files to a diff driver named otp; the textconv command for that name is
    // configured in the repository below.
    write_text(dir.file(".gitattributes"), "*.otp diff=otp\n");
    write_file(dir.file("module.otp"), read_file(sample_image("flawless")));
    // The identity is set in the repository itself, because a commit needs one and the machine may
    // have none. The textconv command is quoted so that the shell hands it to git config as one
    // argument; git adds the file name when it runs it.
    ASSERT_EQ(std::system((git +
                           "init -q && git config user.email t@example.com && "
                           "git config user.name t && git config diff.otp.textconv '" +
                           std::string(OTPTOOL) +
                           " inspect --textconv' && git add -A && "
                           "git commit -qm one")
                                  .c_str()),
              0);
    // States of the working file, each compared with the flawless image that was committed. An
    // empty one and one that is too long show that the diff goes on over bad input.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> lines;  // in the diff
    } changes[] = {
            {"corrupt_af",
             read_file(sample_image("corrupt_af")),
             {"\n-af          0x0052..0x0068  0x01  0x01e1  0x01e1    valid\n",
              "\n+af (invalid)\n"}},
            {"empty", {}, {"\n+otptool: empty file; an OTP image has 4954 bytes\n"}},
            {"8_KiB_dump",
             std::vector<uint8_t>(8192, 0xff),
             {"\n+otptool: 8192 bytes, longer than the 4954-byte OTP image"}},
    };
    for (const auto& change : changes) {
        // Nothing is staged or committed after the first commit, so git diff compares each change
        // with the flawless image and not with the change before it.
        write_file(dir.file("module.otp"), change.bytes);
        // git diff exits with 0 even when there are differences, unless told otherwise, so another
        // code means that it failed, for instance over the textconv command.
        ASSERT_EQ(std::system((git + "diff > diff.txt 2> errors.txt").c_str()), 0) << change.name;
        const std::vector<uint8_t> bytes = read_file(dir.file("diff.txt"));
        const std::string diff(bytes.begin(), bytes.end());
        for (const std::string& line : change.lines) {
            EXPECT_NE(diff.find(line), std::string::npos) << change.name << ":\n" << diff;
        }
        EXPECT_EQ(diff.find(dir.path()), std::string::npos) << "no temporary name: " << diff;
    }
}

// File names are any bytes; JSON text is UTF-8, so every JSON output writes a name in the one
// printable form of the line commands (\xNN for a byte that is not UTF-8), from which its bytes
// come back; the text reports keep the name as it is.
TEST(JsonOutput, AFileNameThatIsNotUtf8IsWrittenInItsPrintableForm) {
    TempFolder dir;
    // The escape ends at the dot because a dot is not a hexadecimal digit. In a new name the
    // character after \xe9 must not be one either, or the compiler would take it into the escape.
    const std::string name = dir.file("caf\xe9.bin");
    // With the doubled backslash these are the four characters \xe9 as text, the form expected in
    // JSON.
    const std::string printable = dir.file("caf\\xe9.bin");
    write_file(name, read_file(sample_image("flawless")));
    write_file(dir.file("vide\xe9.bin"), {});
    const ToolResult one = otptool({"inspect", "--json", name});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    // The byte 0xe9 followed by a dot is not valid UTF-8, and the parser refuses such text, so a
    // name written unchanged would already fail in json().
    EXPECT_EQ(one.json()["inspect"]["file"], printable);

    const ToolResult batch = otptool({"inspect", "--json", name, dir.file("vide\xe9.bin")});
    // The empty second file is bad input, which outranks the good first one.
    EXPECT_EQ(batch.exit_code, 2);
    std::istringstream lines(batch.out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(nlohmann::json::parse(line)["file"], printable);
    ASSERT_TRUE(std::getline(lines, line));
    const nlohmann::json bad = nlohmann::json::parse(line);
    EXPECT_EQ(bad["file"], dir.file("vide\\xe9.bin"));
    // The name appears a second time inside the error text and needs the same form there.
    EXPECT_EQ(bad["error"].get<std::string>().rfind(dir.file("vide\\xe9.bin: empty file"), 0), 0u)
            << bad;

    const ToolResult diff = otptool({"diff", "--json", name, name});
    EXPECT_EQ(diff.json()["a"]["file"], printable);

    // Here the data root has such a name as well, so the paths that run derives from it are
    // covered too.
    const ToolResult run =
            otptool({"run", "--json", name, "--data-root", make_folder(dir.file("r\xe9pertoire"))});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const nlohmann::json ran = run.json();
    EXPECT_EQ(ran["image"]["file"], printable);
    EXPECT_EQ(ran["data_root"], dir.file("r\\xe9pertoire"));
    // The path built below the data root must carry the printable form in its folder part.
    EXPECT_EQ(ran["export_file"]["host_path"],
              dir.file("r\\xe9pertoire") + "/misc/camera/arcsoft_otp.bin");

    // The other half of the rule: the text report starts with the raw byte, unchanged.
    const ToolResult text = otptool({"inspect", name});
    EXPECT_EQ(text.out.rfind(name + ": 4954 bytes", 0), 0u) << "the text keeps the name as it is";
}

}  // namespace
}  // namespace otptool_test
