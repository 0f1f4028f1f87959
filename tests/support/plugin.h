// The plug-in loaded the way the camera stack loads it: by its soname from a folder, with dlopen.
// Each Plugin is a fresh load, so the library-wide state starts at zero; the destructor unloads.
#pragma once

#include <string>

#include "eeprom_lib.h"

namespace test {

struct Plugin {
    explicit Plugin(const std::string& folder = OTP_PLUGIN_DIR);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    void* symbol(const char* name) const;

    void* handle = nullptr;
    void* (*open_lib)() = nullptr;
    void (*get_calibration_items)(eeprom_ctrl*) = nullptr;
    void (*format_calibration_data)(eeprom_ctrl*) = nullptr;
    void (*format_lensshading)(eeprom_ctrl*) = nullptr;
};

constexpr char plugin_soname[] = "libmmcamera_vorna_s5k2l9_kelmor_eeprom.so";

}  // namespace test
