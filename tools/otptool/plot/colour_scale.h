// SPDX-License-Identifier: Apache-2.0
// The colour scale of the heat maps: dark blue-violet for the smallest value through teal and
// green to yellow for the largest, readable in grey too.
#pragma once

#include "plot/canvas.h"

namespace otptool {

// t from 0 (smallest) to 1 (largest); clamped.
Rgb scale_colour(double t);

}  // namespace otptool
