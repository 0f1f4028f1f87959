// SPDX-License-Identifier: Apache-2.0
// otptool plot: a PNG of the documented size that libpng reads back, with the heat maps where
// the layout puts them.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <memory>

#include "tool_process.h"

namespace otptool_test {
namespace {

constexpr uint32_t plot_width = 1138;
constexpr uint32_t plot_height = 620;

struct Png {
    uint32_t width = 0, height = 0;
    int bit_depth = 0, colour_type = 0;
    std::vector<std::vector<uint8_t>> rows;  // RGB
    std::vector<uint8_t> pixel(uint32_t x, uint32_t y) const {
        return {rows[y][3 * x], rows[y][3 * x + 1], rows[y][3 * x + 2]};
    }
};

Png read_png(const std::string& path) {
    Png png;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw std::runtime_error("cannot open " + path);
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(reader);
    if (setjmp(png_jmpbuf(reader))) {
        png_destroy_read_struct(&reader, &info, nullptr);
        throw std::runtime_error("libpng cannot read " + path);
    }
    png_init_io(reader, file.get());
    png_read_png(reader, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png.width = png_get_image_width(reader, info);
    png.height = png_get_image_height(reader, info);
    png.bit_depth = png_get_bit_depth(reader, info);
    png.colour_type = png_get_color_type(reader, info);
    png_bytepp rows = png_get_rows(reader, info);
    const size_t stride = png_get_rowbytes(reader, info);
    for (uint32_t y = 0; y < png.height; ++y) png.rows.emplace_back(rows[y], rows[y] + stride);
    png_destroy_read_struct(&reader, &info, nullptr);
    return png;
}

// The lens-shading R map starts at (20, 90) with 16-pixel cells; the PDAF right-gain map, the
// third panel of the second row, at (764, 370).
const std::vector<uint8_t> largest = {253, 231, 37};
const std::vector<uint8_t> smallest = {68, 1, 84};
const std::vector<uint8_t> not_in_dump = {205, 205, 205};

TEST(Plot, WritesAPngOfTheLayoutsSize) {
    TempFolder dir;
    const ToolResult result =
            otptool({"plot", sample_image("flawless"), "-o", dir.file("plot.png")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"plot.png"}) << "no temporary file left";
    const Png png = read_png(dir.file("plot.png"));
    EXPECT_EQ(png.width, plot_width);
    EXPECT_EQ(png.height, plot_height);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_RGB);
    // The flawless R plane is largest in its corners and smallest in the centre (row 6, column 8).
    EXPECT_EQ(png.pixel(20 + 8, 90 + 8), largest);
    EXPECT_EQ(png.pixel(20 + 8 * 16 + 8, 90 + 6 * 16 + 8), smallest);
    // The right gain falls from left to right: largest top left, smallest at the right of row 6.
    EXPECT_EQ(png.pixel(764 + 8, 370 + 8), largest);
    EXPECT_EQ(png.pixel(764 + 16 * 16 + 8, 370 + 6 * 16 + 8), smallest);
}

TEST(Plot, ATruncatedDumpShowsWhatIsMissing) {
    TempFolder dir;
    const ToolResult result =
            otptool({"plot", sample_image("truncated_2048"), "-o", dir.file("plot.png")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const Png png = read_png(dir.file("plot.png"));
    EXPECT_EQ(png.width, plot_width);
    EXPECT_EQ(png.height, plot_height);
    EXPECT_EQ(png.pixel(20 + 8, 90 + 8), largest) << "the lens-shading block is whole";
    EXPECT_EQ(png.pixel(764 + 8, 370 + 8), not_in_dump) << "the PDAF block is cut";
}

}  // namespace
}  // namespace otptool_test
