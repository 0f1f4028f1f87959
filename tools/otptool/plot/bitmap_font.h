// SPDX-License-Identifier: Apache-2.0
// A tiny built-in bitmap font for the labels of the plots: printable ASCII in 5 x 8 cells
// (7 rows above the baseline, one for descenders).
#pragma once

namespace otptool {

constexpr int glyph_width = 5;
constexpr int glyph_height = 8;
constexpr int glyph_advance = 6;  // with one column of space

// The rows of a character's glyph, top first, '#' for ink; '?' for characters it lacks.
const char* const* glyph(char c);

}  // namespace otptool
