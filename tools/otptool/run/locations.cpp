// SPDX-License-Identifier: Apache-2.0
#include "run/locations.h"

#include <filesystem>

#include "plugin_loader.h"

namespace otptool {

namespace fs = std::filesystem;

namespace {

fs::path executable_folder() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path(".") : executable.parent_path();
}

// The first of the two layouts that holds the file, or the installed one when neither does, so
// that the error names where it was looked for.
fs::path beside_executable(const char* installed, const char* built, const char* file) {
    const fs::path folder = executable_folder();
    for (const char* relative : {installed, built}) {
        fs::path candidate = (folder / relative).lexically_normal();
        std::error_code error;
        if (fs::exists(candidate / file, error)) return candidate;
    }
    return (folder / installed).lexically_normal();
}

}  // namespace

std::string default_plugin_dir() {
    return beside_executable(OTPTOOL_INSTALLED_PLUGIN_DIR, OTPTOOL_BUILT_PLUGIN_DIR,
                             testkit::plugin_soname)
            .string();
}

std::string default_image() {
    return (beside_executable(OTPTOOL_INSTALLED_SAMPLES, OTPTOOL_BUILT_SAMPLES, "flawless.bin") /
            "flawless.bin")
            .string();
}

}  // namespace otptool
