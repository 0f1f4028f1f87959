// SPDX-License-Identifier: Apache-2.0
#include "io/hex.h"

#include <cstdio>

namespace otptool {

// Converts between bytes and hexadecimal text. to_hex writes through this table, while from_hex
// reads both cases through digit_value, whose -1 makes it give up on the whole text.
static constexpr char hex_digits[] = "0123456789abcdef";

std::string to_hex(const uint8_t* data, size_t size) {
    std::string text;
    text.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        text += hex_digits[data[i] >> 4];
        text += hex_digits[data[i] & 0xf];
    }
    return text;
}

static int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::vector<uint8_t>> from_hex(const std::string& text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = digit_value(text[i]);
        const int low = digit_value(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The digits 2 and a give 2 << 4 | 10 = 42.
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return bytes;
}

std::string hex_value(uint32_t value, int digits) {
    char text[16];
    // The width leaves out the 0x and is a minimum: 0x2a with 4 digits gives 0x002a, and 0x12345
    // is still printed in full.
    std::snprintf(text, sizeof(text), "0x%0*x", digits, value);
    return text;
}

}  // namespace otptool
