// SPDX-License-Identifier: Apache-2.0
// What the camera stack checks in the module descriptor before it trusts it.
#pragma once

#include <string>
#include <vector>

#include "eeprom_lib.h"
#include "plugin_loader.h"

namespace otptool {

struct DescriptorCheck {
    std::string what;
    bool ok;
    std::string detail;
};

// The operation slots against the addresses the dynamic loader gives their names, the unused
// slots, the power sequences, one read map with one read step.
std::vector<DescriptorCheck> check_descriptor(const eeprom_lib_descriptor& descriptor,
                                              const testkit::Plugin& plugin);

}  // namespace otptool
