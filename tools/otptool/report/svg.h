// SPDX-License-Identifier: Apache-2.0
// What every chart of the line's report is drawn with: text made safe for the page, axes with
// readable ticks, and colours that readers with a colour-vision deficiency can tell apart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plot/canvas.h"

namespace otptool {

// Text as the content or an attribute value of HTML and SVG: &, <, >, " and ' as entities,
// control characters and bytes that are not UTF-8 (a file name can hold any) as U+FFFD.
std::string xml_escape(std::string_view text);

// A linear axis over [low, high] whose ticks are 1, 2 or 5 times a power of ten: the domain is
// widened to whole steps, so the first and last ticks are its ends.
struct AxisScale {
    double low = 0;
    double high = 1;
    double step = 1;
    std::vector<double> ticks;
    // The tick's text, with as many decimals as the step needs ("0.05", "-10", never "-0").
    std::string label(double value) const;
};

// About `target` ticks over the values' range. An empty or one-point range (or one that is not
// finite) still gets an axis: around the point, or [0, 1].
AxisScale nice_scale(double low, double high, int target = 5);

// "#0072b2".
std::string css_colour(Rgb colour);

// The series colours, in the order series take them (Okabe and Ito's set for colour-blind
// readers, yellow and black last: yellow is faint on white, black is the text's).
constexpr Rgb series_palette[] = {
        {0x00, 0x72, 0xb2}, {0xe6, 0x9f, 0x00}, {0x00, 0x9e, 0x73}, {0xcc, 0x79, 0xa7},
        {0x56, 0xb4, 0xe9}, {0xd5, 0x5e, 0x00}, {0xf0, 0xe4, 0x42}, {0x00, 0x00, 0x00},
};
constexpr int series_count = sizeof(series_palette) / sizeof(series_palette[0]);
Rgb series_colour(size_t index);  // cycles past the last
// Limit lines and failures: the set's vermillion, apart from the series that come before it.
constexpr Rgb limit_colour{0xd5, 0x5e, 0x00};

// A number as the page prints it: up to `digits` significant digits, no float noise.
std::string number_text(double value, int digits = 4);

}  // namespace otptool
