// Whole-file reads and writes. A write goes to a temporary file beside the target, which is
// renamed over it only once every byte is on disk, so a failed run never leaves half a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace otptool {

// The file's bytes. A missing or unreadable file is an InputError.
std::vector<uint8_t> read_file(const std::string& path);

// Replaces path with bytes, atomically. A failure is an InputError and leaves path as it was.
void write_file_atomic(const std::string& path, const std::vector<uint8_t>& bytes);
void write_file_atomic(const std::string& path, const std::string& text);

}  // namespace otptool
