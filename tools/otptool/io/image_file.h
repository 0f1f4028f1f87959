// SPDX-License-Identifier: Apache-2.0
// Reading an OTP image file: the size rules shared by every subcommand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "io/file_io.h"
#include "otp_image.h"

namespace otptool {

// The largest file a window is taken from: a 16-bit word address reaches 64 KiB, the largest
// EEPROM on the module's bus.
constexpr uint64_t max_dump_size = uint64_t{64} * 1024;

// Where the image lies in a whole-EEPROM dump longer than the image: length bytes from offset.
struct ImageWindow {
    std::optional<uint32_t> offset;  // default 0
    std::optional<uint32_t> length;  // 1..4954; default: up to 4954 bytes, as many as there are
    // Taken only out of an input longer than the image, one of at most 4954 bytes whole: diff
    // compares a dump with a plain image.
    bool dumps_only = false;
    bool given() const { return offset.has_value() || length.has_value(); }
};

// The image as the file ("-": standard input) holds it. A missing or empty file, or one
// longer than the 4954-byte image without a window, is an IoError. A shorter image is a
// truncated dump: it is returned as it is, and the blocks it cuts are reported as not fitting.
// accept and opened: as read_file takes them.
otp::Image load_image(const std::string& path, const ImageWindow& window = {},
                      Accept accept = Accept::any, std::optional<OpenedFile>* opened = nullptr);

// Writes the image's bytes (as many as it holds) to path ("-": standard output).
void save_image(const std::string& path, const otp::Image& image);

}  // namespace otptool
