// SPDX-License-Identifier: Apache-2.0
#include "plot/palette.h"

#include <algorithm>
#include <cmath>

namespace otptool {

// Picks series colours by cycling through the palette, and heat-map colours by blending linearly
// between five fixed stops.
Rgb series_colour(size_t index) {
    return series_palette[index % series_count];
}

Rgb scale_colour(double t) {
    static const Rgb stops[] = {
            {68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37},
    };
    constexpr int segments = sizeof(stops) / sizeof(stops[0]) - 1;
    if (!(t > 0)) t = 0;  // NaN as well
    t = std::min(t, 1.0) * segments;
    // The largest t, 4.0, stays in the last segment with f = 1, so stops[i + 1] never runs past
    // the array.
    const int i = std::min(static_cast<int>(t), segments - 1);
    const double f = t - i;
    const auto mix = [f](uint8_t a, uint8_t b) {
        return static_cast<uint8_t>(std::lround(a + (b - a) * f));
    };
    return {mix(stops[i].r, stops[i + 1].r), mix(stops[i].g, stops[i + 1].g),
            mix(stops[i].b, stops[i + 1].b)};
}

}  // namespace otptool
