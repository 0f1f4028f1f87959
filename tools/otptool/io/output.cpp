// SPDX-License-Identifier: Apache-2.0
#include "io/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/errors.h"

namespace otptool {

namespace {

// Writes text or bytes to standard output, throwing IoError on a short write or a stream error.
// Because stdio buffers, a failure may surface only in flush_standard_output, which returns its
// message.
void put(const void* data, size_t size) {
    if (std::fwrite(data, 1, size, stdout) != size || std::ferror(stdout) != 0) {
        throw IoError(std::string("standard output: cannot write: ") + std::strerror(errno));
    }
}

}  // namespace

void print(const std::string& text) {
    put(text.data(), text.size());
}

void print(const std::vector<uint8_t>& bytes) {
    put(bytes.data(), bytes.size());
}

std::string flush_standard_output() {
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return "";
    // An earlier write may have set the error flag while this flush leaves errno at 0; EIO then
    // stands in.
    return std::string("standard output: cannot write: ") + std::strerror(errno != 0 ? errno : EIO);
}

}  // namespace otptool
