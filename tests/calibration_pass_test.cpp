// SPDX-License-Identifier: Apache-2.0
// The calibration pass: its input checks, the status it publishes, and the library-wide state it
// keeps between passes.
#include <cutils/properties.h>
#include <cutils/properties_host.h>
#include <gtest/gtest.h>

#include <climits>

#include "plugin_test.h"

namespace {

using namespace test;

using CalibrationPass = PluginTest;

// --- refusals -------------------------------------------------------------------------------

struct Refusal {
    const char* name;
    // Each row spoils one input and keeps the others good, so a refusal can be put down to that
    // input alone.
    bool null_ctrl;
    bool null_buffer;
    // Signed, and refused from 0 downwards: -1 and INT32_MIN must not be taken for large sizes.
    int32_t count;
};
void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

const Refusal refusals[] = {
        {"null_ctrl", true, false, 4954},
        {"null_buffer", false, true, 4954},
        {"zero_count", false, false, 0},
        {"negative_count", false, false, -1},
        {"most_negative_count", false, false, INT32_MIN},
};

std::vector<std::string> refusal_log(const Refusal& refusal, const void* buffer) {
    std::vector<std::string> log = {
            line(fn::pass, "vorna_s5k2l9_kelmor_eeprom_format_calibration_data\n"),
            line(fn::pass, "Enter\n"),
    };
    // The count is read from the control block, so without one the pass stops before the line that
    // prints it.
    if (refusal.null_ctrl) {
        log.push_back(line(fn::pass, "failed NULL pointer detected ctrl\n"));
        return log;
    }
    log.push_back(line(fn::pass, strprintf("Total bytes in OTP buffer: %d\n", refusal.count)));
    // A null buffer and a bad count share this line. How %p prints a null pointer depends on the C
    // library, so the expected text is built with the same conversion.
    log.push_back(line(fn::pass, strprintf("failed: Buff pointer %p buffer size %d\n", buffer,
                                           refusal.count)));
    return log;
}

class PassRefusal : public CalibrationPass, public ::testing::WithParamInterface<Refusal> {};

// A refused pass logs its lines and nothing else: no step runs, no property is written, and the
// flags and mask left by the pass before stay as they were.
TEST_P(PassRefusal, LogsItsLineAndChangesNothing) {
    const Refusal& refusal = GetParam();
    // A good pass first, so that the flags are 1 and the refused pass has something it could
    // wrongly clear.
    run_pass(plugin, *ctrl, image);
    ASSERT_EQ(availability(plugin), (Availability{1, 1, 1}));
    // The good pass published its status too; clearing the store here makes the later emptiness
    // check speak for the refused pass alone.
    property_store_clear();

    ctrl->otp_buffer = refusal.null_buffer ? nullptr : image.bytes().data();
    ctrl->otp_num_bytes = refusal.count;
    std::vector<std::string> log;
    {
        // The capture ends with this block, before the good pass at the end logs lines of its own.
        LogCapture capture;
        plugin.format_calibration_data(refusal.null_ctrl ? nullptr : ctrl.get());
        log = texts(capture.lines());
    }
    EXPECT_EQ(log, refusal_log(refusal, ctrl->otp_buffer));
    EXPECT_TRUE(properties().empty());
    EXPECT_EQ(availability(plugin), (Availability{1, 1, 1}));
    // The mask is still 0: the next good pass publishes "ok".
    EXPECT_EQ(published_mask(run_pass(plugin, *ctrl, image)), 0u);
}

INSTANTIATE_TEST_SUITE_P(Inputs, PassRefusal, ::testing::ValuesIn(refusals), CaseName());

// The counterpart of the test above: with no earlier pass to keep results from, the flags are
// still 0.
TEST_F(CalibrationPass, RefusalInAFreshLibraryLeavesNothingToReport) {
    ctrl->otp_buffer = nullptr;
    ctrl->otp_num_bytes = 4954;
    plugin.format_calibration_data(ctrl.get());
    EXPECT_EQ(availability(plugin), (Availability{0, 0, 0}));
    EXPECT_TRUE(properties().empty());
}

// --- status ---------------------------------------------------------------------------------

TEST_F(CalibrationPass, FlawlessImagePublishesOkAndKeepsTheOldValue) {
    // A clean pass writes "ok" but does not touch the value property, so an old number can stand
    // beside it. Readers have to look at the status first.
    property_set(value_property, "77");
    const PassResult result = run_pass(plugin, *ctrl, image);
    const std::map<std::string, std::string> expected = {
            {vendor_property, "Vorna"}, {status_property, "ok"}, {value_property, "77"}};
    EXPECT_EQ(result.properties, expected);
    for (const std::string& text : result.log) {
        EXPECT_EQ(text.find("OTP ERROR"), std::string::npos) << text;
    }
    EXPECT_EQ(availability(plugin), (Availability{1, 1, 1}));
}

struct Fault {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, which lets the table below
    // hold them.
    void (*spoil)(otp::Image&);
    // Compared with the whole published value, so a fault that also raised another step's bit
    // would fail.
    uint32_t mask;
    // In the order wbc, afc, lsc. A flag drops only when its own block is empty or invalid; values
    // out of limit or range keep it at 1, and the module information, PDAF and dual-camera blocks
    // have no flag here.
    Availability available;
};
void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

// One fault at a time on a flawless image, and the bit each raises.
const Fault faults[] = {
        {"module_info_empty",
         [](otp::Image& i) { i.set_flag(OTP_BLOCK_MODULE_INFO, 0); },
         0x01,
         {1, 1, 1}},
        {"awb_invalid", [](otp::Image& i) { i.corrupt(OTP_BLOCK_AWB); }, 0x02, {0, 1, 1}},
        {"awb_out_of_limit",
         [](otp::Image& i) {
             // Twice the golden raw value is about 100 % off, far beyond the 15 % limit. Sealing
             // afterwards keeps the block valid, so bit 0x04 is raised and not 0x02.
             i.set(OTP_FIELD_AWB_BG, 2 * i.get(OTP_FIELD_GOLDEN_BG));
             i.seal(OTP_BLOCK_AWB);
         },
         0x04,
         {1, 1, 1}},
        {"af_empty", [](otp::Image& i) { i.set_flag(OTP_BLOCK_AF, 0xFF); }, 0x08, {1, 0, 1}},
        {"af_out_of_range",
         [](otp::Image& i) {
             // A distance of 0 is out of range. The block is sealed again, so the step reads it
             // and raises 0x10 rather than 0x08.
             i.set(OTP_FIELD_AF_MACRO, i.get(OTP_FIELD_AF_INFINITY));
             i.seal(OTP_BLOCK_AF);
         },
         0x10,
         {1, 1, 1}},
        {"pdaf_invalid", [](otp::Image& i) { i.corrupt(OTP_BLOCK_PDAF); }, 0x20, {1, 1, 1}},
        {"lsc_empty", [](otp::Image& i) { i.set_flag(OTP_BLOCK_LSC, 2); }, 0x40, {1, 1, 0}},
        {"dualcam_invalid", [](otp::Image& i) { i.corrupt(OTP_BLOCK_DUALCAM); }, 0x80, {1, 1, 1}},
};

class PassFault : public CalibrationPass, public ::testing::WithParamInterface<Fault> {};

TEST_P(PassFault, PublishesFailWithTheMaskInDecimalAndHex) {
    const Fault& fault = GetParam();
    fault.spoil(image);
    const PassResult result = run_pass(plugin, *ctrl, image);
    const std::map<std::string, std::string> expected = {
            {vendor_property, "Vorna"},
            {status_property, "fail"},
            {value_property, std::to_string(fault.mask)}};
    EXPECT_EQ(result.properties, expected);
    // Stops here on an empty log, because back() on an empty vector is undefined.
    ASSERT_FALSE(result.log.empty());
    // One mask in two notations: 0x80 is "128" in the property and "0x80" in this line.
    EXPECT_EQ(result.log.back(), line(fn::pass, strprintf("failed. OTP ERROR. 0x%x\n", fault.mask)));
    EXPECT_EQ(availability(plugin), fault.available);
}

INSTANTIATE_TEST_SUITE_P(Blocks, PassFault, ::testing::ValuesIn(faults), CaseName());

// Every block empty: every step still runs and says so, in the pass's order.
TEST_F(CalibrationPass, AllBlocksEmptyRunsEveryStepAndPublishesEb) {
    const otp::Image empty;
    const PassResult result = run_pass(plugin, *ctrl, empty);
    // A step that finds its block empty returns at once, so there are no checksum lines and no
    // Exit lines.
    const std::vector<std::string> expected = {
            line(fn::pass, "vorna_s5k2l9_kelmor_eeprom_format_calibration_data\n"),
            line(fn::pass, "Enter\n"),
            line(fn::pass, "Total bytes in OTP buffer: 4954\n"),
            line(fn::module_info, "Enter\n"),
            line(fn::module_info, "empty module info!\n"),
            line(fn::wbdata, "Enter\n"),
            line(fn::wbdata, "AWB : empty\n"),
            line(fn::lensshading, "Enter\n"),
            line(fn::lensshading, "s5k2l9_failed LSC : empty\n"),
            line(fn::afdata, "Enter\n"),
            line(fn::afdata, "AF : empty\n"),
            short_line(fn::pdafgain, "Enter\n"),
            line(fn::pdafgain, "xnnn => flag=0x0\n"),
            line(fn::pdafgain, "pdaf : empty\n"),
            line(fn::arcsoft, "arcsoft Enter\n"),
            line(fn::arcsoft, "arcsoft : empty\n"),
            line(fn::pass, "failed. OTP ERROR. 0xeb\n"),
    };
    EXPECT_EQ(result.log, expected);
    EXPECT_EQ(result.properties.at(vendor_property), "Vorna");
    EXPECT_EQ(result.properties.at(status_property), "fail");
    // 235 is 0xeb, or 1 + 2 + 8 + 32 + 64 + 128. The missing bits 0x04 and 0x10 report values out
    // of limit or range, which can only be judged once a block has been read.
    EXPECT_EQ(result.properties.at(value_property), "235");
    EXPECT_EQ(availability(plugin), (Availability{0, 0, 0}));
}

// --- state across passes --------------------------------------------------------------------

TEST_F(CalibrationPass, MaskIsNeverClearedWhileFlagsDescribeTheLastPass) {
    otp::Image no_pdaf = image;
    no_pdaf.set_flag(OTP_BLOCK_PDAF, 0);
    EXPECT_EQ(published_mask(run_pass(plugin, *ctrl, no_pdaf)), 0x20u);

    // Nothing is wrong with this image, yet the pass publishes "fail" and 32: the status covers
    // the faults of earlier passes in the same loaded library, not just the latest one.
    const PassResult second = run_pass(plugin, *ctrl, image);
    EXPECT_EQ(second.properties.at(status_property), "fail");
    EXPECT_EQ(second.properties.at(value_property), "32");
    EXPECT_EQ(second.log.back(), line(fn::pass, "failed. OTP ERROR. 0x20\n"));
    EXPECT_EQ(availability(plugin), (Availability{1, 1, 1}));

    // Bits gather; the flags follow each pass.
    otp::Image no_awb = image;
    no_awb.corrupt(OTP_BLOCK_AWB);
    // The new fault joins the old one: 0x20 | 0x02 = 0x22.
    EXPECT_EQ(published_mask(run_pass(plugin, *ctrl, no_awb)), 0x22u);
    EXPECT_EQ(availability(plugin), (Availability{0, 1, 1}));
    // The good image brings the white-balance flag back, but both bits stay.
    EXPECT_EQ(published_mask(run_pass(plugin, *ctrl, image)), 0x22u);
    EXPECT_EQ(availability(plugin), (Availability{1, 1, 1}));
}

TEST_F(CalibrationPass, CorruptModuleInfoStopsNoLaterStep) {
    // Module information is the first step, so a pass that gave up on its failure would lose all
    // the others.
    image.corrupt(OTP_BLOCK_MODULE_INFO);
    const PassResult result = run_pass(plugin, *ctrl, image);
    EXPECT_EQ(published_mask(result), 0x01u);
    EXPECT_TRUE(contains(result.log,
                         line(fn::module_info, "s5k2l9_failed: module info invalid data\n")));
    // These steps log Exit only after taking their block. The export has no such line, so its byte
    // count stands in for it below.
    for (const char* step : {fn::wbdata, fn::lensshading, fn::afdata}) {
        EXPECT_TRUE(contains(result.log, line(step, "Exit\n"))) << step;
    }
    EXPECT_TRUE(contains(result.log, short_line(fn::pdafgain, "Exit\n")));
    EXPECT_TRUE(contains(result.log, line(fn::arcsoft, "written number of bytes 2048\n\n")));

    EXPECT_EQ(availability(plugin), (Availability{1, 1, 1}));
    // From here on, values from the image are looked up in the control block, since log lines
    // alone would not prove that the data arrived.
    EXPECT_EQ(ctrl->r_over_g[0], static_cast<float>((image.get(OTP_FIELD_AWB_RG) - 0.5) / 1023.0));
    EXPECT_EQ(ctrl->lsc_tables[3].b_gain[220], image.get(OTP_FIELD_LSC_B, 220));
    // Holds only while the image's macro position is at most 1023, because the step clamps larger
    // ones.
    EXPECT_EQ(ctrl->macro_dac, image.get(OTP_FIELD_AF_MACRO));
    EXPECT_EQ(ctrl->pdaf_gain.right_gain[0], image.get(OTP_FIELD_PD_RIGHT_GAIN, 0));
    EXPECT_EQ(read_file(data.export_file()).size(), 2048u);
}

}  // namespace
