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

#include "line/reference_limits.h"
#include "model/module_record.h"
#include "otp_image.h"

namespace otptool {

// The names a folder walk reads by default: the usual names of dumps.
const std::vector<std::string>& default_image_names();

struct LineInputs {
    std::vector<std::string> paths;
    // The patterns (as find -name: * ? [...]) a file found in a folder must match to be read; the
    // others are counted apart. Files named or listed are read whatever their names.
    std::vector<std::string> names = default_image_names();
    std::string files_from;  // "" when not given; "-" for standard input
    bool null_separated = false;
};

// Adds the positional FILES, --files-from, -0 and --name to a command.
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

struct LineReadOptions {
    bool warnings = false;                    // the records hold their warnings
    std::vector<std::string> names;           // LineInputs::names
    const ReferenceLimits* limits = nullptr;  // the worst cells' reference, when given
};

struct LineRead {
    int code = 0;         // the worst file's: 2 when one is bad input, 1 when a module fails
    size_t files = 0;     // the records visited
    size_t images = 0;    // of them, the files read as an image (not bad input)
    size_t left_out = 0;  // files in folders whose names match no pattern: not read
    std::vector<std::string> left_out_files;  // the first ones, in the printable form
    std::vector<MeshReference> cells;         // the worst cells' reference (line/worst_cells.h)
};

// Reads the paths, the records with their worst cells set (line/worst_cells.h).
LineRead read_line(const std::vector<std::string>& paths, const LineReadOptions& options,
                   const LineVisitor& visit);

// What the line's commands exit with: the worst file's code, or 2 with a message on standard
// error when no image was read at all (an empty or unmounted folder, only other files).
int line_exit_code(const LineRead& read);

}  // namespace otptool
