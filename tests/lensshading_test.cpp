// SPDX-License-Identifier: Apache-2.0
// The lens-shading step: the four planes of the 17 x 13 mesh into all four tables, the matrix log,
// and the exported entry called on its own.
#include <gtest/gtest.h>

#include <cstring>

#include "plugin_test.h"

namespace {

using namespace test;

// The order must match the gains array in expect_tables_hold, which pairs the two by index;
// reordering just one would compare the wrong planes.
const otp_field_id planes[] = {OTP_FIELD_LSC_R, OTP_FIELD_LSC_GR, OTP_FIELD_LSC_GB, OTP_FIELD_LSC_B};

// Fixture with a sealed image whose planes can be told apart. The marker given to the base shows
// later which bytes of the tables the step left alone.
class LensShading : public PluginTest {
  protected:
    LensShading() : PluginTest(marker) {}

    void SetUp() override {
        PluginTest::SetUp();
        // Every plane different, with the extremes of a 16-bit entry in the R plane.
        for (uint32_t j = 0; j < 221; ++j) {
            // R counts up from 0, GR from 1000, GB counts down from 65535 and B stays at 1024, so
            // a swapped plane or a shifted entry in R, GR or GB shows up as a wrong value.
            image.set(OTP_FIELD_LSC_R, static_cast<int32_t>(j), j);
            image.set(OTP_FIELD_LSC_GR, static_cast<int32_t>(1000 + j), j);
            image.set(OTP_FIELD_LSC_GB, static_cast<int32_t>(0xFFFF - j), j);
            image.set(OTP_FIELD_LSC_B, 0x0400, j);
        }
        // These two follow the loop, which would otherwise put 0 and 1 back into entries 0 and 1.
        image.set(OTP_FIELD_LSC_R, 0x0400, 0);
        image.set(OTP_FIELD_LSC_R, 0xFFFF, 1);
        // Sealed after the last set, so that the block passes its check with exactly these values.
        image.seal(OTP_BLOCK_LSC);
    }

    // The exported step called directly, as a caller outside the pass would.
    std::vector<std::string> call_directly(eeprom_ctrl* target) {
        LogCapture capture;
        plugin.format_lensshading(target);
        return texts(capture.lines());
    }

    // ctrl only borrows the bytes, so the image must outlive every direct call made through this
    // pointer.
    void point_at(const otp::Image& otp) {
        ctrl->otp_buffer = otp.bytes().data();
        ctrl->otp_num_bytes = static_cast<int32_t>(otp.size());
    }
};

// The tables as the given image would fill them.
void expect_tables_hold(const eeprom_ctrl& ctrl, const otp::Image& image) {
    // All four tables must hold the same mesh, and the reserved fields must keep the marker
    // because the step does not write them.
    for (int t = 0; t < 4; ++t) {
        const mesh_table& table = ctrl.lsc_tables[t];
        EXPECT_EQ(table.table_size, 221) << "table " << t;
        EXPECT_EQ(table.reserved[0], marker) << "table " << t;
        EXPECT_EQ(table.reserved[1], marker) << "table " << t;
        const float* gains[] = {table.r_gain, table.gr_gain, table.gb_gain, table.b_gain};
        for (int p = 0; p < 4; ++p) {
            for (uint32_t j = 0; j < 221; ++j) {
                // Exact comparison is sound here: a float represents every integer up to 65535
                // exactly. A mismatch leaves only this helper, and the calling test carries on.
                ASSERT_EQ(gains[p][j], static_cast<float>(image.get(planes[p], j)))
                        << "table " << t << " plane " << p << " entry " << j;
            }
        }
    }
}

// Compares raw bytes over the whole array, so a single changed size, gain or reserved byte is
// enough to return false.
bool tables_hold_marker(const eeprom_ctrl& ctrl) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(ctrl.lsc_tables);
    for (size_t i = 0; i < sizeof(ctrl.lsc_tables); ++i) {
        if (bytes[i] != marker) return false;
    }
    return true;
}

