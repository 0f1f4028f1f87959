// otptool diff: two images compared block by block and field by field.
#pragma once

#include <string>

#include "otp_image.h"

namespace otptool {

std::string diff_text(const otp::Image& a, const otp::Image& b, const std::string& name_a,
                      const std::string& name_b);

// Prints the differences; 0 when the images are byte for byte the same, 1 otherwise.
int diff_command(const std::string& a, const std::string& b);

}  // namespace otptool
