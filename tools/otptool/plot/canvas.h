// SPDX-License-Identifier: Apache-2.0
// An RGB picture in memory with the few drawing operations the plots need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace otptool {

struct Rgb {
    uint8_t r, g, b;
};

class Canvas {
  public:
    Canvas(int width, int height, Rgb background);

    int width() const { return width_; }
    int height() const { return height_; }
    // Rows top first, three bytes a pixel.
    const std::vector<uint8_t>& pixels() const { return pixels_; }

    // Clipped to the canvas.
    void fill(int x, int y, int width, int height, Rgb colour);
    void frame(int x, int y, int width, int height, Rgb colour);
    // Text in the built-in font, each font pixel drawn scale x scale; (x, y) is the top left.
    void text(int x, int y, const std::string& text, int scale, Rgb colour);
    static int text_width(const std::string& text, int scale);

  private:
    int width_;
    int height_;
    std::vector<uint8_t> pixels_;
};

}  // namespace otptool
