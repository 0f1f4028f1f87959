// SPDX-License-Identifier: Apache-2.0
#include "report/charts.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <tuple>

#include "io/text.h"
#include "line/line_stats.h"
#include "plot/palette.h"
#include "report/svg.h"

namespace otptool {

namespace {

// Turns prepared chart data into SVG text for an HTML page. Apart from the bar chart and the heat
// map, a chart function fills a local Frame with its axis scales, lets open_with_legend write the
// opening tag and move the plotting area down, and then draws the axes and the marks through px
// and py. The legend's entries therefore have to be settled before anything is placed by height. A
// chart without data is still a complete element, with a note in place of the marks. No state is
// kept between calls.
constexpr double chart_width = 560;
constexpr double chart_height = 320;
// The files a mark's title names before it only counts the rest.
constexpr size_t files_named = 5;

// Rounds a coordinate to a tenth of a pixel, which keeps the markup short: 63.27 becomes 63.3.
std::string fixed(double value) {
    return strprintf("%.1f", value);
}

// y is the baseline of the text, not its top, which is why callers add 4 to centre a label on a
// tick. Only the text is escaped: anchor and css go in as they are and have to be plain words. An
// empty css leaves the class attribute out.
std::string text_element(double x, double y, const std::string& text, const char* anchor = "start",
                         const char* css = "") {
    return "<text x='" + fixed(x) + "' y='" + fixed(y) + "' text-anchor='" + anchor + "'" +
           (*css != '\0' ? std::string(" class='") + css + "'" : "") + ">" + xml_escape(text) +
           "</text>";
}

// Browsers show a title child as the tooltip of its parent, so this has to go inside the mark it
// describes, before the closing tag.
std::string title_element(const std::string& text) {
    return "<title>" + xml_escape(text) + "</title>";
}

// The chart's element, with its title (the chart's accessible name) drawn at the top.
std::string open_svg(const ChartHead& head, double width, double height) {
    // The element is left open: each return path of the caller has to append the closing tag. The
    // id should be unique on the page, as the scatter also builds the id of its clip path from it.
    return "<svg class='chart' id='" + xml_escape(head.id) + "' viewBox='0 0 " + fixed(width) +
           " " + fixed(height) + "' width='" + fixed(width) + "' height='" + fixed(height) +
           "' role='img'>" + title_element(head.title) +
           text_element(8, 18, head.title, "start", "chart-title");
}

// The plotting area of a chart with two linear axes.
struct Frame {
    // The margins leave room for the tick labels and the turned label at the left, two lines of
    // text below, and the title and one legend row above. By default the plot is 480 x 224 pixels.
    double width = chart_width;  // the chart's
    double left = 64, right = chart_width - 16, top = 52, bottom = chart_height - 44;
    AxisScale x, y;
    // Linear and not clamped, so a value beyond the axis lands outside the plot. The axis ends
    // have to differ, or this divides by zero. On an axis from 0 to 10 with the default margins, 5
    // gives 64 + 0.5 * 480 = 304.
    double px(double value) const {
        return left + (value - x.low) / (x.high - x.low) * (right - left);
    }
    // SVG counts y downwards, so the distance is taken off the bottom: on an axis from 0 to 10, 0
    // gives 276 and 10 gives 276 - 224 = 52.
    double py(double value) const {
        return bottom - (value - y.low) / (y.high - y.low) * (bottom - top);
    }
};

// A rough width of a text: the page's font is about 6.5 pixels a character at its size.
double text_width(const std::string& text) {
    // Counts bytes, so a character that takes two bytes in UTF-8 counts twice and the estimate
    // comes out wide.
    return 6.5 * static_cast<double>(text.size());
}

using TickText = std::function<std::string(double)>;

// Grid lines, ticks and their labels, the axis labels; x_ticks false for a category axis. A tick's
// label is centred under it, or moved in as far as it must to stay inside the chart's width.
std::string axes(const Frame& frame, const std::string& x_label, const std::string& y_label,
                 bool x_ticks = true, const TickText& x_text = nullptr) {
    // SVG paints later elements over earlier ones: the grid goes first and the frame's outline
    // after it, and the charts call this before they add their marks.
    std::string out = "<g class='axis'>";
    for (const double tick : frame.y.ticks) {
        const double y = frame.py(tick);
        out += "<line x1='" + fixed(frame.left) + "' x2='" + fixed(frame.right) + "' y1='" +
               fixed(y) + "' y2='" + fixed(y) + "' stroke='" + css_colour(grid) + "'/>";
        out += text_element(frame.left - 6, y + 4, frame.y.label(tick), "end");
    }
    if (x_ticks) {
        for (const double tick : frame.x.ticks) {
            const double x = frame.px(tick);
            const std::string label = x_text ? x_text(tick) : frame.x.label(tick);
            const double half = text_width(label) / 2;
            // Only the label moves, the tick stays at x. A label of 12 characters is taken as 78
            // pixels wide, so at x = 544 in a chart of 560 it is centred at 560 - 39 - 2 = 519.
            // The inner max keeps the upper bound from falling below the lower one, which
            // std::clamp requires, when a label is wider than the chart.
            const double centre =
                    std::clamp(x, half + 2, std::max(half + 2, frame.width - half - 2));
            out += "<line x1='" + fixed(x) + "' x2='" + fixed(x) + "' y1='" + fixed(frame.bottom) +
                   "' y2='" + fixed(frame.bottom + 5) + "' stroke='" + css_colour(ink) + "'/>";
            out += text_element(centre, frame.bottom + 18, label, "middle");
        }
    }
    out += "<rect x='" + fixed(frame.left) + "' y='" + fixed(frame.top) + "' width='" +
           fixed(frame.right - frame.left) + "' height='" + fixed(frame.bottom - frame.top) +
           "' fill='none' stroke='" + css_colour(ink) + "'/>";
    out += text_element((frame.left + frame.right) / 2, frame.bottom + 36, x_label, "middle");
    // The translation puts the origin at the middle of the plot's height first, so the text turns
    // about its own centre and reads upwards.
    out += "<text transform='translate(14 " + fixed((frame.top + frame.bottom) / 2) +
           ") rotate(-90)' text-anchor='middle'>" + xml_escape(y_label) + "</text>";
    return out + "</g>";
}

// Uses the frame as it stands, so it has to be called after the legend has moved it, or the note
// sits too high.
std::string empty_note(const Frame& frame, const ChartHead& head) {
    return text_element((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2,
                        head.empty_note, "middle", "note");
}

// One row of legend entries under the title: a swatch and its text each.
struct LegendEntry {
    Rgb colour;
    std::string text;
    bool line = false;  // a dashed line rather than a filled swatch
};

// The height of a row in the legend and in the box, and so also what each further legend row adds
// to the chart's height.
constexpr double legend_row = 16;

// The chart's element with its legend under the title, in as many rows as the entries need, and
// under it a framed box of lines when given; the plotting area moves down by what they add.
std::string open_with_legend(const ChartHead& head, Frame& frame,
                             const std::vector<LegendEntry>& entries,
                             const std::vector<std::string>& box = {}) {
    // The legend is collected in a string of its own because its number of rows decides the height
    // that goes into the opening tag, which has to come before it. The caller's frame is changed
    // in place.
    std::string marks = "<g class='legend'>";
    double x = frame.left;
    double y = 38;
    for (const LegendEntry& entry : entries) {
        const double width = 30 + text_width(entry.text);
        // An entry that is first in its row stays there even when it is too wide, as wrapping it
        // would only leave an empty row. A text of 20 characters takes 30 + 130 = 160 pixels, so
        // from x = 64 three entries end at 544, within the 552 allowed, and the fourth wraps.
        if (x > frame.left && x + width > chart_width - 8) {
            x = frame.left;
            y += legend_row;
        }
        if (entry.line) {
            marks += "<line x1='" + fixed(x) + "' x2='" + fixed(x + 14) + "' y1='" + fixed(y - 4) +
                     "' y2='" + fixed(y - 4) + "' stroke='" + css_colour(entry.colour) +
                     "' stroke-width='2' stroke-dasharray='4 2'/>";
        } else {
            marks += "<rect x='" + fixed(x) + "' y='" + fixed(y - 10) +
                     "' width='12' height='12' fill='" + css_colour(entry.colour) + "'/>";
        }
        marks += text_element(x + 18, y, entry.text);
        x += width;
    }
    marks += "</g>";
    if (!box.empty()) {
        // The box has no fixed width: it follows its longest line, with 6 pixels of padding on
        // either side.
        double widest = 0;
        for (const std::string& line : box) widest = std::max(widest, text_width(line));
        const double top = y + 8;
        marks += "<g class='box'><rect x='" + fixed(frame.left) + "' y='" + fixed(top) +
                 "' width='" + fixed(widest + 12) + "' height='" +
                 fixed(legend_row * static_cast<double>(box.size()) + 6) + "' fill='" +
                 css_colour(paper) + "' stroke='" + css_colour(ink) + "'/>";
        for (const std::string& line : box) {
            y += legend_row;
            marks += text_element(frame.left + 6, y + 4, line);
        }
        marks += "</g>";
        // This brings y to the lower edge of the box. With two lines under a single legend row the
        // box runs from 46 to 84, and y becomes 38 + 32 + 14 = 84.
        y += 14;
    }
    // The default margins already allow for a first row at 38, so one row adds nothing and two
    // rows add 16. Top and bottom move by the same amount: the plot keeps its height and the chart
    // grows instead.
    const double extra = y - 38;
    frame.top += extra;
    frame.bottom += extra;
    return open_svg(head, chart_width, chart_height + extra) + marks;
}

// "a.bin, b.bin, c.bin and 4 more".
std::string files_text(const std::vector<std::string>& files, size_t count) {
    std::string out;
    // files may hold fewer names than count, as the scatter stores no more than files_named a
    // mark. The rest is therefore worked out from count: 9 files give five names and "and 4 more".
    for (size_t i = 0; i < files.size() && i < files_named; ++i) {
        out += (i == 0 ? "" : ", ") + files[i];
    }
    if (count > files_named) out += strprintf(" and %zu more", count - files_named);
    return out;
}

std::string module_count(size_t n) {
    return strprintf(n == 1 ? "%zu module" : "%zu modules", n);
}

// Without a finite value this returns infinity and minus infinity, so low > high marks an empty
// range; the heat map tests for that. Such a pair also changes nothing when ranges are merged with
// min and max, which the histogram relies on for a series without values.
std::pair<double, double> finite_range(const std::vector<double>& values) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const double value : values) {
        if (!std::isfinite(value)) continue;
        low = std::min(low, value);
        high = std::max(high, value);
    }
    return {low, high};
}

// The points of a crowded scatter as cells of a grid, each shaded by its count on a log scale
// and titled with it; the series are not told apart.
std::string density_marks(const Scatter& chart, const Frame& frame) {
    constexpr double cell = 6;
    // Rounded up so that the cells cover the whole plot: 480 x 224 pixels take 80 x 38 cells. The
    // last row then reaches past the bottom, where the caller's clip path cuts it off.
    const auto columns = static_cast<size_t>(std::ceil((frame.right - frame.left) / cell));
    const auto rows = static_cast<size_t>(std::ceil((frame.bottom - frame.top) / cell));
    std::vector<size_t> counts(columns * rows, 0);
    size_t most = 0;
    for (const Point& point : chart.points) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) continue;
        // A point at the right end of the axis would give 480 / 6 = 80, one past the last column,
        // 79; the clamp puts it into that column. It has to come before the cast, since converting
        // a negative double to an unsigned type is undefined.
        const auto column = static_cast<size_t>(std::clamp((frame.px(point.x) - frame.left) / cell,
                                                           0.0, static_cast<double>(columns - 1)));
        const auto row = static_cast<size_t>(std::clamp((frame.py(point.y) - frame.top) / cell, 0.0,
                                                        static_cast<double>(rows - 1)));
        most = std::max(most, ++counts[row * columns + column]);
    }
    std::string out = "<g class='density'>";
    // A cell is only drawn when it holds a point, and then most is at least 1, so the division by
    // top below never meets a zero.
    const double top = std::log1p(static_cast<double>(most));
    for (size_t row = 0; row < rows; ++row) {
        for (size_t column = 0; column < columns; ++column) {
            const size_t n = counts[row * columns + column];
            if (n == 0) continue;
            const double x = frame.left + cell * static_cast<double>(column);
            const double y = frame.top + cell * static_cast<double>(row);
            // The shade starts at 0.15, which keeps a lone point off the darkest end of the scale.
            // With 99 in the fullest cell, one with 9 gets 0.15 + 0.85 * ln 10 / ln 100 = 0.575.
            // The title names the data values at the cell's centre, found by turning px and py
            // round.
            out += "<rect class='mark' x='" + fixed(x) + "' y='" + fixed(y) + "' width='" +
                   fixed(cell) + "' height='" + fixed(cell) + "' fill='" +
                   css_colour(scale_colour(0.15 + 0.85 * std::log1p(static_cast<double>(n)) / top)) +
                   "'>" +
                   title_element(module_count(n) + " near " + chart.x_label + " " +
                                 number_text(frame.x.low + (x + cell / 2 - frame.left) /
                                                                   (frame.right - frame.left) *
                                                                   (frame.x.high - frame.x.low),
                                             4) +
                                 ", " + chart.y_label + " " +
                                 number_text(frame.y.high - (y + cell / 2 - frame.top) /
                                                                    (frame.bottom - frame.top) *
                                                                    (frame.y.high - frame.y.low),
                                             4)) +
                   "</rect>";
        }
    }
    return out + "</g>";
}

