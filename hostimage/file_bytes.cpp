// SPDX-License-Identifier: Apache-2.0
#include "file_bytes.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace otp {

// Moves whole files between disk and memory in binary mode, so bytes pass unchanged. Writing
// replaces earlier contents, text goes through the byte writer, and a failed open or write leaves
// the stream in a failed state that becomes an exception.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void write_text(const std::string& path, const std::string& text) {
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace otp
