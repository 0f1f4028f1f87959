// SPDX-License-Identifier: Apache-2.0
// Where run finds the plug-in and the bundled images: beside the executable, in the layout of
// an installed copy (bin/, lib/otptool/, share/otptool/samples/) or of the build tree, so that
// neither depends on the folder it was built or installed in.
#pragma once

#include <string>

namespace otptool {

// The folder with the plug-in and its stand-ins for the platform.
std::string default_plugin_dir();
// The bundled flawless module.
std::string default_image();

}  // namespace otptool