// The width of the column at the right of a run chart where its lines are labelled.
constexpr double line_label_width = 112;

// Label positions moved apart, in their order down the chart, so that no two are closer than a
// line of text, and kept within [top, bottom] as far as they fit.
void spread_apart(std::vector<double>& at, double top, double bottom) {
    constexpr double gap = 13;
    // The positions are sorted through indices, so that at[i] still belongs to the caller's line i
    // afterwards.
    std::vector<size_t> order(at.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&at](size_t a, size_t b) { return at[a] < at[b]; });
    // Downwards first: each label goes at least a gap below the one before it, so 100, 104 and 130
    // become 100, 113 and 130.
    for (size_t k = 0; k < order.size(); ++k) {
        double& y = at[order[k]];
        y = std::max(y, k == 0 ? top : at[order[k - 1]] + gap);
    }
    // Pushed past the bottom: back up, each a gap above the next.
    for (size_t k = order.size(); k-- > 0;) {
        double& y = at[order[k]];
        // With the bottom at 120 the same three become 94, 107 and 120. This pass has the last
        // word, so when there are too many labels for the height, the first ones rise above top
        // rather than overlap.
        y = std::min(y, k + 1 == order.size() ? bottom : at[order[k + 1]] - gap);
    }
}

// A time axis over [first, last] seconds since the epoch: ticks on whole hours, 1, 2, 3, 6, 12 or
// 24 hours apart or whole days, the fewest hours apart that give no more than `most` ticks.
AxisScale hour_scale(double first, double last, int most) {
    constexpr double hour = 3600;
    // At least one hour, so that a single moment still gives a step above zero and an axis with
    // some length.
    const double span = std::max(last - first, hour);
    AxisScale scale;
    // The fallback for long spans, replaced below when a shorter step fits: ten days with most = 5
    // give a tick every two days.
    scale.step = std::ceil(span / most / (24 * hour)) * 24 * hour;
    // From the finest step up, the first that fits wins. It is compared with most - 1 because n
    // steps have n + 1 ticks: 14 hours with most = 4 are 4.7 steps of 3 hours, too many, but 2.3
    // steps of 6 hours, which fits.
    for (const double hours : {1, 2, 3, 6, 12}) {
        if (span / (hours * hour) <= most - 1) {
            scale.step = hours * hour;
            break;
        }
    }
    // Both ends move outwards to multiples of the step. As the epoch begins at midnight UTC, a
    // step of 6 hours puts the ticks at 00:00, 06:00, 12:00 and 18:00.
    scale.low = std::floor(first / scale.step) * scale.step;
    scale.high = std::ceil(last / scale.step) * scale.step;
    // The ticks are multiplied out from a whole number of steps, so no rounding error builds up
    // along the axis and the last tick is not lost to one.
    const auto steps = static_cast<int64_t>(std::lround((scale.high - scale.low) / scale.step));
    for (int64_t k = 0; k <= steps; ++k) {
        scale.ticks.push_back(scale.low + static_cast<double>(k) * scale.step);
    }
    return scale;
}

