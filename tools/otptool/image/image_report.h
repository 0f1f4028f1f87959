// SPDX-License-Identifier: Apache-2.0
// The reports of inspect: an image decoded block by block, with the verdicts the plug-in's pass
// will reach and the warnings about values it accepts, as text and as JSON; and the line a file of
// a batch.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "io/facts.h"
#include "io/json_file.h"
#include "model/image_check.h"
#include "model/warnings.h"
#include "otp_image.h"

namespace otptool {

struct TextOptions {
    std::string file;  // named in the first line; "" for none
    bool hex = false;  // each block's bytes field by field, instead of the decoded values
    std::optional<uint32_t> dump_offset;  // where the image was taken out of a longer dump
};
std::string inspect_text(const otp::Image& image, const ImageCheck& check,
                         const std::vector<Warning>& warnings, const TextOptions& options);

// What a block that fits says beyond its verdict, shown by both reports: its value tests (for a
// valid block only, the only kind the plug-in converts) and summaries of its data.
Report block_findings(const otp::Image& image, const ImageCheck& check, otp_block_id block);

// The image's JSON (valid build input) with an "inspect" section in each block and at the top.
Json inspect_json(const otp::Image& image, const ImageCheck& check,
                  const std::vector<Warning>& warnings, const std::string& file);

// One line a file of a batch: the six verdicts, the mask and the number of warnings.
std::string batch_line(const std::string& file, const ImageCheck& check,
                       const std::vector<Warning>& warnings);
Json batch_json(const std::string& file, const ImageCheck& check,
                const std::vector<Warning>& warnings);

}  // namespace otptool
