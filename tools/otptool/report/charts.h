// SPDX-License-Identifier: Apache-2.0
// The charts of the line's report, each an inline SVG element drawn from plain data: bars,
// histograms with limit lines, a scatter with its passing region, box summaries, heat maps with a
// colour bar; and HTML tables. Every bar, point and cell has a <title> that names its files or
// its count, which a browser shows on hover. Text is escaped here; callers pass it raw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace otptool {

// Every chart: its id (letters, digits and '-', unique on the page; the SVG's own ids derive from
// it), its title, and the note drawn instead of the marks when there is no data.
struct ChartHead {
    std::string id;
    std::string title;
    std::string empty_note = "no data";
};

struct Bar {
    std::string label;
    double value = 0;
    std::string tooltip;  // the bar's <title>: its count and files
};

// Horizontal bars, one a row, largest first as given; the value written at each bar's end.
struct BarChart {
    ChartHead head;
    std::string value_label;  // the axis, with its unit
    std::vector<Bar> bars;
};

struct Series {
    std::string name;
    std::vector<double> values;
};

struct Limit {
    double value = 0;
    std::string label;
};

// The series' distributions over the same bins, overlaid, with vertical limit lines.
struct Histogram {
    ChartHead head;
    std::string x_label;
    std::vector<Series> series;
    std::vector<Limit> limits;
    // Whether the axis reaches out to the limits; when not, a limit beyond the data is named in
    // the legend rather than drawn.
    bool axis_includes_limits = true;
};

struct Point {
    double x = 0;
    double y = 0;
    size_t series = 0;
    std::string file;
};

// The passing region of a scatter: where low < y - x < high.
struct Band {
    double low = 0;
    double high = 0;
    std::string label;
};

// Points of the same series at the same place are one mark, whose title counts them.
struct Scatter {
    ChartHead head;
    std::string x_label;
    std::string y_label;
    std::vector<std::string> series_names;
    std::vector<Point> points;
    std::optional<Band> band;
};

struct BoxSummary {
    std::string label;
    size_t n = 0;
    double min = 0, p5 = 0, median = 0, p95 = 0, max = 0;
};

// One box a category: p5 to p95, the median across it, whiskers to the minimum and maximum.
struct BoxChart {
    ChartHead head;
    std::string y_label;
    std::vector<BoxSummary> boxes;
};

// A grid of values, row by row from the top; NaN for a cell without a value.
struct HeatMap {
    ChartHead head;
    std::string unit;
    uint32_t columns = 0;
    uint32_t rows = 0;
    std::vector<double> values;
};

std::string bar_chart_svg(const BarChart& chart);
std::string histogram_svg(const Histogram& chart);
std::string scatter_svg(const Scatter& chart);
std::string box_chart_svg(const BoxChart& chart);
std::string heat_map_svg(const HeatMap& chart);

// A table with a header row; the cells are text.
std::string html_table(const std::vector<std::string>& headers,
                       const std::vector<std::vector<std::string>>& rows);

}  // namespace otptool
