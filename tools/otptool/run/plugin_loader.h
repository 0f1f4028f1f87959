// The plug-in loaded as the camera stack loads it: by its soname, from a folder, with dlopen.
#pragma once

#include <string>

namespace otptool {

constexpr char plugin_soname[] = "libmmcamera_vorna_s5k2l9_kelmor_eeprom.so";
constexpr char plugin_entry[] = "vorna_s5k2l9_kelmor_eeprom_open_lib";
constexpr char util_soname[] = "libmmcamera_eeprom_util.so";

class LoadedPlugin {
  public:
    // folder/soname, or the soname alone through the dynamic loader's search when folder is
    // empty. A failure is a PluginError with dlerror's text.
    explicit LoadedPlugin(const std::string& folder);
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    const std::string& path() const { return path_; }
    // The address the dynamic loader gives the name in the plug-in, or null.
    void* symbol(const char* name) const;
    // The same in the utility library the plug-in needs, or null.
    void* util_symbol(const char* name) const;

  private:
    std::string path_;
    void* handle_ = nullptr;
    void* util_ = nullptr;
};

}  // namespace otptool
