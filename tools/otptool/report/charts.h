// SPDX-License-Identifier: Apache-2.0
// The charts of the line's report, each an inline SVG element drawn from plain data: bars,
// histograms with limit lines, a scatter with its passing region, box summaries, heat maps with a
// colour bar; and HTML tables. Every bar, point and cell has a <title> that names its files or
// its count, which a browser shows on hover. Text is escaped here; callers pass it raw.
#pragma once

#include <array>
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

// Horizontal bars, one a row, largest first as given; the value written at each bar's end. A
// Pareto also draws the cumulative share of the bars' total down to each row, 0 to 100 % across.
struct BarChart {
    ChartHead head;
    std::string value_label;  // the axis, with its unit
    std::vector<Bar> bars;
    bool cumulative = false;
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
    // The code step of the values (0: none): each bin holds the same whole number of codes, so a
    // smooth distribution does not look combed.
    double step = 0;
    // Lines of a framed box between the legend and the bars (the capability against the limits).
    std::vector<std::string> box{};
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

// Points of the same series at the same place are one mark, whose title counts them. Past
// density_points points the marks overlap into a blob: the chart draws instead how many points
// fall in each small cell, shaded by count.
constexpr size_t density_points = 3000;
struct Scatter {
    ChartHead head;
    std::string x_label;
    std::string y_label;
    std::vector<std::string> series_names;
    std::vector<Point> points;
    std::optional<Band> band;
};

struct BoxSummary {
    std::string label;  // its category; boxes of one category stand side by side
    size_t n = 0;
    double min = 0, p1 = 0, q1 = 0, median = 0, q3 = 0, p99 = 0, max = 0;
    size_t series = 0;  // its group, in the series' colour
};

// One box a category and series: the quartiles, the median across it, whiskers to the 1st and 99th
// percentiles (so that one faulty module does not flatten the boxes; the extremes are in the
// title). With series names, each category holds a box a series, named in the legend.
struct BoxChart {
    ChartHead head;
    std::string y_label;
    std::vector<BoxSummary> boxes;
    std::vector<std::string> series_names{};
};

// A grid of values, row by row from the top; NaN for a cell without a value.
struct HeatMap {
    ChartHead head;
    std::string unit;
    uint32_t columns = 0;
    uint32_t rows = 0;
    std::vector<double> values;
};

// A value over positions (its order): a line through the points, or, past run_chart_points, the
// range of the points of each pixel's column; horizontal lines (centre, limits), labelled at the
// right of the plot, apart from each other; marked points. The value axis is the values' and the
// lines' range, or `axis` when given: a point beyond it is drawn at its edge and counted in the
// legend, a line beyond it named there rather than drawn.
constexpr size_t run_chart_points = 1500;
struct HorizontalLine {
    double value = 0;
    std::string label;
    bool rule_limit = false;  // a limit a rule of the image sets, in the limit colour; else ink
};
struct MarkedPoint {
    size_t position = 0;  // index into the values
    double value = 0;
    std::string title;
};
struct RunChart {
    ChartHead head;
    std::string y_label;
    std::string x_label = "module, in the line's order";
    std::vector<double> values;
    std::vector<double> positions;  // the x of each value; empty: first_position, +1, ...
    size_t first_position = 0;
    std::optional<std::array<double, 2>> axis{};
    std::vector<HorizontalLine> lines;
    std::vector<MarkedPoint> marks;  // each drawn: at most run_chart_marks, a sample of them
    size_t marked_of = 0;            // how many the marks stand for (0: just the marks)
    std::string marks_label{};       // the legend's text for them ("12 points break a run rule")
};
// The marks a run chart draws at most; past them a caller passes a sample spread over the run.
constexpr size_t run_chart_marks = 400;

// The yield of each hour as a p-chart: the share passing, with its own 3-sigma binomial limits
// around the line's share at that hour's count (a 3-module hour at 0 % may be chance), an hour
// beyond them marked, and each hour's count as a bar under it; the axis in clock time (UTC).
struct HourPoint {
    int64_t hour = 0;  // seconds since the epoch, on the hour
    size_t files = 0;
    size_t ok = 0;
};
struct YieldChart {
    ChartHead head;
    std::vector<HourPoint> hours{};
};

std::string bar_chart_svg(const BarChart& chart);
std::string run_chart_svg(const RunChart& chart);
std::string yield_chart_svg(const YieldChart& chart);
std::string histogram_svg(const Histogram& chart);
std::string scatter_svg(const Scatter& chart);
std::string box_chart_svg(const BoxChart& chart);
std::string heat_map_svg(const HeatMap& chart);

// A table with a header row; the cells are text.
std::string html_table(const std::vector<std::string>& headers,
                       const std::vector<std::vector<std::string>>& rows);

}  // namespace otptool
