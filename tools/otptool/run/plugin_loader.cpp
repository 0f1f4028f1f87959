/*
 * Opens the plug-in and its utility library, holding both handles until destruction, so addresses
 * looked up here must not outlive the object.
 */
#include "run/plugin_loader.h"

#include <dlfcn.h>

#include "io/errors.h"

namespace otptool {

LoadedPlugin::LoadedPlugin(const std::string& folder)
    : path_(folder.empty() ? plugin_soname : folder + "/" + plugin_soname) {
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The destructor does not run after this throw, and nothing has been opened that it would have
    // to close.
    if (handle_ == nullptr) throw PluginError(std::string("cannot load the plug-in: ") + dlerror());
    // Already loaded as the plug-in's dependency; this only takes a reference.
    util_ = dlopen(util_soname, RTLD_NOW | RTLD_NOLOAD);
}

LoadedPlugin::~LoadedPlugin() {
    if (util_ != nullptr) dlclose(util_);
    dlclose(handle_);
}

void* LoadedPlugin::symbol(const char* name) const {
    return dlsym(handle_, name);
}

void* LoadedPlugin::util_symbol(const char* name) const {
    return util_ == nullptr ? nullptr : dlsym(util_, name);
}

}  // namespace otptool
