// SPDX-License-Identifier: Apache-2.0
// Standard output through stdio, checked: a write that fails is an IoError, and main flushes
// the stream before exit so that a failure found only then still gives exit 2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace otptool {

void print(const std::string& text);
void print(const std::vector<uint8_t>& bytes);

// Flushes standard output; the message of the failure, or "" when every write reached it.
std::string flush_standard_output();

}  // namespace otptool
