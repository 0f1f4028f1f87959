// SPDX-License-Identifier: Apache-2.0
#include "plugin_loader.h"

#include <dlfcn.h>

namespace testkit {

// Loads the plug-in, takes a second handle on its utility library, and resolves the four exports
// into function pointers, which are usable only while the object lives. A missing export throws
// LoadError; as a destructor does not run for an object whose constructor threw, the handles are
// released here before the error is passed on.
Plugin::Plugin(const std::string& folder)
    : path_(folder.empty() ? plugin_soname : folder + "/" + plugin_soname) {
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw LoadError(std::string("cannot load the plug-in: ") + dlerror());
    // Already loaded as the plug-in's dependency; this only takes a reference.
    util_ = dlopen(util_soname, RTLD_NOW | RTLD_NOLOAD);
    try {
        open_lib = reinterpret_cast<void* (*)()>(exported("vorna_s5k2l9_kelmor_eeprom_open_lib"));
        get_calibration_items = reinterpret_cast<void (*)(eeprom_ctrl*)>(
                exported("vorna_s5k2l9_kelmor_eeprom_get_calibration_items"));
        format_calibration_data = reinterpret_cast<void (*)(eeprom_ctrl*)>(
                exported("vorna_s5k2l9_kelmor_eeprom_format_calibration_data"));
        format_lensshading = reinterpret_cast<void (*)(eeprom_ctrl*)>(
                exported("vorna_s5k2l9_kelmor_eeprom_format_lensshading"));
    } catch (const LoadError&) {
        unload();
        throw;
    }
}

Plugin::~Plugin() {
    unload();
}

void Plugin::unload() {
    if (util_ != nullptr) dlclose(util_);
    if (handle_ != nullptr) dlclose(handle_);
    // Cleared so that a repeated call closes nothing twice.
    util_ = handle_ = nullptr;
}

void* Plugin::symbol(const char* name) const {
    return dlsym(handle_, name);
}

void* Plugin::exported(const char* name) const {
    void* address = symbol(name);
    if (address == nullptr) throw LoadError(std::string("the plug-in has no ") + name);
    return address;
}

void* Plugin::util_symbol(const char* name) const {
    // The null test matters: glibc takes a null handle as RTLD_DEFAULT and would search the global
    // scope instead of this library.
    return util_ == nullptr ? nullptr : dlsym(util_, name);
}

}  // namespace testkit
