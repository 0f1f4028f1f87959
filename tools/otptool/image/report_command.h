// SPDX-License-Identifier: Apache-2.0
// otptool inspect: the report of one image, or one line a file for several, with the exit code
// of the worst.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "io/image_file.h"

namespace otptool {

struct InspectOptions {
    std::vector<std::string> paths;  // "-" is standard input
    ImageWindow window;              // for whole-EEPROM dumps
    bool json = false;
    bool hex = false;       // each block's bytes field by field, instead of the decoded values
    bool strict = false;    // a warning is a finding
    bool textconv = false;  // for git: no file name, exit 0 whatever the verdict
    bool batch = false;     // one line a file even for one file
};

// Prints the report and returns the worst exit code: 0 when every block is valid and in range
// (and, with strict, nothing is warned about), 1 otherwise, 2 for a file that is not an image.
int inspect_command(const InspectOptions& options);

void add_inspect_command(CLI::App& app);

}  // namespace otptool