TEST_F(LensShading, EveryTableGetsTheMeshAsPlainIntegers) {
    const PassResult result = run_pass(plugin, *ctrl, image);
    EXPECT_EQ(published_mask(result), 0u);
    EXPECT_EQ(availability(plugin).lsc, 1);
    expect_tables_hold(*ctrl, image);
    // The raw entry 0x0400 arrives as 1024, not scaled to a gain such as 1.0.
    EXPECT_EQ(ctrl->lsc_tables[0].r_gain[0], 1024.0f);
    EXPECT_EQ(ctrl->lsc_tables[3].r_gain[1], 65535.0f);
}

TEST_F(LensShading, LogsTheThirdTableAsFourMatrices) {
    const PassResult result = run_pass(plugin, *ctrl, image);
    std::vector<std::string> own;  // without the checksum routine's lines
    for (const std::string& text : lines_of(result.log, fn::lensshading)) {
        if (text.find(fn::checksum) == std::string::npos) own.push_back(text);
    }
    // Enter and Exit plus four matrices of one header and 13 rows each: 2 + 4 * 14 = 58.
    ASSERT_EQ(own.size(), 58u);
    EXPECT_EQ(own.front(), line(fn::lensshading, "Enter\n"));
    EXPECT_EQ(own.back(), line(fn::lensshading, "Exit\n"));
    const char* headers[] = {"R", "GR", "GB", "B"};
    for (int p = 0; p < 4; ++p) {
        // Headers fall at 1, 15, 29 and 43, each followed by its 13 rows; the last B row is
        // therefore 56 and Exit is 57.
        const size_t header = 1 + 14 * static_cast<size_t>(p);
        EXPECT_EQ(own[header], line(fn::lensshading, std::string("EEPROM: s5k2l9_matrix MESH ") +
                                                             headers[p] + " MATRIX\n"));
        for (size_t row = 0; row < 13; ++row) {
            // With a start position of 0, rfind matches only at the beginning of the line.
            EXPECT_EQ(own[header + 1 + row].rfind(line(fn::print_matrix, "s5k2l9_matrix:"), 0), 0u)
                    << own[header + 1 + row];
        }
    }
    // The first and the last line of the R matrix: entries 0..16 and 204..220.
    EXPECT_EQ(own[2], line(fn::print_matrix,
                           "s5k2l9_matrix:1024.000f, 65535.000f, 2.000f, 3.000f, 4.000f, 5.000f, "
                           "6.000f, 7.000f, 8.000f, 9.000f, 10.000f,11.000f, 12.000f, 13.000f, "
                           "14.000f, 15.000f, 16.000f,\n"));
    // Row 12 starts at entry 12 * 17 = 204. The format has no space before the twelfth value, here
    // 215, and the expected text must keep that.
    EXPECT_EQ(own[14], line(fn::print_matrix,
                            "s5k2l9_matrix:204.000f, 205.000f, 206.000f, 207.000f, 208.000f, "
                            "209.000f, 210.000f, 211.000f, 212.000f, 213.000f, 214.000f,215.000f, "
                            "216.000f, 217.000f, 218.000f, 219.000f, 220.000f,\n"));
    // Each matrix shows its own plane.
    EXPECT_EQ(own[16], line(fn::print_matrix,
                            "s5k2l9_matrix:1000.000f, 1001.000f, 1002.000f, 1003.000f, 1004.000f, "
                            "1005.000f, 1006.000f, 1007.000f, 1008.000f, 1009.000f, 1010.000f,"
                            "1011.000f, 1012.000f, 1013.000f, 1014.000f, 1015.000f, 1016.000f,\n"));
    EXPECT_NE(own[30].find("s5k2l9_matrix:65535.000f, 65534.000f,"), std::string::npos) << own[30];
    EXPECT_NE(own[56].find("1024.000f,1024.000f, 1024.000f"), std::string::npos) << own[56];
}

TEST_F(LensShading, CorruptBlockAfterAGoodOneKeepsTheEarlierTables) {
    run_pass(plugin, *ctrl, image);
    ASSERT_EQ(availability(plugin).lsc, 1);
    otp::Image later = image;
    // The new B value differs from the 1024 already in the tables, so copying any of the corrupt
    // block would fail the final comparison.
    for (uint32_t j = 0; j < 221; ++j) later.set(OTP_FIELD_LSC_B, 7, j);
    later.corrupt(OTP_BLOCK_LSC);
    run_pass(plugin, *ctrl, later);
    // Only the flag drops while the old mesh stays, so table contents alone do not tell whether
    // the latest pass succeeded.
    EXPECT_EQ(availability(plugin).lsc, 0);
    expect_tables_hold(*ctrl, image);
}

