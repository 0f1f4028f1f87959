// SPDX-License-Identifier: Apache-2.0
#include "plot/png_file.h"

#include <png.h>

#include <stdexcept>

namespace otptool {

namespace {

// Encodes a canvas as PNG bytes in memory: libpng passes each piece of output to this callback,
// which appends it to the vector that encode_png registered as the io pointer.
void append(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// Without a flush function libpng falls back to its own, which takes the io pointer for a FILE;
// here it is a vector.
void no_flush(png_structp /*png*/) {}

}  // namespace

std::vector<uint8_t> encode_png(const Canvas& canvas) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("libpng: out of memory");
    }
    // Built before setjmp, so that a longjmp out of the libpng calls below skips no destructor.
    std::vector<png_bytep> rows(static_cast<size_t>(canvas.height()));
    for (int y = 0; y < canvas.height(); ++y) {
        // Rows are packed at three bytes a pixel: at a width of 100, row 2 starts at byte 600. The
        // cast only satisfies libpng's non-const row type, as writing just reads the pixels.
        rows[y] = const_cast<png_bytep>(canvas.pixels().data()) +
                  static_cast<size_t>(y) * canvas.width() * 3;
    }
    // libpng reports its errors by longjmp back to here; the jump leaves only its own C frames.
    if (setjmp(png_jmpbuf(png))) {  // NOLINT(cert-err52-cpp)
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng failed to encode the plot");
    }
    png_set_write_fn(png, &out, append, no_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.width()),
                 static_cast<png_uint_32>(canvas.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace otptool
