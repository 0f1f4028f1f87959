// SPDX-License-Identifier: Apache-2.0
// otptool plot: the four lens-shading planes and the two PDAF gain maps of an image as heat maps,
// each with its colour scale, labels and statistics, in one PNG.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "io/image_file.h"
#include "otp_image.h"
#include "plot/canvas.h"

namespace otptool {

// The picture's size is fixed: three panels across, two down.
constexpr int plot_width = 1138;
constexpr int plot_height = 620;

Canvas plot_image(const otp::Image& image, const std::string& title);

struct PlotOptions {
    std::string image;   // "-" is standard input
    ImageWindow window;  // for whole-EEPROM dumps
    std::string output;  // the PNG file; "-" is standard output
};

// Writes the PNG; 0 on success.
int plot_command(const PlotOptions& options);

void add_plot_command(CLI::App& app);

}  // namespace otptool
