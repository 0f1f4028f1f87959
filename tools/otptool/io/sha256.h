// SPDX-License-Identifier: Apache-2.0
// SHA-256 digests, for the export file, the dual-camera payload and duplicates of a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace otptool {

// The digest as 64 lower-case hex digits.
std::string sha256_hex(const uint8_t* data, size_t size);
// The 32 bytes of the digest into out.
void sha256(const uint8_t* data, size_t size, uint8_t* out);

}  // namespace otptool
