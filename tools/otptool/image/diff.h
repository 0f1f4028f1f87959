// SPDX-License-Identifier: Apache-2.0
// otptool diff: two images compared block by block and field by field.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "io/image_file.h"
#include "io/json_file.h"
#include "otp_image.h"

namespace otptool {

struct DiffOptions {
    std::string a, b;    // "-" for standard input, one of them at most
    ImageWindow window;  // for whole-EEPROM dumps, the same for both
    bool json = false;
    bool quiet = false;  // only the exit code
};

std::string diff_text(const otp::Image& a, const otp::Image& b, const std::string& name_a,
                      const std::string& name_b);
Json diff_json(const otp::Image& a, const otp::Image& b, const std::string& name_a,
               const std::string& name_b);

// Prints the differences; 0 when the images are byte for byte the same, 1 otherwise.
int diff_command(const DiffOptions& options);

void add_diff_command(CLI::App& app);

}  // namespace otptool
