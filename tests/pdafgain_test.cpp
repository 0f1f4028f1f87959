// SPDX-License-Identifier: Apache-2.0
// The PDAF step: gain maps and conversion coefficients copied as their raw 16 bits, the clears
// around them, and the dump read back from the control block.
#include <gtest/gtest.h>

#include <cstring>

#include "plugin_test.h"

namespace {

using namespace test;

// Every byte of the control block starts as the marker, so a byte that the PDAF step leaves alone
// can be told from one it cleared to zero.
class Pdaf : public PluginTest {
  protected:
    Pdaf() : PluginTest(marker) {}

    void SetUp() override {
        PluginTest::SetUp();
        // Fields the block has no value for; the dump shows what the camera stack left there.
        ctrl->pdaf_gain.offset_x = 11;
        ctrl->pdaf_gain.offset_y = 22;
        ctrl->pdaf_gain.ratio_x = 33;
        ctrl->pdaf_gain.ratio_y = 44;
    }

    // Runs a whole pass, then keeps the span from the first to the last line that names the PDAF
    // function. The step's checksum lines fall inside that span, so fixed indexes into the result
    // count from the step's own Enter line.
    std::vector<std::string> step_log(const otp::Image& otp) {
        return lines_of(run_pass(plugin, *ctrl, otp).log, fn::pdafgain);
    }
};

TEST_F(Pdaf, ValidBlockIsCopiedWithTheTailsCleared) {
    const PassResult result = run_pass(plugin, *ctrl, image);
    EXPECT_EQ(published_mask(result), 0u);
    const pdaf_gain_map& gain = ctrl->pdaf_gain;
    EXPECT_EQ(gain.version, image.get(OTP_FIELD_PD_VERSION));
    EXPECT_EQ(gain.map_width, image.get(OTP_FIELD_PD_MAP_WIDTH));
    EXPECT_EQ(gain.map_height, image.get(OTP_FIELD_PD_MAP_HEIGHT));
    EXPECT_EQ(gain.offset_x, 11);
    EXPECT_EQ(gain.offset_y, 22);
    EXPECT_EQ(gain.ratio_x, 33);
    EXPECT_EQ(gain.ratio_y, 44);
    // Each side has 475 entries but the image supplies 221, so entries 221 to 474 must read zero.
    // An entry the step skipped would still hold marker bytes and fail here.
    for (uint32_t j = 0; j < 475; ++j) {
        const int32_t left = j < 221 ? image.get(OTP_FIELD_PD_LEFT_GAIN, j) : 0;
        const int32_t right = j < 221 ? image.get(OTP_FIELD_PD_RIGHT_GAIN, j) : 0;
        ASSERT_EQ(gain.left_gain[j], left) << j;
        ASSERT_EQ(gain.right_gain[j], right) << j;
    }
    const pdaf_dcc_data& dcc = ctrl->pdaf_dcc;
    EXPECT_EQ(dcc.q_format, image.get(OTP_FIELD_PD_Q_FORMAT));
    EXPECT_EQ(dcc.width, image.get(OTP_FIELD_PD_DCC_WIDTH));
    EXPECT_EQ(dcc.height, image.get(OTP_FIELD_PD_DCC_HEIGHT));
    for (uint32_t i = 0; i < 48; ++i)
        EXPECT_EQ(dcc.coefficients[i], image.get(OTP_FIELD_PD_DCC, i));
    // The reserved bytes must still hold the marker: the step may neither copy into them nor clear
    // them.
    for (const uint8_t byte : dcc.reserved) ASSERT_EQ(byte, marker);
    // No availability flag of its own.
    EXPECT_EQ(availability(plugin), (Availability{1, 1, 1}));
}

TEST_F(Pdaf, OnlyAValidPdafBlockReportsNoCalibration) {
    otp::Image only_pdaf = image;
    for (const otp_block_id block :
         {OTP_BLOCK_MODULE_INFO, OTP_BLOCK_AWB, OTP_BLOCK_AF, OTP_BLOCK_LSC, OTP_BLOCK_DUALCAM}) {
        only_pdaf.set_flag(block, 0);
    }
    const PassResult result = run_pass(plugin, *ctrl, only_pdaf);
    // The five cleared blocks add up to the mask: 0x01 + 0x02 + 0x08 + 0x40 + 0x80 = 0xCB. The
    // PDAF bit, 0x20, stays out because that block is still valid.
    EXPECT_EQ(published_mask(result), 0xCBu);
    EXPECT_EQ(availability(plugin), (Availability{0, 0, 0}));
    EXPECT_EQ(ctrl->pdaf_gain.version, image.get(OTP_FIELD_PD_VERSION));
}

// Gains print unsigned, coefficients signed; the map size changes nothing but its fields.
TEST_F(Pdaf, DumpShowsRawValuesWithTheirSigns) {
    image.set(OTP_FIELD_PD_VERSION, 0xFFFF);
    image.set(OTP_FIELD_PD_MAP_WIDTH, 0);
    image.set(OTP_FIELD_PD_MAP_HEIGHT, 0);
    // Entries 0 and 220 are the ends of the 221 gains, as 0 and 47 are of the 48 coefficients, so
    // an offset or count wrong by one shows up.
    image.set(OTP_FIELD_PD_LEFT_GAIN, 0xFFFF, 0);
    image.set(OTP_FIELD_PD_RIGHT_GAIN, 0x8000, 220);
    image.set(OTP_FIELD_PD_Q_FORMAT, 0xFFFF);
    image.set(OTP_FIELD_PD_DCC, 0xFFFF, 0);
    image.set(OTP_FIELD_PD_DCC, 0x7FFF, 1);
    image.set(OTP_FIELD_PD_DCC, 0x8000, 47);
    // Sealing has to follow the last set, because the checksum covers the bytes just changed.
    image.seal(OTP_BLOCK_PDAF);
    const std::vector<std::string> log = step_log(image);
    // The 45 lines are Enter, the flag, four checksum lines, two dump headers, a title and 13 rows
    // for each gain side, a title and size line for the coefficients, their six rows, and Exit.
    ASSERT_EQ(log.size(), 45u);
    EXPECT_EQ(log[0], short_line(fn::pdafgain, "Enter\n"));
    EXPECT_EQ(log[1], line(fn::pdafgain, "xnnn => flag=0x1\n"));
    EXPECT_EQ(log[6], short_line(fn::pdafgain, "-------------PDAF GAIN DUMP------------\n"));
    EXPECT_EQ(log[7], short_line(fn::pdafgain,
                                 "s5k2l9_VersionNum: 65535, OffsetX 11, OffsetY 22, RatioX 33, "
                                 "RatioY 44,MapWidth 0, MapHeight 0\n"));
    EXPECT_EQ(log[8], short_line(fn::pdafgain, "-----------Left_GainMap----------------\n"));
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(log[9].rfind(short_line(fn::pdafgain, "65535, "), 0), 0u) << log[9];
    EXPECT_EQ(log[22], short_line(fn::pdafgain, "-----------Right_GainMap----------------\n"));
    EXPECT_NE(log[35].find(", 32768\n"), std::string::npos) << log[35];
    EXPECT_EQ(log[36], short_line(fn::pdafgain, "-----------PDCCC----------------\n"));
    EXPECT_EQ(log[37], line(fn::pdafgain, strprintf("Q Format=65535, Width=%d,height=%d\n",
                                                    image.get(OTP_FIELD_PD_DCC_WIDTH),
                                                    image.get(OTP_FIELD_PD_DCC_HEIGHT))));
    EXPECT_EQ(log[38].rfind(short_line(fn::pdafgain, "-1, 32767, "), 0), 0u) << log[38];
    // Coefficient rows end with a comma before the newline, unlike the last gain row above.
    EXPECT_NE(log[43].find(", -32768,\n"), std::string::npos) << log[43];
    EXPECT_EQ(log[44], short_line(fn::pdafgain, "Exit\n"));

    // The same bits read differently by field: 0xFFFF is 65535 as a gain but -1 as a coefficient,
    // and 0x8000 is 32768 or -32768.
    EXPECT_EQ(ctrl->pdaf_gain.left_gain[0], 0xFFFF);
    EXPECT_EQ(ctrl->pdaf_gain.right_gain[220], 0x8000);
    EXPECT_EQ(ctrl->pdaf_dcc.coefficients[0], -1);
    EXPECT_EQ(ctrl->pdaf_dcc.coefficients[47], -32768);
}

}  // namespace
