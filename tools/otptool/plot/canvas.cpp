// SPDX-License-Identifier: Apache-2.0
#include "plot/canvas.h"

#include <algorithm>

#include "plot/bitmap_font.h"

namespace otptool {

// Draws into one row-major RGB byte buffer. Both frame and text paint through fill, the one place
// that clips and writes pixels, so they can run past an edge without checks of their own. Width
// and height must not be negative, as they size the buffer.
Canvas::Canvas(int width, int height, Rgb background)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height * 3) {
    fill(0, 0, width, height, background);
}

// The ranges are half-open: x = -2 with width 5 paints columns 0 to 2, and a rectangle wholly
// outside leaves an empty range.
void Canvas::fill(int x, int y, int width, int height, Rgb colour) {
    const int x0 = std::max(x, 0);
    const int x1 = std::min(x + width, width_);
    const int y0 = std::max(y, 0);
    const int y1 = std::min(y + height, height_);
    for (int row = y0; row < y1; ++row) {
        for (int column = x0; column < x1; ++column) {
            const size_t i = (static_cast<size_t>(row) * width_ + column) * 3;
            pixels_[i] = colour.r;
            pixels_[i + 1] = colour.g;
            pixels_[i + 2] = colour.b;
        }
    }
}

void Canvas::frame(int x, int y, int width, int height, Rgb colour) {
    fill(x, y, width, 1, colour);
    fill(x, y + height - 1, width, 1, colour);
    fill(x, y, 1, height, colour);
    fill(x + width - 1, y, 1, height, colour);
}

void Canvas::text(int x, int y, const std::string& text, int scale, Rgb colour) {
    for (const char c : text) {
        const char* const* rows = glyph(c);
        for (int row = 0; row < glyph_height; ++row) {
            for (int column = 0; column < glyph_width; ++column) {
                if (rows[row][column] == '#') {
                    fill(x + column * scale, y + row * scale, scale, scale, colour);
                }
            }
        }
        x += glyph_advance * scale;
    }
}

int Canvas::text_width(const std::string& text, int scale) {
    // The blank column after the last glyph is not counted: two characters at scale 2 take (2 * 6
    // - 1) * 2 = 22 pixels.
    return text.empty() ? 0 : (static_cast<int>(text.size()) * glyph_advance - 1) * scale;
}

}  // namespace otptool
