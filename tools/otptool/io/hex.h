// SPDX-License-Identifier: Apache-2.0
// Bytes as lower-case hexadecimal text, two digits a byte, and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace otptool {

std::string to_hex(const uint8_t* data, size_t size);

// The bytes of an even number of hex digits (either case); nothing for any other text.
std::optional<std::vector<uint8_t>> from_hex(const std::string& text);

// "0x2a", "0x0d2e": a value with a fixed number of hex digits.
std::string hex_value(uint32_t value, int digits);

}  // namespace otptool
