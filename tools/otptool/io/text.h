// SPDX-License-Identifier: Apache-2.0
// Text for the tool's reports and messages: printf into a std::string, lists and counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "printf_string.h"

namespace otptool {

using otp::strprintf;

// The items one after the other, with the separator between them.
std::string join(const std::vector<std::string>& items, const std::string& separator = ", ");

// "1 byte", "4954 bytes".
std::string bytes_text(uint64_t count);
// A count and its noun, singular for one: "1 file", "3 files" (the plural adds an s).
std::string count_text(uint64_t count, const std::string& noun);

// The shortest text that reads back as the same float: "0.15", not the double's
// 0.15000000596046448.
std::string float_text(float value);

}  // namespace otptool
