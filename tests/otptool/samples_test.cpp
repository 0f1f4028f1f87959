// SPDX-License-Identifier: Apache-2.0
// Every bundled sample through otptool: inspect's verdicts and exit code, the exact round trip
// through inspect --json and build, and the emulated camera stack agreeing with inspect.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "otp_image.h"
#include "tool_process.h"

namespace otptool_test {
namespace {

// Runs every row of one table through inspect, build and run, with each row giving an image's
// expected error mask and its six block verdicts. The verdict strings are the words inspect
// reports, and the table must use these constants rather than fresh literals, because later checks
// compare the pointers with V. Every test gets its own temporary folder, so what one run exports
// cannot be seen by another. A last test compares the table with the sample sources, so a new
// sample cannot go without a row.
constexpr const char* V = "valid";
constexpr const char* E = "empty";
constexpr const char* I = "invalid";
constexpr const char* N = "does not fit";

struct Sample {
    const char* name;
    uint32_t mask;            // what the plug-in's pass publishes
    const char* verdicts[6];  // module_info, awb, af, lsc, pdaf, dualcam
};
// GoogleTest finds this overload by the argument's type and prints the sample's name in messages
// instead of a dump of the struct's bytes.
void PrintTo(const Sample& sample, std::ostream* out) {
    *out << sample.name;
}

// Each block has its own bit: 0x01 module_info, 0x02 awb, 0x08 af, 0x20 pdaf, 0x40 lsc and 0x80
// dualcam, whether it is empty, invalid or does not fit. Thus blank is 0x01 + 0x02 + 0x08 + 0x20 +
// 0x40 + 0x80 = 0xeb. Bits 0x04 and 0x10 mark values out of limits in blocks that are still valid.
// For a corrupt block only the validity bit is set: corrupt_awb_out_of_limit gives 0x02, not 0x06.
const Sample samples[] = {
        {"flawless", 0x00, {V, V, V, V, V, V}},
        {"blank", 0xeb, {E, E, E, E, E, E}},
        {"empty_module_info", 0x01, {E, V, V, V, V, V}},
        {"empty_awb", 0x02, {V, E, V, V, V, V}},
        {"empty_af", 0x08, {V, V, E, V, V, V}},
        {"empty_lsc", 0x40, {V, V, V, E, V, V}},
        {"empty_pdaf", 0x20, {V, V, V, V, E, V}},
        {"empty_dualcam", 0x80, {V, V, V, V, V, E}},
        {"corrupt_module_info", 0x01, {I, V, V, V, V, V}},
        {"corrupt_awb", 0x02, {V, I, V, V, V, V}},
        {"corrupt_af", 0x08, {V, V, I, V, V, V}},
        {"corrupt_lsc", 0x40, {V, V, V, I, V, V}},
        {"corrupt_pdaf", 0x20, {V, V, V, V, I, V}},
        {"corrupt_dualcam", 0x80, {V, V, V, V, V, I}},
        {"awb_out_of_limit", 0x04, {V, V, V, V, V, V}},
        {"af_out_of_range", 0x10, {V, V, V, V, V, V}},
        {"corrupt_awb_out_of_limit", 0x02, {V, I, V, V, V, V}},
        {"corrupt_af_out_of_range", 0x08, {V, V, I, V, V, V}},
        {"truncated_2048", 0xa0, {V, V, V, V, N, N}},
};

// The order must match the verdicts array, as both are read with the same index.
const char* const block_names[6] = {"module_info", "awb", "af", "lsc", "pdaf", "dualcam"};

class SampleTest : public ::testing::TestWithParam<Sample> {
  protected:
    std::string image() const { return sample_image(GetParam().name); }
    // GoogleTest builds a new fixture for each test, so this folder is never shared between
    // samples or tests.
    TempFolder dir;
};

TEST_P(SampleTest, InspectGivesEachBlocksVerdictAndTheExitCode) {
    const Sample& sample = GetParam();
    const ToolResult result = otptool({"inspect", "--json", image()});
    // The exit code follows the mask and not the verdicts: awb_out_of_limit has six valid blocks
    // and still exits with 1.
    EXPECT_EQ(result.exit_code, sample.mask == 0 ? 0 : 1) << result.err;
    EXPECT_EQ(result.err, "");
    const nlohmann::json report = result.json();
    for (int b = 0; b < 6; ++b) {
        EXPECT_EQ(report["blocks"][block_names[b]]["inspect"]["verdict"], sample.verdicts[b])
                << block_names[b];
    }
    EXPECT_EQ(report["inspect"]["error_mask"], sample.mask);
    EXPECT_EQ(report["inspect"]["status"], sample.mask == 0 ? "ok" : "fail");

    // The text report agrees, verdicts and exit code alike.
    const ToolResult text = otptool({"inspect", image()});
    EXPECT_EQ(text.exit_code, result.exit_code);
    char mask_line[32];
    // At least two hex digits are printed, so mask 0 is looked up as 0x00 and mask 8 as 0x08.
    std::snprintf(mask_line, sizeof(mask_line), "\nerror mask 0x%02x", sample.mask);
    EXPECT_NE(text.out.find(mask_line), std::string::npos) << text.out;
    for (int b = 0; b < 6; ++b) {
        // The newline and the trailing space make the name match as a whole first word of a row,
        // not as part of other text.
        const std::string row_start = std::string("\n") + block_names[b] + " ";
        const size_t row = text.out.find(row_start);
        // This must stop the test: with npos, row + 1 wraps to 0 and the report's first line would
        // be examined instead.
        ASSERT_NE(row, std::string::npos) << block_names[b];
        // Cuts out the row without its newlines. With row at 100 and the next newline at 160, it
        // takes 59 characters from 101 to 159.
        const std::string line = text.out.substr(row + 1, text.out.find('\n', row + 1) - row - 1);
        EXPECT_NE(line.find(sample.verdicts[b]), std::string::npos) << line;
    }
}

// No base image is given to build, so the JSON alone has to carry everything, including the damage
// in the corrupt samples and the shortened length of the truncated one.
TEST_P(SampleTest, InspectJsonBuildsBackTheSameBytes) {
    const std::string json_path = dir.file("image.json");
    const ToolResult inspected = otptool({"inspect", "--json", image()});
    // Exit code 1 is accepted because a failing sample still yields a full report; anything higher
    // leaves nothing to build from.
    ASSERT_LE(inspected.exit_code, 1) << inspected.err;
    write_text(json_path, inspected.out);
    const ToolResult built = otptool({"build", json_path, "-o", dir.file("again.bin")});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    EXPECT_EQ(read_file(dir.file("again.bin")), read_file(image()));
}

TEST_P(SampleTest, RunAgreesWithInspectAndPublishesTheStatus) {
    const Sample& sample = GetParam();
    // inspect's report supplies the expected failures and payload hash, so two separate commands
    // have to agree on one image.
    const nlohmann::json inspected = otptool({"inspect", "--json", image()}).json();
    // A truncated dump is delivered as it is, the way a short EEPROM read would be.
    const ToolResult result = otptool({"run", image(), "--short-read", "--json", "--data-root",
                                       make_folder(dir.file("data"))});
    EXPECT_EQ(result.exit_code, sample.mask == 0 ? 0 : 1) << result.err;
    const nlohmann::json run = result.json();

    EXPECT_EQ(run["error_mask"], sample.mask);
    EXPECT_EQ(run["failures"], inspected["inspect"]["failures"]);
    EXPECT_EQ(run["status"], sample.mask == 0 ? "ok" : "fail");
    // The comparison covers the whole array, so the order of the properties and the absence of
    // extra writes are checked too.
    nlohmann::json written = nlohmann::json::array();
    written.push_back({{"name", "persist.camera.otp.vendor"}, {"value", "Vorna"}, {"result", 0}});
    written.push_back({{"name", "persist.camera.otp.main.status"},
                       {"value", sample.mask == 0 ? "ok" : "fail"},
                       {"result", 0}});
    // The numeric property is written only on failure and in decimal: mask 0xeb becomes "235". A
    // good image must leave it out altogether.
    if (sample.mask != 0) {
        written.push_back({{"name", "persist.camera.otp.main.status.value"},
                           {"value", std::to_string(sample.mask)},
                           {"result", 0}});
    }
    EXPECT_EQ(run["properties_written"], written);

    // The availability words follow the validity of the blocks they stand for.
    const nlohmann::json& items = run["calibration_items"];
    // Validity decides here, not the overall status. For awb_out_of_limit the status is fail with
    // mask 0x04, yet is_wbc stays 1.
    EXPECT_EQ(items["is_wbc"], sample.verdicts[1] == V ? 1 : 0);
    EXPECT_EQ(items["is_afc"], sample.verdicts[2] == V ? 1 : 0);
    EXPECT_EQ(items["is_lsc"], sample.verdicts[3] == V ? 1 : 0);

    // The export file only for a valid dual-camera block, and then holding its payload.
    const nlohmann::json& file = run["export_file"];
    const bool exported = sample.verdicts[5] == V;
    EXPECT_EQ(file["written_by_pass"], exported);
    // The data root is new for this test, so the file can exist only if this pass wrote it.
    EXPECT_EQ(file["exists"], exported);
    EXPECT_EQ(file["host_path"], dir.file("data") + "/misc/camera/arcsoft_otp.bin");
    if (exported) {
        EXPECT_EQ(file["size"], 2048);
        EXPECT_EQ(file["mode"], "0644");
        EXPECT_EQ(file["matches_payload"], true);
        EXPECT_EQ(file["sha256"], inspected["blocks"]["dualcam"]["inspect"]["payload_sha256"]);
    }
}

// The sample names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Samples, SampleTest, ::testing::ValuesIn(samples),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// The check goes one way, from the JSON sources to the table, matching each file name without its
// extension: empty_awb.json needs a row named empty_awb.
TEST(Samples, EveryBundledSampleIsInTheTable) {
    std::set<std::string> listed;
    for (const Sample& sample : samples) listed.insert(sample.name);
    for (const auto& entry : std::filesystem::directory_iterator(OTP_SAMPLES_SOURCE)) {
        if (entry.path().extension() != ".json") continue;
        EXPECT_EQ(listed.count(entry.path().stem().string()), 1u) << entry.path();
    }
}

}  // namespace
}  // namespace otptool_test
