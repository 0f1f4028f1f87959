// SPDX-License-Identifier: Apache-2.0
// The module's EEPROM on an emulated I2C bus: it answers at the module's slave address
// (EEPROM_SLAVE_ADDRESS) and holds the bytes of an image file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "eeprom_lib.h"

namespace otptool {

struct EepromRead {
    uint32_t slave_address;
    uint32_t address;
    uint32_t requested;
    uint32_t delivered;
};

class EmulatedEeprom {
  public:
    explicit EmulatedEeprom(std::vector<uint8_t> memory) : memory_(std::move(memory)) {}

    // Follows the descriptor's read plan and returns the bytes in the order read. A read of a
    // slave address nobody answers, or of bytes the EEPROM lacks, is an IoError; with
    // short_read the EEPROM delivers what it has instead, as a dump cut short would.
    std::vector<uint8_t> read_plan(const eeprom_lib_descriptor& descriptor, bool short_read);

    const std::vector<EepromRead>& reads() const { return reads_; }

  private:
    std::vector<uint8_t> memory_;
    std::vector<EepromRead> reads_;
};

}  // namespace otptool
