// SPDX-License-Identifier: Apache-2.0
// Checks of the report's markup shared by its tests: counting, and numbers printf wrote for values
// that are not numbers.
#pragma once

#include <cctype>
#include <string>

namespace otptool_test {

inline size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The first "nan" or "inf" (any case, with or without a sign) standing as a word where a number
// or a word may stand, or "" when there is none.
inline std::string not_a_number_in(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : {"nan", "inf"}) {
        for (size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
            const char before = at == 0 ? ' ' : lower[at - 1];
            const char after = at + 3 < lower.size() ? lower[at + 3] : ' ';
            const bool starts = std::string(" \t\n\"'>,(-").find(before) != std::string::npos;
            if (starts && std::isalpha(static_cast<unsigned char>(after)) == 0) {
                return text.substr(at == 0 ? 0 : at - 1, 8);
            }
        }
    }
    return "";
}

}  // namespace otptool_test
