// printf into a std::string, for the tool's text reports.
#pragma once

#include <string>

namespace otptool {

std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace otptool
