// SPDX-License-Identifier: Apache-2.0
// otptool run as a separate process, the way a user runs it, with its output captured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "file_bytes.h"
#include "temp_folder.h"

namespace otptool_test {

using otp::read_file;
using otp::write_file;
using otp::write_text;
using testkit::TempFolder;

struct ToolResult {
    int exit_code = -1;
    std::string out;
    std::string err;
    nlohmann::json json() const;  // stdout parsed; fails the test when it is not JSON
};

// Where the tool's standard streams go, beyond the defaults: stdin from /dev/null, stdout and
// stderr captured.
struct Stdio {
    std::string in;             // a file for standard input
    std::string out;            // a file for standard output instead of the capture (/dev/full)
    bool out_terminal = false;  // standard output on a pseudo-terminal; what it shows is captured
    std::string cwd;            // the folder it runs in
    std::string program = OTPTOOL;
};

inline Stdio stdin_from(const std::string& path) {
    Stdio stdio;
    stdio.in = path;
    return stdio;
}

// Runs otptool with args, in a clean property store (no CUTILS_PROPERTY_DIR).
ToolResult otptool(const std::vector<std::string>& args, const Stdio& stdio = {});

bool exists(const std::string& path);
// Makes the folder (a data root for run must exist) and returns its path.
std::string make_folder(const std::string& path);

// A bundled sample image of the build tree, and its JSON in the source tree.
std::string sample_image(const std::string& name);
std::string sample_json(const std::string& name);
// The flawless module as JSON, written by the build from its image.
std::string flawless_json();

}  // namespace otptool_test