// "12-23 14:00": the month and day on every tick, so that each reads alone.
std::string hour_text(double seconds) {
    const auto time = static_cast<time_t>(seconds);
    tm utc{};
    // UTC, to match the axis label; gmtime_r fills the local tm instead of a buffer shared across
    // the process.
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%m-%d %H:%M", &utc);
    return text;
}

}  // namespace

// Draws a run of values as a line, or as one stroke a pixel column when there are many, with its
// limit lines and marked points on top. The order matters: the scales come first, then the count
// of what lies beyond the y axis, because the legend reports it; the legend moves the frame, and
// only then is anything placed.
std::string run_chart_svg(const RunChart& chart) {
    Frame frame;
    // The lines' labels stand in a column of their own at the right of the plot.
    frame.right = chart_width - line_label_width;
    // Positions, when given, have to be at least as many as the values, since xs[i] is read for
    // every value. Without them the values are numbered from first_position.
    std::vector<double> xs = chart.positions;
    if (xs.empty()) {
        for (size_t i = 0; i < chart.values.size(); ++i) {
            xs.push_back(static_cast<double>(chart.first_position + i));
        }
    }
    const auto [x_low, x_high] = finite_range(xs);
    frame.x = xs.empty() ? nice_scale(0, 1) : nice_scale(x_low, x_high);
    if (chart.axis) {
        // With an axis given, values and lines may fall beyond it. Without one, the range takes in
        // the lines as well as the values, so that a limit far from the data still shows.
        frame.y = nice_scale((*chart.axis)[0], (*chart.axis)[1]);
    } else {
        std::vector<double> ys = chart.values;
        for (const HorizontalLine& line : chart.lines) ys.push_back(line.value);
        const auto [y_low, y_high] = finite_range(ys);
        frame.y = chart.values.empty() ? nice_scale(0, 1) : nice_scale(y_low, y_high);
    }
    const auto on_axis = [&frame](double value) {
        return value >= frame.y.low && value <= frame.y.high;
    };
    size_t beyond = 0;
    // A NaN fails both comparisons in on_axis and would count as beyond the axis, hence the test
    // for finite values first.
    for (const double value : chart.values)
        beyond += std::isfinite(value) && !on_axis(value) ? 1 : 0;
    std::vector<LegendEntry> entries;
    if (!chart.marks.empty()) {
        // marks may be just a sample of the points concerned, with marked_of as their full number;
        // the legend adds the note only when that number is larger than what was passed.
        const size_t total = std::max(chart.marked_of, chart.marks.size());
        entries.push_back(
                {limit_colour,
                 chart.marks_label + (total > chart.marks.size() ? strprintf(" (%zu marked, "
                                                                             "spread over them)",
                                                                             chart.marks.size())
                                                                 : "")});
    }
    if (beyond > 0) {
        entries.push_back({series_colour(0), strprintf(beyond == 1 ? "%zu point beyond the axis, "
                                                                     "at its edge"
                                                                   : "%zu points beyond the axis, "
                                                                     "at its edge",
                                                       beyond)});
    }
    for (const HorizontalLine& line : chart.lines) {
        // Such a line is left out of the plot further down, so the legend is the one place that
        // still mentions it.
        if (!on_axis(line.value)) {
            entries.push_back({line.rule_limit ? limit_colour : ink,
                               line.label + " (beyond the axis)", true});
        }
    }
    std::string out = open_with_legend(chart.head, frame, entries);
    out += axes(frame, chart.x_label, chart.y_label);
    if (chart.values.empty()) return out + empty_note(frame, chart.head) + "</svg>";
    // Puts a value beyond the axis at its edge: on an axis from 0 to 40, a 50 is drawn at 40. Used
    // for the values and their marks; the lines use frame.py, as only those on the axis are drawn.
    const auto py = [&frame](double value) {
        return frame.py(std::clamp(value, frame.y.low, frame.y.high));
    };
    const std::string colour = css_colour(series_colour(0));
    // Up to this many values, each one is a vertex of the line. Above it, the output is bounded by
    // the plot's width in pixels instead of the length of the run.
    if (chart.values.size() <= run_chart_points) {
        std::string points;
        for (size_t i = 0; i < chart.values.size(); ++i) {
            points += fixed(frame.px(xs[i])) + "," + fixed(py(chart.values[i])) + " ";
        }
        out += "<polyline class='series' points='" + points + "' fill='none' stroke='" + colour +
               "' stroke-width='1'/>";
    } else {
        // Each pixel's column: a faint stroke from its lowest point to its highest, and over it
        // a full one from its 10th to its 90th percentile, so that a shift of the bulk shows
        // where the extremes of a few hundred points a column would fill the plot.
        std::map<long, std::vector<double>> columns;
        for (size_t i = 0; i < chart.values.size(); ++i) {
            if (std::isfinite(chart.values[i])) {
                // The plot runs from x = 64 to 448 here, so there are no more than 385 columns.
                // The map keeps them in order from left to right.
                columns[std::lround(frame.px(xs[i]))].push_back(chart.values[i]);
            }
        }
        std::string range;
        std::string bulk;
        for (auto& [column, sorted] : columns) {
            std::vector<double>& values = sorted;
            std::sort(values.begin(), values.end());
            // Takes the value at the rank rounded down, without interpolation: of 300 sorted
            // values, 0.1 reads index 29 and 0.9 reads index 269.
            const auto at = [&values](double q) {
                return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1))];
            };
            const std::string x = "M" + std::to_string(column) + ",";
            // The lowest value has the largest y, so each stroke runs upwards. The half pixel at
            // both ends gives a column of equal values a stroke one pixel long, where a path of no
            // length would not show.
            range += x + fixed(py(values.front()) + 0.5) + "V" + fixed(py(values.back()) - 0.5);
            bulk += x + fixed(py(at(0.1)) + 0.5) + "V" + fixed(py(at(0.9)) - 0.5);
        }
        out += "<path class='range' d='" + range + "' stroke='" + colour +
               "' stroke-opacity='0.3' stroke-width='1'/>";
        out += "<path class='series' d='" + bulk + "' stroke='" + colour + "' stroke-width='1'/>";
    }
    std::vector<HorizontalLine> drawn;
    for (const HorizontalLine& line : chart.lines) {
        if (on_axis(line.value)) drawn.push_back(line);
    }
    std::vector<double> label_at(drawn.size());
    // The 4 turns a line's height into a text baseline, and the bounds passed to spread_apart are
    // moved by the same 4. Only labels are moved apart; the lines stay at their true values.
    for (size_t i = 0; i < drawn.size(); ++i) label_at[i] = frame.py(drawn[i].value) + 4;
    spread_apart(label_at, frame.top + 4, frame.bottom + 4);
    for (size_t i = 0; i < drawn.size(); ++i) {
        const HorizontalLine& line = drawn[i];
        const double y = frame.py(line.value);
        const std::string stroke = css_colour(line.rule_limit ? limit_colour : ink);
        out += "<line class='" + std::string(line.rule_limit ? "limit" : "control") + "' x1='" +
               fixed(frame.left) + "' x2='" + fixed(frame.right) + "' y1='" + fixed(y) + "' y2='" +
               fixed(y) + "' stroke='" + stroke + "' stroke-width='1.5'" +
               (line.rule_limit ? " stroke-dasharray='6 3'" : "") + ">" + title_element(line.label) +
               "</line>" + text_element(frame.right + 4, label_at[i], line.label, "start", "note");
    }
    // mark.position is an index into xs, not a value on the axis, and has to be below its size. No
    // more than run_chart_marks circles are drawn, however many are passed.
    for (size_t i = 0; i < chart.marks.size() && i < run_chart_marks; ++i) {
        const MarkedPoint& mark = chart.marks[i];
        out += "<circle class='mark' cx='" + fixed(frame.px(xs[mark.position])) + "' cy='" +
               fixed(py(mark.value)) + "' r='3' fill='" + css_colour(limit_colour) + "'>" +
               title_element(mark.title) + "</circle>";
    }
    return out + "</svg>";
}

