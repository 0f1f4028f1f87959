// SPDX-License-Identifier: Apache-2.0
// A canvas as a PNG file, through libpng.
#pragma once

#include <cstdint>
#include <vector>

#include "plot/canvas.h"

namespace otptool {

// The PNG bytes of the canvas: 8-bit RGB, no interlacing.
std::vector<uint8_t> encode_png(const Canvas& canvas);

}  // namespace otptool
