// SPDX-License-Identifier: Apache-2.0
// This executable defines the exported lens-shading step itself. The pass calls that step by its
// exported name, so the dynamic linker binds it to this definition, ahead of the plug-in's own.
#include <gtest/gtest.h>

#include "plugin_test.h"

namespace {

struct Call {
    eeprom_ctrl* ctrl;
    size_t lines_before;  // lines logged when the call came
};

std::vector<Call> calls;
const test::LogCapture* active_capture = nullptr;

}  // namespace

extern "C" void vorna_s5k2l9_kelmor_eeprom_format_lensshading(eeprom_ctrl* ctrl) {
    calls.push_back({ctrl, active_capture != nullptr ? active_capture->lines().size() : 0});
}

namespace {

using namespace test;

using LensShadingInterposition = PluginTest;

TEST_F(LensShadingInterposition, PassCallsTheExecutablesDefinition) {
    ctrl->otp_buffer = image.bytes().data();
    ctrl->otp_num_bytes = static_cast<int32_t>(image.size());
    std::vector<std::string> log;
    {
        LogCapture capture;
        active_capture = &capture;
        plugin.format_calibration_data(ctrl.get());
        active_capture = nullptr;
        log = texts(capture.lines());
    }

    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ctrl, ctrl.get());
    // Third in the pass: after white balance, before autofocus.
    ASSERT_GT(calls[0].lines_before, 0u);
    ASSERT_LT(calls[0].lines_before, log.size());
    EXPECT_EQ(log[calls[0].lines_before - 1], line(fn::wbdata, "Exit\n"));
    EXPECT_EQ(log[calls[0].lines_before], line(fn::afdata, "Enter\n"));
    // The plug-in's own step never ran: no lines, no tables, no flag, no bit.
    EXPECT_TRUE(lines_of(log, fn::lensshading).empty());
    EXPECT_TRUE(lines_of(log, fn::print_matrix).empty());
    EXPECT_EQ(ctrl->lsc_tables[0].table_size, 0);
    EXPECT_EQ(availability(plugin), (Availability{1, 1, 0}));
    EXPECT_EQ(properties().at(status_property), "ok");

    // The plug-in still has its own definition, found through its handle.
    ASSERT_NE(reinterpret_cast<void*>(plugin.format_lensshading),
              reinterpret_cast<void*>(&vorna_s5k2l9_kelmor_eeprom_format_lensshading));
    plugin.format_lensshading(ctrl.get());
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(ctrl->lsc_tables[0].table_size, 221);
    EXPECT_EQ(availability(plugin).lsc, 1);
}

}  // namespace
