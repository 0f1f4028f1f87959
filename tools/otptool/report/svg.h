// SPDX-License-Identifier: Apache-2.0
// What every chart of the line's report is drawn with: text made safe for the page, axes with
// readable ticks, and colours (plot/palette.h) as CSS.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plot/palette.h"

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

// A number as the page prints it: up to `digits` significant digits, no float noise.
std::string number_text(double value, int digits = 4);

}  // namespace otptool
