// SPDX-License-Identifier: Apache-2.0
#include "plot/plot.h"

#include "io/command.h"
#include "io/errors.h"
#include "io/file_io.h"
#include "io/image_file.h"
#include "io/text.h"
#include "model/image_check.h"
#include "plot/palette.h"
#include "plot/png_file.h"

namespace otptool {

namespace {

// Draws six heat maps at fixed places in one picture and writes it as a PNG. The command loads the
// image, plot_image checks it once and writes the header with the verdicts, and each panel then
// takes its block's verdict, mesh values and statistics from that one result. The picture is drawn
// and encoded in full before the output is written. The constants build the layout up from the
// cell size and have to add up to the picture size in the header.
constexpr int margin = 20;
constexpr int header_height = 64;
constexpr int cell = 16;  // pixels per mesh entry
constexpr int map_width = cell * static_cast<int>(OTP_MESH_COLUMNS);
constexpr int map_height = cell * static_cast<int>(OTP_MESH_ROWS);
constexpr int bar_gap = 10, bar_width = 14, label_gap = 6, label_width = 48;
constexpr int panel_width = map_width + bar_gap + bar_width + label_gap + label_width;
constexpr int title_height = 26;
constexpr int footer_height = 22;
constexpr int panel_height = title_height + map_height + footer_height;
constexpr int gap_x = 24, gap_y = 24;
// A changed cell, gap or margin fails to compile until the public size follows. A 17 x 13 mesh
// gives panels of 350 x 256 pixels, so 40 + 1050 + 48 = 1138 and 64 + 512 + 24 + 20 = 620.
static_assert(plot_width == 2 * margin + 3 * panel_width + 2 * gap_x, "plot width");
static_assert(plot_height == header_height + 2 * panel_height + gap_y + margin, "plot height");

struct Panel {
    otp_field_id field;
    std::string title;
};

// The lens-shading planes, then the PDAF gain maps.
std::vector<Panel> panel_list() {
    // The order here is the order in the picture: plot_image fills rows of three from the left.
    std::vector<Panel> panels;
    for (const otp_lsc_plane& plane : otp_lsc_planes) {
        panels.push_back({plane.field, std::string("lens shading ") + plane.label});
    }
    panels.push_back({OTP_FIELD_PD_LEFT_GAIN, "PDAF left gain"});
    panels.push_back({OTP_FIELD_PD_RIGHT_GAIN, "PDAF right gain"});
    return panels;
}

std::string number(double value) {
    return strprintf("%g", value);
}

// Draws one panel with its top left at (x, y). Verdict and mesh are judged apart: a block that is
// not valid still gets its map, with the verdict beside the title, as long as the mesh fits.
void draw_panel(Canvas& canvas, int x, int y, const ImageCheck& check, const Panel& panel) {
    const otp_block_id block = otp_fields[panel.field].block;
    const otp_block_verdict verdict = check.blocks[block].verdict;
    canvas.text(x, y, panel.title, 2, ink);
    if (verdict != OTP_VERDICT_VALID) {
        canvas.text(x + Canvas::text_width(panel.title, 2) + 12, y + 4,
                    strprintf("(%s block %s)", otp_blocks[block].name, verdict_name(verdict)), 1,
                    limit_colour);
    }
    const int map_y = y + title_height;
    const MeshCheck& mesh = check.mesh(panel.field);
    if (!mesh.fits) {
        canvas.fill(x, map_y, map_width, map_height, no_value);
        const std::string note = "not in the dump";
        canvas.text(x + (map_width - Canvas::text_width(note, 2)) / 2, map_y + map_height / 2 - 8,
                    note, 2, ink);
        canvas.frame(x - 1, map_y - 1, map_width + 2, map_height + 2, ink);
        return;
    }

    const MeshStats& stats = mesh.stats;
    // A flat mesh would divide by zero; with a span of 1 its cells all take the lowest colour.
    const double span = stats.max > stats.min ? stats.max - stats.min : 1.0;
    for (uint32_t row = 0; row < OTP_MESH_ROWS; ++row) {
        for (uint32_t column = 0; column < OTP_MESH_COLUMNS; ++column) {
            const double value = mesh.values[otp_mesh_point(row, column)];
            canvas.fill(x + static_cast<int>(column) * cell, map_y + static_cast<int>(row) * cell,
                        cell, cell, scale_colour((value - stats.min) / span));
        }
    }
    canvas.frame(x - 1, map_y - 1, map_width + 2, map_height + 2, ink);

    // The colour scale, largest value on top, with three labelled ticks.
    const int bar_x = x + map_width + bar_gap;
    for (int i = 0; i < map_height; ++i) {
        // Dividing by map_height - 1 makes the top line exactly 1 and the bottom line exactly 0.
        canvas.fill(bar_x, map_y + i, bar_width, 1,
                    scale_colour(1.0 - static_cast<double>(i) / (map_height - 1)));
    }
    canvas.frame(bar_x - 1, map_y - 1, bar_width + 2, map_height + 2, ink);
    const double ticks[] = {stats.max, (stats.min + stats.max) / 2, stats.min};
    for (int i = 0; i < 3; ++i) {
        const int tick_y = map_y + i * (map_height - 1) / 2;
        canvas.fill(bar_x + bar_width + 1, tick_y, 4, 1, ink);
        canvas.text(bar_x + bar_width + label_gap, tick_y - 3, number(ticks[i]), 1, ink);
    }

    canvas.text(x, map_y + map_height + 8,
                strprintf("%s  %u x %u  centre %s  mean %.1f", otp_fields[panel.field].name,
                          OTP_MESH_COLUMNS, OTP_MESH_ROWS, number(stats.centre).c_str(), stats.mean),
                1, muted);
}

}  // namespace

Canvas plot_image(const otp::Image& image, const std::string& title) {
    const ImageCheck check = check_image(image);
    Canvas canvas(plot_width, plot_height, paper);
    canvas.text(margin, margin, title, 2, ink);
    std::string verdicts = bytes_text(image.size()) + "   ";
    for (const BlockCheck& block : check.blocks) {
        verdicts += strprintf("%s %s   ", otp_blocks[block.id].name, verdict_name(block.verdict));
    }
    canvas.text(margin, margin + 24, verdicts, 1, muted);
    const std::vector<Panel> panels = panel_list();
    for (size_t i = 0; i < panels.size(); ++i) {
        // Panel 4 goes to the second column of the second row: x = 20 + 374 = 394, y = 64 + 280 =
        // 344.
        const int x = margin + static_cast<int>(i % 3) * (panel_width + gap_x);
        const int y = header_height + static_cast<int>(i / 3) * (panel_height + gap_y);
        draw_panel(canvas, x, y, check, panels[i]);
    }
    return canvas;
}

int plot_command(const PlotOptions& options) {
    const otp::Image image = load_image(options.image, options.window);
    const Canvas canvas = plot_image(image, input_name(options.image));
    write_file(options.output, encode_png(canvas), Content::binary);
    const std::string line = strprintf("%s: %d x %d PNG\n", output_name(options.output).c_str(),
                                       canvas.width(), canvas.height());
    say_written(options.output, line);
    return exit_ok;
}

void add_plot_command(CLI::App& app) {
    const auto [plot, options] = add_command(
            app, "plot",
            "Draw the lens-shading planes and the PDAF gain maps of IMAGE as heat maps.",
            plot_command);
    plot->footer(output_help);
    // CLI11 keeps a reference to the field and fills it while parsing, after this function has
    // returned, so the options object has to outlive the call.
    plot->add_option("image", options->image, "OTP image or truncated dump (\"-\": standard input)")
            ->required();
    plot->add_option("-o,--output", options->output, "PNG file to write (\"-\": standard output)")
            ->required();
    add_window_options(*plot, options->window, "the image");
}

}  // namespace otptool