// Called on its own, the exported step does exactly what it does inside the pass.
TEST_F(LensShading, DirectCallHasThePassEffects) {
    point_at(image);
    const std::vector<std::string> log = call_directly(ctrl.get());
    EXPECT_EQ(availability(plugin).lsc, 1);
    // A second ctrl with the same marker lets memcmp compare the tables whole, including the bytes
    // the step leaves untouched.
    auto in_pass = new_ctrl(marker);
    const PassResult pass = run_pass(plugin, *in_pass, image);
    EXPECT_EQ(log, lines_of(pass.log, fn::lensshading));
    EXPECT_EQ(std::memcmp(ctrl->lsc_tables, in_pass->lsc_tables, sizeof(ctrl->lsc_tables)), 0);

    // The direct call on the spoilt image records an error but publishes nothing. The pass that
    // follows uses the good image, so the 0x40 it publishes can only be left over from that call.
    otp::Image spoilt = image;
    spoilt.corrupt(OTP_BLOCK_LSC);
    point_at(spoilt);
    call_directly(ctrl.get());
    EXPECT_EQ(availability(plugin).lsc, 0);
    // Its error bit stays for the next pass to publish.
    EXPECT_EQ(published_mask(run_pass(plugin, *in_pass, image)), 0x40u);
}

TEST_F(LensShading, DirectCallWithoutAnImageIsRefused) {
    // A good pass first sets the flag to 1, so the checks below can show that a refusal neither
    // clears it nor leaves an error bit behind.
    run_pass(plugin, *ctrl, image);
    ASSERT_EQ(availability(plugin).lsc, 1);
    // A refusal ends without an Exit line, and a null ctrl and a null buffer give the same
    // message.
    const std::vector<std::string> refused = {
            line(fn::lensshading, "Enter\n"),
            line(fn::lensshading, "failed NULL pointer detected ctrl\n")};
    EXPECT_EQ(call_directly(nullptr), refused);
    auto no_buffer = new_ctrl(marker);
    no_buffer->otp_buffer = nullptr;
    // A positive count leaves the null buffer as the only reason to refuse.
    no_buffer->otp_num_bytes = 4954;
    EXPECT_EQ(call_directly(no_buffer.get()), refused);
    EXPECT_TRUE(tables_hold_marker(*no_buffer));
    EXPECT_EQ(availability(plugin).lsc, 1);
    EXPECT_EQ(published_mask(run_pass(plugin, *ctrl, image)), 0u);
}

// A count that does not cover the whole block fails it unread, like an empty one.
TEST_F(LensShading, DirectCallWithAShortCountFailsTheBlock) {
    // One byte short of the 1876 needed, then empty, then negative. The negative count must fail
    // too, so it must not be compared as a huge unsigned number.
    for (const int32_t count : {1875, 0, -5}) {
        SCOPED_TRACE(count);
        // A fresh ctrl each round ties the marker check to this count alone.
        auto short_ctrl = new_ctrl(marker);
        short_ctrl->otp_buffer = image.data();
        short_ctrl->otp_num_bytes = count;
        EXPECT_EQ(call_directly(short_ctrl.get()),
                  (std::vector<std::string>{
                          line(fn::lensshading, "Enter\n"),
                          line(fn::lensshading,
                               strprintf("block does not fit in %d OTP bytes\n", count)),
                  }));
        EXPECT_TRUE(tables_hold_marker(*short_ctrl));
        EXPECT_EQ(availability(plugin).lsc, 0);
    }
    ctrl->otp_buffer = image.data();
    // Exactly enough for the block: the flag goes from 0 back to 1, which also shows that the
    // earlier failures do not block a later success.
    ctrl->otp_num_bytes = 1876;
    call_directly(ctrl.get());
    EXPECT_EQ(availability(plugin).lsc, 1);
}

}  // namespace
