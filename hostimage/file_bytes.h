// SPDX-License-Identifier: Apache-2.0
// Whole-file reads and writes for the tests, the fuzzer's seeds and the samples; a failure throws
// std::runtime_error naming the file. (otptool reads its users' files through its own io room.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace otp {

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
void write_text(const std::string& path, const std::string& text);

}  // namespace otp
