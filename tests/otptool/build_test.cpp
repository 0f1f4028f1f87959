// SPDX-License-Identifier: Apache-2.0
// otptool build beyond the round trip: editing a field and resealing, the sealing rules, the
// payload from a file, truncation; and diff over the images it makes.
#include <gtest/gtest.h>

#include "otp_image.h"
#include "tool_process.h"

namespace otptool_test {
namespace {

// Runs otptool build and diff as a user would and reads the resulting image back through
// otp::Image. A test hands its JSON to build(), which writes it into the fixture's folder, runs
// the tool, by default over the flawless sample, and returns the image; valid() and
// expect_others_untouched() then judge the result. The image also stays in the folder as out.bin,
// so a test that runs diff on it must call build() first. Sealing reuses the fixture with one row
// of seal_cases per run, and the last test compares ready-made samples without building.
class Build : public ::testing::Test {
  protected:
    // Builds the JSON text on the flawless sample (or on nothing) and returns the image.
    otp::Image build(const std::string& json, bool from_flawless = true,
                     const std::vector<std::string>& extra = {}) {
        write_text(dir.file("edit.json"), json);
        std::vector<std::string> args = {"build", dir.file("edit.json"), "-o", dir.file("out.bin")};
        if (from_flawless) args.insert(args.end(), {"--from", sample_image("flawless")});
        // Extra options go last, after the complete command, so a row can add "--seal" without
        // knowing the rest.
        args.insert(args.end(), extra.begin(), extra.end());
        const ToolResult result = otptool(args);
        // ASSERT_EQ needs a function returning void, so a failure is only recorded here and the
        // read below still takes place.
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return otp::Image(read_file(dir.file("out.bin")));
    }

    // Both conditions count: a block with flag 255 is not valid even if its checksum matches.
    static bool valid(const otp::Image& image, otp_block_id block) {
        return image.flag(block) == 1 &&
               image.stored_checksum(block) == image.computed_checksum(block);
    }

    // The bytes of every block but one are those of the flawless module.
    static void expect_others_untouched(const otp::Image& image, otp_block_id edited) {
        // Needs an image of full length, since the loop below indexes up to the end of the other
        // blocks. Bytes that belong to no block are not compared.
        const otp::Image flawless = otp::Image::flawless();
        for (int b = 0; b < OTP_BLOCK_COUNT; ++b) {
            if (b == edited) continue;
            // Runs from the flag byte through the block's last byte, both included, so a changed
            // flag or checksum is found as well as a changed field.
            for (uint32_t i = otp_blocks[b].flag; i <= otp_block_end(otp_blocks[b]); ++i) {
                // ASSERT_EQ leaves only this helper, at the first differing byte; the calling test
                // goes on.
                ASSERT_EQ(image.bytes()[i], flawless.bytes()[i])
                        << otp_blocks[b].name << " byte " << i;
            }
        }
    }

