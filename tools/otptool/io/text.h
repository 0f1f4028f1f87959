// SPDX-License-Identifier: Apache-2.0
// printf into a std::string, for the tool's text reports.
#pragma once

#include "printf_string.h"

namespace otptool {

using otp::strprintf;

}  // namespace otptool
