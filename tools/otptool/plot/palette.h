// SPDX-License-Identifier: Apache-2.0
// The colours of every picture otptool draws, the plot's PNG and the report's SVG alike: the
// paper, ink and greys, the series colours, the colour of a limit or a fault, and the heat maps'
// colour scale.
#pragma once

#include <cstddef>

#include "plot/canvas.h"

namespace otptool {

constexpr Rgb paper{0xff, 0xff, 0xff};
constexpr Rgb ink{0x20, 0x20, 0x20};
constexpr Rgb muted{0x6e, 0x6e, 0x6e};     // notes, secondary text
constexpr Rgb grid{0xe4, 0xe4, 0xe4};      // grid lines behind a chart
constexpr Rgb no_value{0xcd, 0xcd, 0xcd};  // a cell without a value, a mesh not in the dump
// Neutral, so that it is no series' colour: a passing band, the limits of a share.
constexpr Rgb band_fill{0x60, 0x60, 0x60};

// The series colours, in the order series take them (Okabe and Ito's set for colour-blind
// readers, yellow and black last: yellow is faint on white, black is the text's).
constexpr Rgb series_palette[] = {
        {0x00, 0x72, 0xb2}, {0xe6, 0x9f, 0x00}, {0x00, 0x9e, 0x73}, {0xcc, 0x79, 0xa7},
        {0x56, 0xb4, 0xe9}, {0xd5, 0x5e, 0x00}, {0xf0, 0xe4, 0x42}, {0x00, 0x00, 0x00},
};
constexpr int series_count = sizeof(series_palette) / sizeof(series_palette[0]);
Rgb series_colour(size_t index);  // cycles past the last
// Limit lines, failures and warnings: the set's vermillion, apart from the series before it.
constexpr Rgb limit_colour{0xd5, 0x5e, 0x00};

// The heat maps' scale, t from 0 (smallest) to 1 (largest), clamped: dark blue-violet through
// teal and green to yellow, readable in grey too.
Rgb scale_colour(double t);

}  // namespace otptool