    TempFolder dir;
};

TEST_F(Build, EditingOneFieldReseals) {
    // No checksum or state is given, so the tool has to reseal the block on its own because a
    // field has changed.
    const otp::Image image = build(R"({"blocks": {"awb": {"fields": {"awb_rg": 600}}}})");
    EXPECT_EQ(image.get(OTP_FIELD_AWB_RG), 600);
    EXPECT_TRUE(valid(image, OTP_BLOCK_AWB));
    expect_others_untouched(image, OTP_BLOCK_AWB);

    const ToolResult diff = otptool({"diff", sample_image("flawless"), dir.file("out.bin")});
    EXPECT_EQ(diff.exit_code, 1);
    EXPECT_NE(diff.out.find("awb_rg: 565 -> 600"), std::string::npos) << diff.out;
    // The newline after awb pins the list to that one block; a second name would break the match.
    EXPECT_NE(diff.out.find("checksums that differ: awb\n"), std::string::npos) << diff.out;
    EXPECT_NE(diff.out.find("lsc: same"), std::string::npos) << diff.out;
}

// One rule for the AWB block and what it leaves behind. The explicit 848 is 0x0350, the flawless
// checksum, so without --seal it is stored as given and no longer matches once awb_rg is 600. For
// {"flag": 1} no field changes, the new sum equals the old one, and valid and checksum_kept are
// both true. A corrupt state must change the stored checksum, so there both are false.
struct SealCase {
    const char* name;
    const char* block_json;  // the AWB block's entry
    std::vector<std::string> extra;
    uint8_t flag;
    bool valid;
    bool checksum_kept;  // the flawless module's stored checksum is still there
};
void PrintTo(const SealCase& c, std::ostream* out) {
    *out << c.name;
}

// All on the flawless module, whose AWB checksum is 0x0350; awb_rg 600 changes the sum.
const SealCase seal_cases[] = {
        {"fields_without_checksum_seal", R"({"fields": {"awb_rg": 600}})", {}, 1, true, false},
        {"explicit_checksum_is_stored",
         R"({"fields": {"awb_rg": 600}, "checksum": 848})",
         {},
         1,
         false,
         true},
        {"explicit_checksum_with_seal_flag",
         R"({"fields": {"awb_rg": 600}, "checksum": 848})",
         {"--seal"},
         1,
         true,
         false},
        {"checksum_seal", R"({"checksum": "seal", "fields": {"awb_rg": 600}})", {}, 1, true, false},
        {"state_valid", R"({"state": "valid", "fields": {"awb_rg": 600}})", {}, 1, true, false},
        {"state_corrupt", R"({"state": "corrupt"})", {}, 1, false, false},
        {"state_corrupt_survives_seal_flag", R"({"state": "corrupt"})", {"--seal"}, 1, false, false},
        {"state_empty", R"({"state": "empty"})", {}, 0, false, true},
        {"flag_other_than_one_stays_empty",
         R"({"flag": 255, "fields": {"awb_rg": 600}})",
         {},
         255,
         false,
         true},
        {"flag_one_seals", R"({"flag": 1})", {}, 1, true, true},
        {"inspect_only_is_ignored", R"({"inspect": {"verdict": "invalid"}})", {}, 1, true, true},
};

class Sealing : public Build, public ::testing::WithParamInterface<SealCase> {};

TEST_P(Sealing, FollowsWhatTheBlockAsksFor) {
    const SealCase& c = GetParam();
    const otp::Image image =
            build(std::string(R"({"blocks": {"awb": )") + c.block_json + "}}", true, c.extra);
    // Checked on its own, because valid alone could not tell flag 0 from flag 255.
    EXPECT_EQ(image.flag(OTP_BLOCK_AWB), c.flag);
    EXPECT_EQ(image.stored_checksum(OTP_BLOCK_AWB) == image.computed_checksum(OTP_BLOCK_AWB) &&
                      image.flag(OTP_BLOCK_AWB) == 1,
              c.valid);
    // Separates a checksum left alone from one calculated anew, which the comparison above cannot
    // do.
    EXPECT_EQ(image.stored_checksum(OTP_BLOCK_AWB) == 0x0350, c.checksum_kept);
    expect_others_untouched(image, OTP_BLOCK_AWB);
}

INSTANTIATE_TEST_SUITE_P(Rules, Sealing, ::testing::ValuesIn(seal_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(Build, WithoutABaseEveryBlockNotNamedIsEmpty) {
    // Passing false leaves out --from, so the JSON is the only source of content.
    const otp::Image image = build(R"({"blocks": {"af": {"fields": {"af_macro": 700}}}})", false);
    ASSERT_EQ(image.size(), OTP_IMAGE_SIZE);
    EXPECT_TRUE(valid(image, OTP_BLOCK_AF));
    EXPECT_EQ(image.get(OTP_FIELD_AF_MACRO), 700);
    for (const otp_block_id block :
         {OTP_BLOCK_MODULE_INFO, OTP_BLOCK_AWB, OTP_BLOCK_LSC, OTP_BLOCK_PDAF, OTP_BLOCK_DUALCAM}) {
        EXPECT_EQ(image.flag(block), 0) << otp_blocks[block].name;
    }
}

TEST_F(Build, ValuesTakeTheirFieldsEncoding) {
    // The numbers are the ends of their ranges: 255 for a byte, -32768 and 32767 for signed and
    // 65535 for unsigned 16 bits. The hex string mixes upper and lower case, and both must be
    // read.
    const otp::Image image = build(R"({"blocks": {
        "module_info": {"fields": {"module_id": 255, "module_reserved_2": "A0b1C2d3E4f5"}},
        "af": {"fields": {"af_infinity": -1, "af_macro": -32768, "af_start": 32767}},
        "pdaf": {"fields": {"pd_version": 65535}}}})");
    EXPECT_EQ(image.get(OTP_FIELD_MODULE_ID), 255);
    const std::vector<uint8_t> reserved(image.bytes().begin() + 2, image.bytes().begin() + 8);
    EXPECT_EQ(reserved, (std::vector<uint8_t>{0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5}));
    // -1 is 0xffff in 16 bits, so these two bytes hold in either byte order and do not pin it
    // down.
    EXPECT_EQ(image.bytes()[85], 0xff);
    EXPECT_EQ(image.bytes()[86], 0xff);
    EXPECT_EQ(image.get(OTP_FIELD_AF_MACRO), -32768);
    EXPECT_EQ(image.get(OTP_FIELD_AF_START), 32767);
    EXPECT_EQ(image.get(OTP_FIELD_PD_VERSION), 65535);
    for (const otp_block_id block : {OTP_BLOCK_MODULE_INFO, OTP_BLOCK_AF, OTP_BLOCK_PDAF}) {
        EXPECT_TRUE(valid(image, block)) << otp_blocks[block].name;
    }
}

TEST_F(Build, DualCameraPayloadFromAFileRelativeToTheJson) {
    std::vector<uint8_t> payload(OTP_DUALCAM_PAYLOAD_SIZE);
    // The pattern starts 3, 10, 17 and wraps at 256, so element 37 is 262 - 256 = 6. Since 7 is
    // odd, any 256 bytes in a row are all different, and a payload shifted by a few bytes would
    // not match.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + 3);
    write_file(dir.file("payload.bin"), payload);
    const otp::Image image = build(
            R"({"blocks": {"dualcam": {"fields": {"dualcam_payload": {"file": "payload.bin"}}}}})");
    const uint32_t offset = otp_fields[OTP_FIELD_DUALCAM_PAYLOAD].offset;
    // Compares the raw bytes at the field's offset with the file's, so the payload must be copied
    // as it is.
    EXPECT_EQ(std::vector<uint8_t>(image.bytes().begin() + offset,
                                   image.bytes().begin() + offset + OTP_DUALCAM_PAYLOAD_SIZE),
              payload);
    EXPECT_TRUE(valid(image, OTP_BLOCK_DUALCAM));
}

TEST_F(Build, SizeCutsATruncatedDump) {
    // No block is named, so the result must be the first 1000 bytes of the base, with nothing
    // resealed or padded.
    const otp::Image image = build(R"({"size": 1000})");
    ASSERT_EQ(image.size(), 1000u);
    const std::vector<uint8_t> flawless = otp::Image::flawless().bytes();
    EXPECT_EQ(image.bytes(), std::vector<uint8_t>(flawless.begin(), flawless.begin() + 1000));
}

TEST_F(Build, DiffOfIdenticalImages) {
    const ToolResult same = otptool({"diff", sample_image("flawless"), sample_image("flawless")});
    EXPECT_EQ(same.exit_code, 0);
    // The newlines on both sides require "identical" to be a line of its own.
    EXPECT_NE(same.out.find("\nidentical\n"), std::string::npos) << same.out;
    const ToolResult corrupt =
            otptool({"diff", sample_image("flawless"), sample_image("corrupt_lsc")});
    EXPECT_EQ(corrupt.exit_code, 1);
    EXPECT_NE(corrupt.out.find("checksums that differ: lsc"), std::string::npos) << corrupt.out;
    // The report shows the mask of each image, first the flawless one and then the corrupt one.
    EXPECT_NE(corrupt.out.find("error mask 0x00 -> 0x40"), std::string::npos) << corrupt.out;
}

}  // namespace
}  // namespace otptool_test
