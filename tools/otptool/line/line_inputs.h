// SPDX-License-Identifier: Apache-2.0
// The inputs of the line commands (table, stats, report): files, folders (their regular files,
// recursively, in name order) and --files-from, read one image at a time. A file that is bad
// input is a record with its error, never dropped.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "model/module_record.h"
#include "otp_image.h"

namespace otptool {

struct LineInputs {
    std::vector<std::string> paths;
    std::string files_from;  // "" when not given; "-" for standard input
    bool null_separated = false;
};

// Adds the positional FILES, --files-from and -0 to a command.
void add_line_inputs(CLI::App& command, LineInputs& inputs);

// The paths given and listed, in order; giving none at all, or standard input twice, is an
// IoError.
std::vector<std::string> input_paths(const LineInputs& inputs);

// Each file of the paths in order (a folder's in name order), as its record and its image's check
// (null for bad input), both from one read of the image; the records hold their warnings when
// asked. The exit code of the worst: 2 when
// a file is bad input, 1 when a module fails, 0 otherwise.
using ModuleVisitor = std::function<void(const ModuleRecord& record, const ImageCheck* check)>;
int read_line(const std::vector<std::string>& paths, bool warnings, const ModuleVisitor& visit);

}  // namespace otptool
