// SPDX-License-Identifier: Apache-2.0
#include "io/text.h"

#include <charconv>

namespace otptool {

// Turns lists, counts and floats into the text that messages are built from; byte counts go
// through count_text, so they share its rule that only a count of 1 is singular (0 gives "0
// bytes").
std::string join(const std::vector<std::string>& items, const std::string& separator) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "" : separator) + items[i];
    return text;
}

std::string bytes_text(uint64_t count) {
    return count_text(count, "byte");
}

std::string count_text(uint64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string float_text(float value) {
    char text[32];
    const std::to_chars_result end = std::to_chars(std::begin(text), std::end(text), value);
    // to_chars writes no closing NUL, so end.ptr marks where the text ends.
    return {std::begin(text), end.ptr};
}

}  // namespace otptool