// Two plots share a time axis: each hour's passing share with its limits above, the module counts
// in a band below. The totals come first, since the line's share sets the centre and the limits of
// every hour. The hours have to be in time order, as the axis is taken from the first and last of
// them, and each needs at least one file, because its share divides by that number.
std::string yield_chart_svg(const YieldChart& chart) {
    Frame frame;
    frame.right = chart_width - line_label_width;
    // The counts' bars in a band under the shares, on an axis of their own.
    constexpr double count_band = 56;
    frame.bottom -= count_band;
    size_t files = 0;
    size_t ok = 0;
    // Starts at 1 so that the count axis has a positive length even without hours.
    size_t most = 1;
    for (const HourPoint& hour : chart.hours) {
        files += hour.files;
        ok += hour.ok;
        most = std::max(most, hour.files);
    }
    const double line_share = files > 0 ? static_cast<double>(ok) / static_cast<double>(files) : 0;
    // The spread of a share p among n modules is sqrt(p * (1 - p) / n), so hours with few modules
    // get wide limits. For p = 0.9, 100 modules give 0.81 to 0.99; 25 modules give 0.72 to 1.08,
    // cut to 1.
    const auto limits = [line_share](size_t n) {
        const double sigma = std::sqrt(line_share * (1 - line_share) / static_cast<double>(n));
        return std::pair{std::max(0.0, line_share - 3 * sigma),
                         std::min(1.0, line_share + 3 * sigma)};
    };
    size_t outside = 0;
    // In percent like the axis, while the shares and limits are fractions from 0 to 1; the factors
    // of 100 further down convert between them.
    double low = 100;
    for (const HourPoint& hour : chart.hours) {
        const double share = static_cast<double>(hour.ok) / static_cast<double>(hour.files);
        const auto [lcl, ucl] = limits(hour.files);
        outside += share < lcl || share > ucl ? 1 : 0;
        low = std::min(low, 100 * share);
    }
    // Only the shares set the lower end, not the limits: otherwise one hour with a few modules
    // would stretch the axis and flatten the rest.
    frame.y = nice_scale(std::min(low, 100 * line_share), 100);
    // hour is the start of the hour in seconds, so the axis is asked to run 3600 past the last one
    // to hold that hour's slot too.
    const double first = chart.hours.empty() ? 0 : static_cast<double>(chart.hours.front().hour);
    const double last = chart.hours.empty() ? 3600 : static_cast<double>(chart.hours.back().hour);
    // A tick's label ("12-23 14:00") takes about 75 pixels.
    frame.x = hour_scale(first, last + 3600,
                         std::max(2, static_cast<int>((frame.right - frame.left) / 90)));
    std::vector<LegendEntry> entries = {
            {band_fill, "3-sigma limits of each hour's count around the line's share"}};
    if (outside > 0) {
        entries.push_back({limit_colour, strprintf(outside == 1 ? "%zu hour beyond its limits"
                                                                : "%zu hours beyond their limits",
                                                   outside)});
    }
    std::string out = open_with_legend(chart.head, frame, entries);
    // Copied after the legend has moved the frame, so that the band moves with it. The x scale is
    // the same, which puts each bar right under its point. The band's own plot is 56 - 4 - 16 = 36
    // pixels high.
    Frame counts = frame;
    counts.top = frame.bottom + 16;
    counts.bottom = frame.bottom + count_band - 4;
    counts.y = nice_scale(0, static_cast<double>(most), 2);
    out += axes(counts, "hour (UTC)", "", true, hour_text);
    out += text_element(counts.right + 4, (counts.top + counts.bottom) / 2 + 4, "modules", "start",
                        "note");
    // The share axis: its grid and ticks, no tick labels of its own under it.
    out += axes(frame, "", "passing modules (%)", false);
    if (chart.hours.empty()) return out + empty_note(frame, chart.head) + "</svg>";
    // The width of one hour; px is linear, so it is the same anywhere on the axis.
    const double slot = frame.px(first + 3600) - frame.px(first);
    // A bar takes 80 % of its slot, but stays between 2 and 24 pixels wide: a slot of 16 pixels
    // gives half = 6.4, so a bar of 12.8.
    const double half = std::max(1.0, std::min(slot * 0.4, 12.0));
    const double centre_y = frame.py(100 * line_share);
    out += "<line class='control' x1='" + fixed(frame.left) + "' x2='" + fixed(frame.right) +
           "' y1='" + fixed(centre_y) + "' y2='" + fixed(centre_y) + "' stroke='" + css_colour(ink) +
           "' stroke-width='1.5'>" + title_element("the line's share") + "</line>" +
           text_element(frame.right + 4, centre_y + 4, "line " + share_text(ok, files), "start",
                        "note");
    std::string path;
    for (const HourPoint& hour : chart.hours) {
        // Half an hour in, so that point, band and bar stand in the middle of the hour they count.
        const double x = frame.px(static_cast<double>(hour.hour) + 1800);
        const double share = static_cast<double>(hour.ok) / static_cast<double>(hour.files);
        const auto [lcl, ucl] = limits(hour.files);
        const bool beyond = share < lcl || share > ucl;
        // The band kept to the axis, which holds the shares but not every limit of a small hour.
        const double band_top = frame.py(100 * ucl);
        const double band_bottom = frame.py(std::max(100 * lcl, frame.y.low));
        // When every module of the line passes, or none does, both limits fall on the line's
        // share; the band is then still drawn one pixel high.
        out += "<rect class='band' x='" + fixed(x - half) + "' y='" + fixed(band_top) + "' width='" +
               fixed(2 * half) + "' height='" + fixed(std::max(band_bottom - band_top, 1.0)) +
               "' fill='" + css_colour(band_fill) + "' fill-opacity='0.15'/>";
        path += (path.empty() ? "M" : "L") + fixed(x) + "," + fixed(frame.py(100 * share));
        const std::string title =
                hour_text(static_cast<double>(hour.hour)) +
                " UTC: " + strprintf("%zu of %zu modules pass", hour.ok, hour.files) + " (" +
                share_text(hour.ok, hour.files) + "); limits " + number_text(100 * lcl, 3) +
                " % to " + number_text(100 * ucl, 3) + " % at this count";
        out += "<circle class='mark' cx='" + fixed(x) + "' cy='" + fixed(frame.py(100 * share)) +
               "' r='3' fill='" + css_colour(beyond ? limit_colour : series_colour(0)) + "'>" +
               title_element(title) + "</circle>";
        const double top = counts.py(static_cast<double>(hour.files));
        // At least half a pixel high, so that an hour with one module still shows beside hours
        // with thousands.
        out += "<rect class='mark' x='" + fixed(x - half) + "' y='" + fixed(top) + "' width='" +
               fixed(2 * half) + "' height='" + fixed(std::max(counts.bottom - top, 0.5)) +
               "' fill='" + css_colour(band_fill) + "'>" + title_element(title) + "</rect>";
    }
    out += "<path class='series' d='" + path + "' fill='none' stroke='" +
           css_colour(series_colour(0)) + "' stroke-width='1'/>";
    return out + "</svg>";
}

