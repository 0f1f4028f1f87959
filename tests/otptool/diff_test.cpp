// SPDX-License-Identifier: Apache-2.0
// otptool diff for scripts: JSON, a quiet exit code, and verdicts that change where no checksum
// does.
#include <gtest/gtest.h>

#include "tool_process.h"

namespace otptool_test {
namespace {

TEST(Diff, JsonNamesEachChangedFieldAndVerdict) {
    // The changed image is sealed again, so its AWB verdict stays valid on both sides and the
    // out-of-limit value shows in b's error_mask alone.
    const ToolResult result =
            otptool({"diff", "--json", sample_image("flawless"), sample_image("awb_out_of_limit")});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    const nlohmann::json diff = result.json();
    EXPECT_EQ(diff["identical"], false);
    EXPECT_EQ(diff["a"]["error_mask"], 0);
    EXPECT_EQ(diff["b"]["error_mask"], 0x04);
    EXPECT_EQ(diff["blocks"]["lsc"]["same"], true);
    const nlohmann::json& awb = diff["blocks"]["awb"];
    EXPECT_EQ(awb["same"], false);
    EXPECT_EQ(awb["verdict"], nlohmann::json::parse(R"(["valid", "valid"])"));
    // Stops the test here if the field is absent: the const operator[] below may not be given a
    // missing key.
    ASSERT_TRUE(awb["fields"].contains("awb_rg")) << awb.dump(2);
    EXPECT_EQ(awb["fields"]["awb_rg"][0]["from"], 565);
    EXPECT_NE(awb["stored_checksum"][0], awb["stored_checksum"][1]);

    const ToolResult same =
            otptool({"diff", "--json", sample_image("flawless"), sample_image("flawless")});
    EXPECT_EQ(same.exit_code, 0);
    const nlohmann::json unchanged = same.json();
    EXPECT_EQ(unchanged["identical"], true);
    // A range-for over a JSON object yields its values, so block is a block's record without its
    // name.
    for (const auto& block : unchanged["blocks"]) EXPECT_EQ(block["same"], true);
}

TEST(Diff, ACutBlockShowsAsAVerdictChangeWithChecksumsThatAgree) {
    const ToolResult text =
            otptool({"diff", sample_image("flawless"), sample_image("truncated_2048")});
    EXPECT_EQ(text.exit_code, 1);
    // Matched as one run of text, so the order of the blocks counts as well as the wording.
    EXPECT_NE(text.out.find("checksums that differ: none; verdicts that differ: pdaf valid -> "
                            "does not fit, dualcam valid -> does not fit"),
              std::string::npos)
            << text.out;
    const ToolResult as_json =
            otptool({"diff", "--json", sample_image("flawless"), sample_image("truncated_2048")});
    EXPECT_EQ(as_json.json()["blocks"]["pdaf"]["verdict"],
              nlohmann::json::parse(R"(["valid", "does not fit"])"));
    // The stored checksums agree, so same has to take the verdict into account: valid against
    // "does not fit" is a difference.
    EXPECT_EQ(as_json.json()["blocks"]["pdaf"]["same"], false);
}

// The text and the JSON are made from one record of each block: a block is the same in both or
// in neither.
TEST(Diff, TextAndJsonAgreeOnEveryBlock) {
    // The last sample is compared with itself, which covers the case where each block is the same.
    for (const char* sample : {"blank", "corrupt_awb", "empty_lsc", "awb_out_of_limit",
                               "truncated_2048", "corrupt_dualcam", "flawless"}) {
        const ToolResult text = otptool({"diff", sample_image("flawless"), sample_image(sample)});
        const ToolResult as_json =
                otptool({"diff", "--json", sample_image("flawless"), sample_image(sample)});
        // Kept in a named value because items() only refers to the object it walks, which has to
        // outlive the loop.
        const nlohmann::json blocks = as_json.json()["blocks"];
        for (const auto& [name, block] : blocks.items()) {
            // The newlines at both ends make the match a whole line: for lsc with same true it
            // looks for "lsc: same" and nothing else on that line.
            const std::string line = "\n" + name + (block["same"] ? ": same\n" : ": differs\n");
            EXPECT_NE(text.out.find(line), std::string::npos) << sample << line << text.out;
        }
    }
}

TEST(Diff, QuietGivesOnlyTheExitCode) {
    struct Case {
        const char* a;
        const char* b;
        int exit_code;
    };
    // The last pair has no flawless image on either side: a blank and a cut image still compare,
    // and give 1 for a difference.
    for (const Case& c : {Case{"flawless", "flawless", 0}, Case{"flawless", "corrupt_dualcam", 1},
                          Case{"blank", "truncated_2048", 1}}) {
        for (const char* flag : {"-q", "--quiet"}) {
            const ToolResult result = otptool({"diff", flag, sample_image(c.a), sample_image(c.b)});
            EXPECT_EQ(result.exit_code, c.exit_code) << c.a << " " << c.b;
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "");
        }
    }
}

}  // namespace
}  // namespace otptool_test
