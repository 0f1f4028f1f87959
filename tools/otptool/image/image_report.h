// otptool inspect: an image decoded without the plug-in, block by block, with the verdicts the
// plug-in's pass will reach.
#pragma once

#include <string>

#include "image/image_check.h"
#include "io/json_file.h"
#include "otp_image.h"

namespace otptool {

// The image's JSON (valid build input) with an "inspect" section in each block and at the top.
Json inspect_json(const otp::Image& image, const ImageCheck& check, const std::string& file);
std::string inspect_text(const otp::Image& image, const ImageCheck& check, const std::string& file);

// Prints the report; 0 when every block is valid and in range, 1 otherwise.
int inspect_command(const std::string& path, bool as_json);

}  // namespace otptool
