// otptool run as a separate process, the way a user runs it, with its output captured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace otptool_test {

struct ToolResult {
    int exit_code = -1;
    std::string out;
    std::string err;
    nlohmann::json json() const;  // stdout parsed; fails the test when it is not JSON
};

// Runs otptool with args, in a clean property store (no CUTILS_PROPERTY_DIR).
ToolResult otptool(const std::vector<std::string>& args);

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // The names in the folder, sorted.
    std::vector<std::string> names() const;

  private:
    std::string path_;
};

std::vector<uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
void write_text(const std::string& path, const std::string& text);
bool exists(const std::string& path);

// A bundled sample image of the build tree, and its JSON in the source tree.
std::string sample_image(const std::string& name);
std::string sample_json(const std::string& name);

}  // namespace otptool_test
