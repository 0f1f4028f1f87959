// SPDX-License-Identifier: Apache-2.0
// The fixtures of the suites that drive the loaded plug-in.
#pragma once

#include <cutils/properties_host.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "calibration_run.h"

namespace test {

// The byte a marked control block starts as, so that what a step leaves alone shows.
constexpr uint8_t marker = 0xA5;

// An empty property store before and after each test, so no test sees another's properties.
class PropertyStoreTest : public ::testing::Test {
  protected:
    void SetUp() override { property_store_clear(); }
    void TearDown() override { property_store_clear(); }
};

// The plug-in freshly loaded (its library-wide state at zero), the device's /data mapped onto a
// fresh folder, a fresh control block with every byte set to ctrl_fill, and the flawless image.
class PluginTest : public PropertyStoreTest {
  protected:
    explicit PluginTest(uint8_t ctrl_fill = 0) : ctrl(new_ctrl(ctrl_fill)) {}

    // The pass over otp (by default the fixture's image), slot 1, on the fixture's control block.
    PassResult run(const otp::Image& otp) { return run_pass(plugin, *ctrl, otp); }
    PassResult run() { return run(image); }

    Plugin plugin;
    DataRoot data;
    std::unique_ptr<eeprom_ctrl> ctrl;
    otp::Image image = otp::Image::flawless();
};

}  // namespace test
