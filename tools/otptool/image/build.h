// SPDX-License-Identifier: Apache-2.0
// otptool build: an OTP image from its JSON form.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "io/image_file.h"

namespace otptool {

struct BuildCommand {
    std::string json_path;    // the JSON file
    std::string output;       // the image file written
    std::string from;         // an image to start from, or empty for all zeros
    ImageWindow from_window;  // where that image lies in a whole-EEPROM dump
    bool seal_all = false;
};

// Writes the image and prints one line about it; 0 on success.
int build_command(const BuildCommand& command);

void add_build_command(CLI::App& app);

}  // namespace otptool
