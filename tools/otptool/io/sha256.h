// SPDX-License-Identifier: Apache-2.0
// SHA-256 digests, for the export file and the dual-camera payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace otptool {

// The digest as 64 lower-case hex digits.
std::string sha256_hex(const uint8_t* data, size_t size);

}  // namespace otptool
