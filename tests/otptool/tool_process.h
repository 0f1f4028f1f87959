// otptool run as a separate process, the way a user runs it, with its output captured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "file_bytes.h"
#include "temp_folder.h"

namespace otptool_test {

using testkit::read_file;
using testkit::TempFolder;
using testkit::write_file;
using testkit::write_text;

struct ToolResult {
    int exit_code = -1;
    std::string out;
    std::string err;
    nlohmann::json json() const;  // stdout parsed; fails the test when it is not JSON
};

// Runs otptool with args, in a clean property store (no CUTILS_PROPERTY_DIR).
ToolResult otptool(const std::vector<std::string>& args);

bool exists(const std::string& path);

// A bundled sample image of the build tree, and its JSON in the source tree.
std::string sample_image(const std::string& name);
std::string sample_json(const std::string& name);

}  // namespace otptool_test