// Draws horizontal bars in the order given, one row each, so the height follows their number
// rather than chart_height. There is no legend, so open_svg is called directly. The optional
// cumulative line has a scale of its own, 0 to 100 % across the plot's width, and does not go with
// the value ticks.
std::string bar_chart_svg(const BarChart& chart) {
    constexpr double row_height = 26;
    // The cumulative shares stand in a column of their own at the right, clear of the bars.
    constexpr double share_column = 64;
    Frame frame;
    frame.left = 200;
    frame.top = 32;
    if (chart.cumulative) frame.right = chart_width - share_column;
    // Without bars one row is kept as the place for the note. Four bars put the bottom at 32 + 104
    // = 136 and make the chart 180 high.
    frame.bottom =
            frame.top + row_height * static_cast<double>(std::max<size_t>(chart.bars.size(), 1));
    const double height = frame.bottom + 44;
    std::string out = open_svg(chart.head, chart_width, height);
    double largest = 0;
    for (const Bar& bar : chart.bars) largest = std::max(largest, bar.value);
    // Counts: from zero, and to one at least, so that no bars still get a positive axis; with room
    // after the longest bar for its count.
    frame.x = nice_scale(0, std::max(largest, 1.0) * 1.12, 5);
    // The category axis: one row a bar, no numeric ticks.
    frame.y.low = 0;
    // No ticks are set for y, so axes draws no grid lines across the rows; the rows below are
    // placed directly, not through py.
    frame.y.high = 1;
    out += axes(frame, chart.value_label, "", true);
    if (chart.bars.empty()) return out + empty_note(frame, chart.head) + "</svg>";
    for (size_t i = 0; i < chart.bars.size(); ++i) {
        const Bar& bar = chart.bars[i];
        const double y = frame.top + row_height * static_cast<double>(i);
        // Measured from the left edge of the plot, where the axis has its zero. A negative value
        // would give a negative width, which SVG does not allow for a rectangle.
        const double width = frame.px(bar.value) - frame.left;
        out += text_element(frame.left - 6, y + row_height / 2 + 4, bar.label, "end");
        out += "<rect class='mark' x='" + fixed(frame.left) + "' y='" + fixed(y + 4) + "' width='" +
               fixed(width) + "' height='" + fixed(row_height - 8) + "' fill='" +
               css_colour(series_colour(0)) + "'>" + title_element(bar.tooltip) + "</rect>";
        out += text_element(frame.left + width + 4, y + row_height / 2 + 4,
                            number_text(bar.value, 6));
    }
    if (!chart.cumulative) return out + "</svg>";
    double total = 0;
    for (const Bar& bar : chart.bars) total += bar.value;
    // Bars that are all zero have no shares to show, and the division below would fail.
    if (total <= 0) return out + "</svg>";
    std::string points;
    std::string marks;
    double running = 0;
    for (size_t i = 0; i < chart.bars.size(); ++i) {
        running += chart.bars[i].value;
        // Bars of 6, 3 and 1 give 60, 90 and 100 %. The line rises steadily only if the values are
        // not negative, and bends as expected of a ranking only if the bars come sorted by size.
        const double share = running / total;
        const double x = frame.left + share * (frame.right - frame.left);
        const double y = frame.top + row_height * (static_cast<double>(i) + 0.5);
        points += fixed(x) + "," + fixed(y) + " ";
        const std::string label = number_text(100 * share, 3) + " %";
        marks += "<circle class='mark' cx='" + fixed(x) + "' cy='" + fixed(y) + "' r='3' fill='" +
                 css_colour(ink) + "'>" +
                 title_element("cumulative share down to " + chart.bars[i].label + ": " + label) +
                 "</circle>" + text_element(chart_width - 8, y + 4, label, "end", "note");
    }
    // The circles are collected apart and added after the line, so that they lie on top of it and
    // take the pointer for their tooltips.
    return out + "<polyline class='cumulative' points='" + points + "' fill='none' stroke='" +
           css_colour(ink) + "' stroke-width='1.5'/>" + marks +
           text_element(frame.right, frame.top - 6, "line: cumulative share, 0 to 100 % across",
                        "end", "note") +
           text_element(chart_width - 8, frame.top - 6, "cum.", "end", "note") + "</svg>";
}

