/*
 * Loads the plug-in with dlopen, resolves its entry points into function pointers and unloads it
 * on destruction. The pointers are usable only while the object lives. A failed load or a missing
 * symbol throws, so a constructed object has every pointer set.
 */
#include "plugin.h"

#include <dlfcn.h>

#include <stdexcept>

namespace test {

Plugin::Plugin(const std::string& folder) {
    const std::string path = folder + "/" + plugin_soname;
    // RTLD_NOW makes an unresolved function fail here rather than at its first call.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(dlerror());
    open_lib = reinterpret_cast<void* (*)()>(symbol("vorna_s5k2l9_kelmor_eeprom_open_lib"));
    get_calibration_items = reinterpret_cast<void (*)(eeprom_ctrl*)>(
        symbol("vorna_s5k2l9_kelmor_eeprom_get_calibration_items"));
    format_calibration_data = reinterpret_cast<void (*)(eeprom_ctrl*)>(
        symbol("vorna_s5k2l9_kelmor_eeprom_format_calibration_data"));
    format_lensshading = reinterpret_cast<void (*)(eeprom_ctrl*)>(
        symbol("vorna_s5k2l9_kelmor_eeprom_format_lensshading"));
}

Plugin::~Plugin() { dlclose(handle); }

void* Plugin::symbol(const char* name) const {
    void* address = dlsym(handle, name);
    if (address == nullptr) throw std::runtime_error(std::string("missing symbol ") + name);
    return address;
}

}  // namespace test
