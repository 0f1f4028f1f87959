// SPDX-License-Identifier: Apache-2.0
// printf into a std::string of whatever length the text needs.
#pragma once

#include <string>

namespace otp {

std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace otp