// Counts every series on the same bin edges, so that their bars can be compared, and overlays
// them. Each stage needs the one before it: the data's range, the axis, the bins, the counts, the
// y axis, the legend. Values that are not finite are left out throughout, and n counts the others
// over all series.
std::string histogram_svg(const Histogram& chart) {
    Frame frame;
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    size_t n = 0;
    for (const Series& series : chart.series) {
        const auto [series_low, series_high] = finite_range(series.values);
        low = std::min(low, series_low);
        high = std::max(high, series_high);
        for (const double value : series.values) n += std::isfinite(value) ? 1 : 0;
    }
    std::vector<LegendEntry> entries;
    for (size_t i = 0; i < chart.series.size(); ++i) {
        entries.push_back({series_colour(i), chart.series[i].name});
    }
    // The bins' edges lie halfway between the data's codes, wherever the limits take the axis.
    const double data_low = low;
    // Widening the axis happens after data_low was taken, so the limits change what the axis shows
    // but not where the edges of the bins lie.
    if (n > 0 && chart.axis_includes_limits) {
        for (const Limit& limit : chart.limits) {
            low = std::min(low, limit.value);
            high = std::max(high, limit.value);
        }
    }
    frame.x = n > 0 ? nice_scale(low, high, 6) : nice_scale(0, 1, 6);
    // About twenty bins a tick, fine enough to show a shift of a day within an axis that reaches
    // out to the limits and the faults; with a code step, a whole number of codes a bin, its edges
    // halfway between codes.
    double bin = frame.x.step / 20;
    double first_edge = frame.x.low;
    if (chart.step > 0 && n > 0) {
        // At least one code a bin, so that none falls between two codes and stays empty for that
        // reason alone. With ticks 100 apart the bin starts as 5; with a code step of 2 that is
        // 2.5 codes, rounded to 3, so the bin becomes 6 wide.
        bin = chart.step * std::max(1.0, std::round(bin / chart.step));
        // origin is an edge half a code below the smallest value; from there it goes back by whole
        // bins to the last edge at or below the axis. With data from 101, a step of 2, bins of 6
        // and an axis from 0: origin is 100, 17 bins back from it is -2, and that is the first
        // edge.
        const double origin = data_low - chart.step / 2;
        first_edge = origin + std::floor((frame.x.low - origin) / bin) * bin;
    }
    // The 1e-9 keeps a rounding error from adding an empty bin, so a quotient a hair above 100
    // still gives 100. There is at least one bin, as bins - 1 below would otherwise wrap round.
    const auto bins =
            static_cast<size_t>(std::max(1.0, std::ceil((frame.x.high - first_edge) / bin - 1e-9)));
    std::vector<std::vector<size_t>> counts(chart.series.size(), std::vector<size_t>(bins, 0));
    size_t most = 0;
    for (size_t s = 0; s < chart.series.size(); ++s) {
        for (const double value : chart.series[s].values) {
            if (!std::isfinite(value)) continue;
            // A value right at the upper end gives an index of bins, one past the last; the clamp
            // counts it in the last bin instead of writing beyond the vector.
            const auto at = static_cast<size_t>(
                    std::clamp((value - first_edge) / bin, 0.0, static_cast<double>(bins - 1)));
            most = std::max(most, ++counts[s][at]);
        }
    }
    // Without any count the axis still runs to 1, so that its ends differ and py can divide by
    // their distance.
    frame.y = nice_scale(0, static_cast<double>(std::max<size_t>(most, 1)), 5);
    for (const Limit& limit : chart.limits) {
        const bool drawn = limit.value >= frame.x.low && limit.value <= frame.x.high;
        // Without data the axis is just a placeholder from 0 to 1, so no limit is called beyond
        // it.
        entries.push_back(
                {limit_colour, limit.label + (drawn || n == 0 ? "" : " (beyond the axis)"), true});
    }
    std::string out = open_with_legend(chart.head, frame, entries, chart.box);
    out += axes(frame, chart.x_label, "modules");
    if (n == 0) return out + empty_note(frame, chart.head) + "</svg>";
    // Each series as faint bars (each with its title) under its outline in full colour, so that
    // overlaid series stay apart where they overlap.
    for (size_t s = 0; s < chart.series.size(); ++s) {
        const std::string colour = css_colour(series_colour(s));
        out += "<g class='series' fill='" + colour + "' fill-opacity='0.35'>";
        // The outline of each run of non-empty bins, from the baseline and back to it.
        std::string outline;
        // True while the previous bin had a count. A run opens with a move to the baseline, steps
        // along the tops of its bins and drops back to the baseline at the first empty bin, or
        // after the loop when it reaches the last one. Counts of 2, 3, 0, 1 give two separate
        // shapes.
        bool drawing = false;
        for (size_t b = 0; b < bins; ++b) {
            const double from = first_edge + bin * static_cast<double>(b);
            // The first and last bins may reach past the axis. Their bars are cut at its ends,
            // while the title still names the whole bin.
            const double x = frame.px(std::max(from, frame.x.low));
            const double y = frame.py(static_cast<double>(counts[s][b]));
            if (counts[s][b] == 0) {
                if (drawing) outline += " V" + fixed(frame.bottom);
                drawing = false;
                continue;
            }
            if (!drawing) outline += " M" + fixed(x) + "," + fixed(frame.bottom);
            drawing = true;
            const double to = frame.px(std::min(from + bin, frame.x.high));
            outline += " V" + fixed(y) + " H" + fixed(to);
            out += "<rect class='mark' x='" + fixed(x) + "' y='" + fixed(y) + "' width='" +
                   fixed(to - x) + "' height='" + fixed(frame.bottom - y) + "'>" +
                   title_element(chart.series[s].name + ": " + module_count(counts[s][b]) +
                                 " from " + number_text(from) + " to " + number_text(from + bin)) +
                   "</rect>";
        }
        if (drawing) outline += " V" + fixed(frame.bottom);
        out += "</g>";
        if (!outline.empty()) {
            // Each piece of the outline starts with a space, and substr drops the first of them.
            out += "<path d='" + outline.substr(1) + "' fill='none' stroke='" + colour +
                   "' stroke-width='1.5'/>";
        }
    }
    for (const Limit& limit : chart.limits) {
        // The same comparison as for the legend, so a limit is either drawn here or noted there as
        // beyond the axis.
        if (limit.value < frame.x.low || limit.value > frame.x.high) continue;
        const double x = frame.px(limit.value);
        out += "<line class='limit' x1='" + fixed(x) + "' x2='" + fixed(x) + "' y1='" +
               fixed(frame.top) + "' y2='" + fixed(frame.bottom) + "' stroke='" +
               css_colour(limit_colour) + "' stroke-width='2' stroke-dasharray='6 3'>" +
               title_element(limit.label) + "</line>";
    }
    return out + "</svg>";
}

