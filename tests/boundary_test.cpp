// SPDX-License-Identifier: Apache-2.0
// The plug-in's face: the descriptor the camera stack reads and the calibration-items report.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "calibration_run.h"

namespace {

using test::LogCapture;
using test::Plugin;
using test::texts;

// Opening the library hands out one descriptor for the plug-in's lifetime, so a caller may keep
// the pointer across calls. The second call logs again even though it returns the same address.
TEST(OpenLib, ReturnsTheSameDescriptorAndLogsEachCall) {
    Plugin plugin;
    LogCapture log;
    void* first = plugin.open_lib();
    void* second = plugin.open_lib();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    const std::vector<std::string> expected(
            2,
            "<SENSOR><ERROR> vorna_s5k2l9_kelmor_eeprom_open_lib: N: "
            "orna_s5k2l9_kelmor_eeprom_open_lib\n");
    EXPECT_EQ(texts(log.lines()), expected);
    for (const test::LogLine& line : log.lines()) {
        EXPECT_EQ(line.priority, 6);
        EXPECT_EQ(line.tag, "mm-camera");
    }
}

TEST(Descriptor, OperationSlotsAreTheAddressesTheLoaderGives) {
    Plugin plugin;
    const auto* descriptor = static_cast<const eeprom_lib_descriptor*>(plugin.open_lib());
    // The slots are compared with addresses looked up by symbol name, so a slot that pointed to a
    // private copy or wrapper of an operation would fail here, even if it behaved the same.
    const eeprom_operations& ops = descriptor->operations;
    EXPECT_EQ(reinterpret_cast<void*>(ops.get_calibration_items),
              plugin.symbol("vorna_s5k2l9_kelmor_eeprom_get_calibration_items"));
    EXPECT_EQ(reinterpret_cast<void*>(ops.format_calibration_data),
              plugin.symbol("vorna_s5k2l9_kelmor_eeprom_format_calibration_data"));
    EXPECT_EQ(reinterpret_cast<void*>(ops.autofocus_calibration),
              plugin.symbol("eeprom_autofocus_calibration"));
    EXPECT_EQ(reinterpret_cast<void*>(ops.whitebalance_calibration),
              plugin.symbol("eeprom_whitebalance_calibration"));
    EXPECT_EQ(reinterpret_cast<void*>(ops.lensshading_calibration),
              plugin.symbol("eeprom_lensshading_calibration"));
    for (auto* unused : ops.unused) EXPECT_EQ(unused, nullptr);
}

// Apart from the operation slots, every 32-bit word of the descriptor is zero except these.
const std::map<size_t, uint32_t> descriptor_words = {
        {32, 2},  {36, 1},  {44, 1},  {224, 1},   {228, 2},   {232, 1},
        {240, 1}, {420, 1}, {424, 3}, {428, 160}, {436, 2},   {440, 4954},
        {444, 1}, {448, 2}, {452, 1}, {2352, 1},  {15852, 1},
};

TEST(Descriptor, ByteImageIsTheCameraStacksRecord) {
    Plugin plugin;
    const auto* base = static_cast<const uint8_t*>(plugin.open_lib());
    const size_t slots = sizeof(eeprom_operations);
    // On a 64-bit host the slots are wider and everything after them moves by the difference.
    const size_t shift = slots - 32;
    ASSERT_EQ(sizeof(eeprom_lib_descriptor), 15856 + shift);
    // Starts behind the slots, whose addresses vary from load to load, and ends with the word at
    // 15852, the last one in the record.
    for (size_t offset = 32; offset < 15856; offset += 4) {
        uint32_t word;
        // Copied out because base is a byte pointer; reading through a cast would break the
        // aliasing rules.
        std::memcpy(&word, base + offset + shift, sizeof(word));
        const auto it = descriptor_words.find(offset);
        // An offset missing from the map must hold zero, so a stray value in a field nobody listed
        // is caught too.
        EXPECT_EQ(word, it == descriptor_words.end() ? 0u : it->second) << "offset " << offset;
    }
}

TEST(Descriptor, NamedFieldsMatchTheReadPlan) {
    Plugin plugin;
    const auto* d = static_cast<const eeprom_lib_descriptor*>(plugin.open_lib());
    // The words of the byte image again, this time through the declared names: 160 at offset 428
    // is slave_address 0xA0, and 4954 at 440 is the step's data. Two fields swapped in the
    // struct's declaration would leave the bytes right but fail here.
    EXPECT_EQ(d->power_up_count, 1u);
    EXPECT_EQ(d->power_down_count, 1u);
    EXPECT_EQ(d->i2c_mode, 3u);
    EXPECT_EQ(d->read_map_count, 1u);
    EXPECT_EQ(d->read_maps[0].slave_address, 0xA0u);
    EXPECT_EQ(d->read_maps[0].step_count, 1u);
    const read_step& step = d->read_maps[0].steps[0];
    EXPECT_EQ(step.address, 0u);
    EXPECT_EQ(step.address_type, 2u);
    EXPECT_EQ(step.data, 4954u);
    EXPECT_EQ(step.data_type, 1u);
    EXPECT_EQ(step.operation, 2u);
    EXPECT_EQ(step.step_delay, 1u);
    // Compares whole steps, padding included, so both have to be filled in the same way.
    EXPECT_EQ(std::memcmp(&d->power_up[0], &d->power_down[0], sizeof(power_step)), 0);
}

std::string items_line(int wbc, int afc, int lsc) {
    // The last three items are fixed zeros in the text, and the two spaces before is_ois belong to
    // it.
    return "<SENSOR><ERROR> vorna_s5k2l9_kelmor_eeprom_get_calibration_items: N: is_wbc:" +
           std::to_string(wbc) + ",is_afc:" + std::to_string(afc) +
           ",is_lsc:" + std::to_string(lsc) + ",is_dpc:0,is_insensor:0,  is_ois:0\n";
}

TEST(CalibrationItems, BeforeAnyPassReportsNothingOverPriorGarbage) {
    // Availability is kept in the library, not in the control block, so this needs a plug-in in
    // which no pass has run.
    Plugin plugin;
    auto ctrl = std::make_unique<eeprom_ctrl>();
    // Turns each word into 0x07070707, so a field the call forgot to write would not read as 0.
    std::memset(&ctrl->calibration_items, 7, sizeof(ctrl->calibration_items));
    LogCapture log;
    plugin.get_calibration_items(ctrl.get());
    const eeprom_calibration_items& items = ctrl->calibration_items;
    for (int32_t word : {items.is_insensor, items.is_afc, items.is_wbc, items.is_lsc, items.is_dpc,
                         items.is_ois}) {
        EXPECT_EQ(word, 0);
    }
    EXPECT_EQ(texts(log.lines()), std::vector<std::string>{items_line(0, 0, 0)});
}

TEST(CalibrationItems, NullControlBlockIsLoggedAndIgnored) {
    Plugin plugin;
    LogCapture log;
    plugin.get_calibration_items(nullptr);
    // The complaint is the only line: the call returns before it logs the items.
    EXPECT_EQ(texts(log.lines()),
              std::vector<std::string>{"<SENSOR><ERROR> vorna_s5k2l9_kelmor_eeprom_get_calibration"
                                       "_items: N: failed NULL pointer detected ctrl\n"});
}

}  // namespace
