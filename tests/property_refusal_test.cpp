// SPDX-License-Identifier: Apache-2.0
// A property store that refuses every property_set: the pass ignores the result, goes on, and
// leaves everything else exactly as it does with a store that accepts.
#include <cutils/properties_host.h>
#include <gtest/gtest.h>

#include "calibration_run.h"

namespace {

using namespace test;

struct Effects {
    std::vector<std::string> log;  // both passes and both reports, line numbers included
    std::vector<uint8_t> ctrl;
    Availability after_first;
    Availability after_second;
    std::vector<uint8_t> export_file;
    std::map<std::string, std::string> properties;
    std::vector<testkit::PropertyWrite> attempts;
};

// Two passes in one loaded library: an image with a corrupt PDAF block, then a flawless one (whose
// status still carries the first pass's bit).
Effects two_passes(bool refusing) {
    property_store_clear();
    testkit::PropertyLog attempts(refusing);
    DataRoot data;
    Plugin plugin;
    auto ctrl = new_ctrl(0x3c);
    otp::Image corrupt_pdaf = otp::Image::flawless();
    corrupt_pdaf.corrupt(OTP_BLOCK_PDAF);
    const otp::Image flawless = otp::Image::flawless();
    const otp::Image& first = corrupt_pdaf;

    Effects effects;
    for (const otp::Image* image : {&first, &flawless}) {
        LogCapture capture;
        ctrl->otp_buffer = image->bytes().data();
        ctrl->otp_num_bytes = static_cast<int32_t>(image->size());
        plugin.format_calibration_data(ctrl.get());
        plugin.get_calibration_items(ctrl.get());
        for (const LogLine& line : capture.lines()) effects.log.push_back(line.text);
        (image == &flawless ? effects.after_second : effects.after_first) =
                Availability{ctrl->calibration_items.is_wbc, ctrl->calibration_items.is_afc,
                             ctrl->calibration_items.is_lsc};
    }
    ctrl->otp_buffer = nullptr;  // the images are gone; the pointer is not an effect
    const auto* bytes = reinterpret_cast<const uint8_t*>(ctrl.get());
    effects.ctrl.assign(bytes, bytes + sizeof(eeprom_ctrl));
    effects.export_file = read_file(data.export_file());
    effects.properties = properties();
    effects.attempts = attempts.take();
    property_store_clear();
    return effects;
}

TEST(PropertyRefusal, PassGoesOnAndEveryOtherEffectIsUnchanged) {
    const Effects accepted = two_passes(false);
    const Effects refused = two_passes(true);

    // The same calls were made, in the same order, each pass to its end; only their results
    // differ.
    const auto calls = [](int result) {
        return std::vector<testkit::PropertyWrite>{
                {vendor_property, "Vorna", result}, {status_property, "fail", result},
                {value_property, "32", result},     {vendor_property, "Vorna", result},
                {status_property, "fail", result},  {value_property, "32", result},
        };
    };
    EXPECT_EQ(accepted.attempts, calls(0));
    EXPECT_EQ(refused.attempts, calls(-1));

    // Only the store differs.
    EXPECT_EQ(accepted.properties, (std::map<std::string, std::string>{{vendor_property, "Vorna"},
                                                                       {status_property, "fail"},
                                                                       {value_property, "32"}}));
    EXPECT_TRUE(refused.properties.empty());

    EXPECT_EQ(refused.log, accepted.log);
    EXPECT_TRUE(refused.ctrl == accepted.ctrl) << "the control blocks differ";
    EXPECT_EQ(refused.after_first, (Availability{1, 1, 1}));
    EXPECT_EQ(refused.after_second, (Availability{1, 1, 1}));
    EXPECT_EQ(refused.after_first, accepted.after_first);
    EXPECT_EQ(refused.after_second, accepted.after_second);
    EXPECT_EQ(refused.export_file, accepted.export_file);
    EXPECT_EQ(refused.export_file.size(), 2048u);

    // The failure line follows the refused calls in both passes.
    const std::string failure_line = line(fn::pass, "failed. OTP ERROR. 0x20\n");
    size_t failure_lines = 0;
    for (const std::string& text : refused.log)
        failure_lines += without_line_number(text) == failure_line;
    EXPECT_EQ(failure_lines, 2u);
}

}  // namespace