// Draws a mark for each series and place, or shaded cells once there are more than density_points
// finite points. xs and ys hold just the finite points and serve the range and that decision; the
// loops further on walk chart.points again, because they need the series and file too, and so
// repeat the test.
std::string scatter_svg(const Scatter& chart) {
    Frame frame;
    std::vector<double> xs;
    std::vector<double> ys;
    for (const Point& point : chart.points) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) continue;
        xs.push_back(point.x);
        ys.push_back(point.y);
    }
    const auto [x_low, x_high] = finite_range(xs);
    const auto [y_low, y_high] = finite_range(ys);
    frame.x = xs.empty() ? nice_scale(0, 1) : nice_scale(x_low, x_high);
    frame.y = ys.empty() ? nice_scale(0, 1) : nice_scale(y_low, y_high);
    // Past density_points the marks are cells shaded by their count, whatever their series.
    const bool density = xs.size() > density_points;
    std::vector<LegendEntry> entries;
    if (density) entries.push_back({scale_colour(0.6), "modules a cell, darker for more"});
    // With cells the series cannot be told apart, so their names are left out of the legend.
    for (size_t i = 0; !density && i < chart.series_names.size(); ++i) {
        entries.push_back({series_colour(i), chart.series_names[i]});
    }
    if (chart.band) entries.push_back({band_fill, chart.band->label});
    std::string out = open_with_legend(chart.head, frame, entries);
    out += axes(frame, chart.x_label, chart.y_label);
    if (xs.empty()) return out + empty_note(frame, chart.head) + "</svg>";

    // The band is not part of the axis range and may run outside the plot, so it is clipped to it,
    // as are the marks. An id has to be unique in the whole page, hence the one built from the
    // chart's own.
    const std::string clip = chart.head.id + "-area";
    out += "<clipPath id='" + xml_escape(clip) + "'><rect x='" + fixed(frame.left) + "' y='" +
           fixed(frame.top) + "' width='" + fixed(frame.right - frame.left) + "' height='" +
           fixed(frame.bottom - frame.top) + "'/></clipPath>";
    out += "<g clip-path='url(#" + xml_escape(clip) + ")'>";
    if (chart.band) {
        const Band& band = *chart.band;
        const double x0 = frame.x.low;
        const double x1 = frame.x.high;
        const auto corner = [&frame](double x, double y) {
            return fixed(frame.px(x)) + "," + fixed(frame.py(y)) + " ";
        };
        // The band lies between y = x + low and y = x + high, its corners listed along the lower
        // edge and back along the upper. On an x axis from 0 to 10 with -1 and 1 they are (0, -1),
        // (10, 9), (10, 11) and (0, 1).
        out += "<polygon class='band' points='" + corner(x0, x0 + band.low) +
               corner(x1, x1 + band.low) + corner(x1, x1 + band.high) + corner(x0, x0 + band.high) +
               "' fill='" + css_colour(band_fill) + "' fill-opacity='0.1' stroke='" +
               css_colour(band_fill) + "' stroke-dasharray='6 3'>" + title_element(band.label) +
               "</polygon>";
    }
    if (density) return out + density_marks(chart, frame) + "</g></svg>";
    // One mark a series and place; its files in input order.
    std::map<std::tuple<size_t, double, double>, std::vector<std::string>> marks;
    // Kept apart from the names because those stop at files_named a mark, while the title and the
    // size of the mark need the full number.
    std::map<std::tuple<size_t, double, double>, size_t> counts;
    for (const Point& point : chart.points) {
        // Besides having no place to go, a NaN in the key would break the ordering the map depends
        // on.
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) continue;
        const auto key = std::make_tuple(point.series, point.x, point.y);
        std::vector<std::string>& files = marks[key];
        if (files.size() < files_named) files.push_back(point.file);
        ++counts[key];
    }
    // The map is ordered by series first, so where marks overlap, those of a later series lie on
    // top.
    for (const auto& [key, files] : marks) {
        const auto& [series, x, y] = key;
        const size_t n = counts[key];
        const std::string name =
                series < chart.series_names.size() ? chart.series_names[series] + ": " : "";
        out += "<circle class='mark' cx='" + fixed(frame.px(x)) + "' cy='" + fixed(frame.py(y)) +
               "' r='" + (n > 1 ? "4" : "3") + "' fill='" + css_colour(series_colour(series)) +
               "' fill-opacity='0.7'>" +
               title_element(name + chart.x_label + " " + number_text(x, 6) + ", " + chart.y_label +
                             " " + number_text(y, 6) + ": " +
                             (n > 1 ? module_count(n) + ": " : "") + files_text(files, n)) +
               "</circle>";
    }
    return out + "</g></svg>";
}

