// Reading an OTP image file: the size rules shared by every subcommand.
#pragma once

#include <string>

#include "otp_image.h"

namespace otptool {

// The image as the file holds it. A missing or empty file, or one longer than the 4954-byte
// image, is an InputError. A shorter file is a truncated dump: it is returned as it is, and the
// blocks it cuts are reported as not fitting.
otp::Image load_image(const std::string& path);

// Writes the image's bytes (as many as it holds) to path, atomically.
void save_image(const std::string& path, const otp::Image& image);

}  // namespace otptool
