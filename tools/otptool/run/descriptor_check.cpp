// SPDX-License-Identifier: Apache-2.0
#include "run/descriptor_check.h"

#include <dlfcn.h>

#include <filesystem>

#include "io/text.h"

namespace otptool {

namespace {

// A code address by what it is, not by where this run's loader put it: the symbol it starts,
// or its offset in the library it lies in.
std::string address(const void* pointer) {
    if (pointer == nullptr) return "null";
    Dl_info info{};
    // dladdr returns 0 when no loaded object contains the address; info holds nothing usable then.
    if (dladdr(pointer, &info) == 0 || info.dli_fname == nullptr) {
        return "an address outside every loaded library";
    }
    const std::string library = std::filesystem::path(info.dli_fname).filename().string();
    // dladdr reports the nearest symbol at or below the address, so the name is used only when the
    // pointer is exactly its start. An address in the middle of a function falls through to the
    // offset.
    if (info.dli_sname != nullptr && info.dli_saddr == pointer) {
        return std::string(info.dli_sname) + " in " + library;
    }
    // The offset from the library's load base stays the same from run to run, even where the base
    // itself moves.
    return strprintf("%s+0x%zx", library.c_str(),
                     static_cast<size_t>(static_cast<const char*>(pointer) -
                                         static_cast<const char*>(info.dli_fbase)));
}

// Compares a slot with the address the loader gives for the expected name. With no such address
// the check weakens to "not null", and the detail says so, to keep a pass from being read as a
// full match.
DescriptorCheck slot(int index, const void* value, const char* name, const void* expected) {
    DescriptorCheck check{strprintf("slot %d is %s", index, name), false, address(value)};
    if (expected == nullptr) {
        check.ok = value != nullptr;
        check.detail += " (the loader does not know the name; only tested for null)";
    } else {
        check.ok = value == expected;
        if (!check.ok) check.detail += ", expected " + address(expected);
    }
    return check;
}

// Both ends of the range are allowed, and the value goes into the detail whether or not the check
// passes.
DescriptorCheck count(const char* what, uint32_t value, uint32_t low, uint32_t high) {
    return {strprintf("%s in %u..%u", what, low, high), value >= low && value <= high,
            strprintf("%u", value)};
}

}  // namespace

// Gathers the checks without stopping at a failure. run_camera_stack throws on the first failed
// entry, so the order here decides which failure the user sees.
std::vector<DescriptorCheck> check_descriptor(const eeprom_lib_descriptor& d,
                                              const testkit::Plugin& plugin) {
    const eeprom_operations& ops = d.operations;
    // Function pointers of different types become plain addresses, so that they can be compared
    // with what the symbol lookups return.
    const auto as_pointer = [](auto function) { return reinterpret_cast<const void*>(function); };
    // Slots 0 and 1 are looked up with plugin.symbol, slots 2 to 4 with plugin.util_symbol.
    std::vector<DescriptorCheck> checks = {
            slot(0, as_pointer(ops.get_calibration_items),
                 "vorna_s5k2l9_kelmor_eeprom_get_calibration_items",
                 plugin.symbol("vorna_s5k2l9_kelmor_eeprom_get_calibration_items")),
            slot(1, as_pointer(ops.format_calibration_data),
                 "vorna_s5k2l9_kelmor_eeprom_format_calibration_data",
                 plugin.symbol("vorna_s5k2l9_kelmor_eeprom_format_calibration_data")),
            slot(2, as_pointer(ops.autofocus_calibration), "eeprom_autofocus_calibration",
                 plugin.util_symbol("eeprom_autofocus_calibration")),
            slot(3, as_pointer(ops.whitebalance_calibration), "eeprom_whitebalance_calibration",
                 plugin.util_symbol("eeprom_whitebalance_calibration")),
            slot(4, as_pointer(ops.lensshading_calibration), "eeprom_lensshading_calibration",
                 plugin.util_symbol("eeprom_lensshading_calibration")),
    };
    // The three unused entries follow the five named ones, so i = 0 is reported as slot 5 and i =
    // 2 as slot 7.
    for (int i = 0; i < 3; ++i) {
        const void* value = as_pointer(ops.unused[i]);
        checks.push_back({strprintf("slot %d is null", 5 + i), value == nullptr, address(value)});
    }
    checks.push_back(count("power-up steps", d.power_up_count, 1, EEPROM_POWER_STEP_SLOTS));
    checks.push_back(count("power-down steps", d.power_down_count, 1, EEPROM_POWER_STEP_SLOTS));
    checks.push_back(count("read maps", d.read_map_count, 1, 1));
    // The map is looked into only once its count has proved to be 1. With any other count the
    // checks inside are left out, and the failed count check above already makes the result a
    // failure.
    if (d.read_map_count == 1) {
        const read_map& map = d.read_maps[0];
        checks.push_back(count("read steps of map 0", map.step_count, 1, 1));
        if (map.step_count == 1) {
            const read_step& step = map.steps[0];
            // In a read step, data is the number of bytes to read, so a step of zero bytes fails
            // even with the right operation.
            checks.push_back({"read step 0 reads",
                              step.operation == EEPROM_READ_OPERATION && step.data > 0,
                              strprintf("operation %u, %u bytes from address %u", step.operation,
                                        step.data, step.address)});
        }
    }
    return checks;
}

}  // namespace otptool
