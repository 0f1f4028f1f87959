// SPDX-License-Identifier: Apache-2.0
// The inputs of the line commands (table, stats, report): files, folders (their files,
// recursively, in name order) and --files-from, read one image at a time.
//
// Only regular files are read; anything else named, in a folder or in a list (a FIFO, a socket, a
// device, a dangling link, a folder that cannot be read) is a record of bad input, never dropped
// and never waited on. A file is read once however many names reach it (the same path twice, a
// link and its target, two hard links): its other names are reported as such. Inside a folder a
// link to a file is read; a link to a folder is not followed, as find does.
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

// What read_line reports. module: each file in order (a folder's in name order), as its record
// and its image's check (null for bad input), both from one read of the image; the records hold
// their warnings when asked. same_file: a
// name that reaches a file read before, the module'th record given (counted from 0), under a name
// of its own; not called for a path given again as it was.
struct LineVisitor {
    std::function<void(const ModuleRecord& record, const ImageCheck* check)> module;
    std::function<void(size_t module, const std::string& name)> same_file;
};

// Reads the paths. The exit code of the worst: 2 when a file is bad input, 1 when a module
// fails, 0 otherwise.
int read_line(const std::vector<std::string>& paths, bool warnings, const LineVisitor& visit);

}  // namespace otptool