// Gives each category label a slot, in the order the labels first appear, and divides the slot
// among the series. The y axis covers the 1st to the 99th percentile only: minimum and maximum are
// given in the tooltip, so a single outlier does not squeeze the boxes flat.
std::string box_chart_svg(const BoxChart& chart) {
    Frame frame;
    // A box is drawn when it has modules and every figure of it is a number.
    const auto drawn = [](const BoxSummary& box) {
        return box.n > 0 && std::isfinite(box.min) && std::isfinite(box.p1) &&
               std::isfinite(box.q1) && std::isfinite(box.median) && std::isfinite(box.q3) &&
               std::isfinite(box.p99) && std::isfinite(box.max);
    };
    std::vector<double> values;
    std::vector<std::string> categories;
    for (const BoxSummary& box : chart.boxes) {
        // This comes before the test for drawable boxes, so a category without usable figures
        // still keeps its slot and its label.
        if (std::find(categories.begin(), categories.end(), box.label) == categories.end()) {
            categories.push_back(box.label);
        }
        if (!drawn(box)) continue;
        values.push_back(box.p1);
        values.push_back(box.p99);
    }
    const size_t series = std::max<size_t>(chart.series_names.size(), 1);
    const auto [low, high] = finite_range(values);
    frame.y = values.empty() ? nice_scale(0, 1) : nice_scale(low, high);
    frame.x.low = 0;
    // The x axis counts categories and is at least 1 long, as the slot's width divides by it: four
    // categories on 480 pixels give slots of 120.
    frame.x.high = static_cast<double>(std::max<size_t>(categories.size(), 1));
    std::vector<LegendEntry> entries;
    for (size_t i = 0; i < chart.series_names.size(); ++i) {
        entries.push_back({series_colour(i), chart.series_names[i]});
    }
    entries.push_back(
            {ink, "box Q1 to Q3, line at the median, whiskers 1st to 99th percentile", true});
    std::string out = open_with_legend(chart.head, frame, entries);
    out += axes(frame, "", chart.y_label, false);
    const double slot = (frame.right - frame.left) / frame.x.high;
    for (size_t i = 0; i < categories.size(); ++i) {
        out += text_element(frame.left + slot * (static_cast<double>(i) + 0.5), frame.bottom + 18,
                            categories[i], "middle");
    }
    if (values.empty()) return out + empty_note(frame, chart.head) + "</svg>";
    const double part = slot / static_cast<double>(series);
    for (const BoxSummary& box : chart.boxes) {
        if (!drawn(box)) continue;
        // The search cannot fail, since the loop above has entered the label of every box.
        const auto category = static_cast<double>(
                std::find(categories.begin(), categories.end(), box.label) - categories.begin());
        // With slots of 120 and two series, a part is 60: series 1 in the second category is
        // centred at 64 + 120 + 60 * 1.5 = 274. The remainder keeps a box whose series number is
        // too large within its own slot.
        const double centre = frame.left + slot * category +
                              part * (static_cast<double>(box.series % series) + 0.5);
        const double half = std::min(part * 0.3, 40.0);
        const std::string colour = css_colour(series_colour(box.series));
        const std::string name = box.series < chart.series_names.size()
                                         ? chart.series_names[box.series] + ", "
                                         : std::string();
        const std::string tooltip =
                name + box.label + ": " + module_count(box.n) + ", min " + number_text(box.min) +
                ", 1st percentile " + number_text(box.p1) + ", Q1 " + number_text(box.q1) +
                ", median " + number_text(box.median) + ", Q3 " + number_text(box.q3) +
                ", 99th percentile " + number_text(box.p99) + ", max " + number_text(box.max);
        out += "<g class='mark'>" + title_element(tooltip);
        out += "<line x1='" + fixed(centre) + "' x2='" + fixed(centre) + "' y1='" +
               fixed(frame.py(box.p99)) + "' y2='" + fixed(frame.py(box.p1)) + "' stroke='" +
               css_colour(ink) + "'/>";
        // The quote it starts with closes the height attribute that the next statement leaves
        // open.
        std::string box_style = "' fill='";
        box_style.append(colour)
                .append("' fill-opacity='0.6' stroke='")
                .append(colour)
                .append("'/>");
        // One pixel high at least, so that a box whose quartiles are equal can still be seen and
        // pointed at.
        out += "<rect x='" + fixed(centre - half) + "' y='" + fixed(frame.py(box.q3)) +
               "' width='" + fixed(2 * half) + "' height='" +
               fixed(std::max(frame.py(box.q1) - frame.py(box.q3), 1.0)) + box_style;
        // After the box, so that the median is painted over its fill.
        out += "<line x1='" + fixed(centre - half) + "' x2='" + fixed(centre + half) + "' y1='" +
               fixed(frame.py(box.median)) + "' y2='" + fixed(frame.py(box.median)) + "' stroke='" +
               css_colour(ink) + "' stroke-width='2'/></g>";
    }
    return out + "</svg>";
}

// Draws a mesh as coloured squares with a colour bar beside it. It works out its own size from the
// mesh instead of using a Frame: 17 columns and 13 rows give 364 x 268 pixels. The values are read
// row by row, and there have to be exactly rows times columns of them; otherwise, or with no
// finite value, the chart holds just its note.
std::string heat_map_svg(const HeatMap& chart) {
    constexpr double cell = 16;
    constexpr double left = 8;
    constexpr double top = 48;  // the unit label above the colour bar clears a long title
    const double map_width = cell * chart.columns;
    const double map_height = cell * chart.rows;
    const double bar_x = left + map_width + 10;
    const double width = bar_x + 14 + 60;
    const double height = top + std::max(map_height, 60.0) + 12;
    std::string out = open_svg(chart.head, width, height);
    const auto [low, high] = finite_range(chart.values);
    const bool any = low <= high;
    // Widening columns to size_t before the multiplication keeps the product from wrapping in 32
    // bits.
    if (!any || chart.values.size() != size_t{chart.columns} * chart.rows) {
        return out +
               text_element(left + map_width / 2, top + map_height / 2, chart.head.empty_note,
                            "middle", "note") +
               "</svg>";
    }
    // A map of one value (an sd of 0 where every module agrees) gets a scale from it upwards.
    const AxisScale scale =
            nice_scale(low, high > low ? high : low + (low == 0 ? 1 : std::fabs(low) * 0.1), 4);
    // Uses the ends of the scale rather than the smallest and largest value, because the colour
    // bar and its ticks span the same range; a cell's colour can so be read off the bar.
    const auto shade = [&scale](double value) {
        return css_colour(scale_colour((value - scale.low) / (scale.high - scale.low)));
    };
    for (uint32_t row = 0; row < chart.rows; ++row) {
        for (uint32_t column = 0; column < chart.columns; ++column) {
            const double value = chart.values[size_t{row} * chart.columns + column];
            out += "<rect class='mark' x='" + fixed(left + cell * column) + "' y='" +
                   fixed(top + cell * row) + "' width='16' height='16' fill='" +
                   (std::isfinite(value) ? shade(value) : css_colour(no_value)) + "'>" +
                   title_element(strprintf("row %u, column %u: ", row, column) +
                                 (std::isfinite(value) ? number_text(value, 5) + " " + chart.unit
                                                       : "no value")) +
                   "</rect>";
        }
    }
    // The colour bar, largest value on top, in 32 steps, with the scale's ticks.
    constexpr int steps = 32;
    for (int i = 0; i < steps; ++i) {
        // The colour at the middle of each step: the first is 1 - 0.5 / 32 = 0.984, the last
        // 0.016.
        const double t = 1.0 - (i + 0.5) / steps;
        // Each step is half a pixel taller than its share, so that no seam shows between
        // neighbours; the next one paints over the excess.
        out += "<rect x='" + fixed(bar_x) + "' y='" + fixed(top + map_height * i / steps) +
               "' width='14' height='" + fixed(map_height / steps + 0.5) + "' fill='" +
               css_colour(scale_colour(t)) + "'/>";
    }
    out += "<rect x='" + fixed(bar_x) + "' y='" + fixed(top) + "' width='14' height='" +
           fixed(map_height) + "' fill='none' stroke='" + css_colour(ink) + "'/>";
    for (const double tick : scale.ticks) {
        // The largest value is at the top, as in the bar: a tick equal to scale.high falls on its
        // upper edge and scale.low on its lower one.
        const double y = top + map_height * (scale.high - tick) / (scale.high - scale.low);
        out += text_element(bar_x + 18, y + 4, scale.label(tick));
    }
    return out + text_element(bar_x, top - 12, chart.unit, "start", "unit") + "</svg>";
}

// Headers and cells are escaped, so markup in a cell appears as text. Rows go in as they are, with
// no check of their length against the headers.
std::string html_table(const std::vector<std::string>& headers,
                       const std::vector<std::vector<std::string>>& rows) {
    std::string out = "<table><thead><tr>";
    for (const std::string& header : headers) out += "<th>" + xml_escape(header) + "</th>";
    out += "</tr></thead><tbody>";
    for (const std::vector<std::string>& row : rows) {
        out += "<tr>";
        for (const std::string& cell : row) out += "<td>" + xml_escape(cell) + "</td>";
        out += "</tr>";
    }
    return out + "</tbody></table>";
}

}  // namespace otptool
