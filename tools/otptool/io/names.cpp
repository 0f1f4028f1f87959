// SPDX-License-Identifier: Apache-2.0
#include "io/names.h"

#include <cstdint>

#include "io/text.h"

namespace otptool {

namespace {

// The length of the valid UTF-8 sequence that starts text at i, 0 when there is none: no
// overlong form, no surrogate, nothing beyond U+10FFFF.
size_t utf8_length(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[i + k]); };
    // The bound is checked before the byte is read, so a sequence cut off by the end of text
    // counts as invalid.
    const auto continuation = [&](size_t k, uint8_t low = 0x80, uint8_t high = 0xbf) {
        return i + k < text.size() && byte(k) >= low && byte(k) <= high;
    };
    const uint8_t lead = byte(0);
    if (lead < 0x80) return 1;
    // 0x80 to 0xbf cannot lead a sequence, and 0xc0 and 0xc1 could start only overlong forms, so
    // all of these fall through to 0.
    if (lead >= 0xc2 && lead <= 0xdf) return continuation(1) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef) {
        const uint8_t low = lead == 0xe0 ? 0xa0 : 0x80;
        // 0xed 0xa0 would begin the surrogate U+D800, so the second byte stops at 0x9f here.
        const uint8_t high = lead == 0xed ? 0x9f : 0xbf;
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        const uint8_t low = lead == 0xf0 ? 0x90 : 0x80;
        // 0xf4 0x8f 0xbf 0xbf is U+10FFFF, the last code point.
        const uint8_t high = lead == 0xf4 ? 0x8f : 0xbf;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

std::string hex_escape(uint8_t byte) {
    return strprintf("\\x%02x", byte);
}

}  // namespace

std::string printable_name(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        const size_t length = utf8_length(bytes, i);
        // The backslash is doubled so that one in the name cannot be read back as the start of an
        // escape.
        if (byte == '\\') {
            text += "\\\\";
        } else if (byte == '\t') {
            text += "\\t";
        } else if (byte == '\n') {
            text += "\\n";
        } else if (byte == '\r') {
            text += "\\r";
        } else if (byte < 0x20 || byte == 0x7f || length == 0) {
            // One byte is escaped and the scan resumes at the next: 0xe2 0x41 gives \xe2A.
            text += hex_escape(byte);
        } else {
            text.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        ++i;
    }
    return text;
}

std::string spreadsheet_text(std::string text) {
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        // Applied after printable_name, not before it, which would double this backslash.
        text.replace(0, 1, hex_escape(static_cast<uint8_t>(text.front())));
    }
    return text;
}

}  // namespace otptool
