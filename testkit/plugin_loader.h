// SPDX-License-Identifier: Apache-2.0
// The plug-in loaded the way the camera stack loads it: by its soname from a folder, with dlopen.
// Each Plugin is a fresh load, so the library-wide state starts at zero; the destructor unloads.
#pragma once

#include <stdexcept>
#include <string>

#include "eeprom_lib.h"

namespace testkit {

constexpr char plugin_soname[] = "libmmcamera_vorna_s5k2l9_kelmor_eeprom.so";
constexpr char util_soname[] = "libmmcamera_eeprom_util.so";
constexpr char cutils_soname[] = "libcutils.so";
// The folder this build puts the plug-in in.
constexpr char built_plugin_dir[] = TESTKIT_PLUGIN_DIR;

// The plug-in did not load, or lacks one of its exports; the text says which.
class LoadError : public std::runtime_error {
  public:
    explicit LoadError(const std::string& message) : std::runtime_error(message) {}
};

class Plugin {
  public:
    // folder/soname, or the soname alone through the dynamic loader's search when folder is
    // empty.
    explicit Plugin(const std::string& folder = built_plugin_dir);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const std::string& path() const { return path_; }
    // The address the dynamic loader gives the name in the plug-in (or the libraries it needs),
    // or null.
    void* symbol(const char* name) const;
    // The same in the utility library alone, or null.
    void* util_symbol(const char* name) const;

    // The four exports.
    void* (*open_lib)() = nullptr;
    void (*get_calibration_items)(eeprom_ctrl*) = nullptr;
    void (*format_calibration_data)(eeprom_ctrl*) = nullptr;
    void (*format_lensshading)(eeprom_ctrl*) = nullptr;

  private:
    void* exported(const char* name) const;
    void unload();

    std::string path_;
    void* handle_ = nullptr;
    void* util_ = nullptr;
};

}  // namespace testkit
