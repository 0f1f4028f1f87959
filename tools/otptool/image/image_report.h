// SPDX-License-Identifier: Apache-2.0
// otptool inspect: an image decoded without the plug-in, block by block, with the verdicts the
// plug-in's pass will reach and the warnings about values it accepts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "image/image_check.h"
#include "image/warnings.h"
#include "io/image_file.h"
#include "io/json_file.h"
#include "otp_image.h"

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

// The image's JSON (valid build input) with an "inspect" section in each block and at the top.
Json inspect_json(const otp::Image& image, const ImageCheck& check,
                  const std::vector<Warning>& warnings, const std::string& file);

struct TextOptions {
    std::string file;  // named in the first line; "" for none
    bool hex = false;
    std::optional<uint32_t> dump_offset;  // where the image was taken out of a longer dump
};
std::string inspect_text(const otp::Image& image, const ImageCheck& check,
                         const std::vector<Warning>& warnings, const TextOptions& options);

// Prints the report of one file, or one line a file for several, and returns the worst exit
// code: 0 when every block is valid and in range (and, with strict, nothing is warned about), 1
// otherwise, 2 for a file that is not an image.
int inspect_command(const InspectOptions& options);

}  // namespace otptool
