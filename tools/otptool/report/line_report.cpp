// SPDX-License-Identifier: Apache-2.0
#include "report/line_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "io/command.h"
#include "io/file_io.h"
#include "io/names.h"
#include "io/output.h"
#include "io/text.h"
#include "line/line_commands.h"
#include "line/line_stats.h"
#include "line/statistics.h"
#include "model/image_check.h"
#include "report/charts.h"
#include "report/svg.h"

namespace otptool {

namespace {

// Only a count of exactly 1 takes the singular, so none reads "0 modules". Both formats take one
// size_t, which keeps the call right whichever is picked.
std::string modules(size_t n) {
    return strprintf(n == 1 ? "%zu module" : "%zu modules", n);
}

// A linear search by the column's name. The pointer leads into the summary's own vector, so it
// holds only as long as the summary lives unchanged; nullptr means the summary has no statistics
// for that column, and each caller tests for it before use.
const ColumnStats* stats_of(const LineSummary& summary, const std::string& column) {
    for (const ColumnStats& stats : summary.columns) {
        if (stats.column == column) return &stats;
    }
    return nullptr;
}

// The modules' series: one a group in the summary's order, or the whole line.
struct Grouping {
    // A group's index here is its series number in every chart that takes a Grouping.
    std::vector<std::string> names;
    // Indexed as line.modules is; each entry is an index into names.
    std::vector<size_t> of_module;
};

// An ungrouped line becomes one series that holds every module, so the section builders can index
// names and of_module without asking whether --group style grouping is on.
Grouping grouping(const Line& line, const LineSummary& summary) {
    Grouping out;
    if (!summary.groups) {
        out.names = {"all modules"};
        out.of_module.assign(line.modules.size(), 0);
        return out;
    }
    for (const Group& group : summary.groups->groups) out.names.push_back(group.group);
    // These indices stay valid only because names was filled in the order of the summary's groups;
    // sorting or filtering names here would put modules under the wrong group.
    out.of_module.assign(summary.groups->of_module.begin(), summary.groups->of_module.end());
    return out;
}

// A numeric column's values by series, scaled (100 for a percentage).
std::vector<Series> column_series(const Line& line, const Grouping& groups, const Column& column,
                                  double scale) {
    std::vector<Series> out;
    // Every group gets its series, even one that ends up without values: the module's group number
    // is used as an index into this vector below, and the series keep the same order in every
    // chart.
    for (const std::string& name : groups.names) out.push_back({name, {}});
    const auto& values = line.values[column.number];
    for (size_t module = 0; module < values.size(); ++module) {
        // NaN stands for a module without a value in this column. It is dropped before scaling, so
        // a series may hold fewer values than its group has modules.
        if (std::isnan(values[module])) continue;
        out[groups.of_module[module]].values.push_back(scale * values[module]);
    }
    return out;
}

// The position and the label both use the scaled value, so they agree: with a scale of 100, a
// limit of 0.15 is drawn at 15 and labelled 15 with the unit after it. A column without limits
// gives an empty list, so no lines are drawn.
std::vector<Limit> limits_of(const Column& column, double scale, const std::string& unit) {
    std::vector<Limit> out;
    if (column.limits) {
        for (const double limit : *column.limits) {
            out.push_back({scale * limit, "limit " + number_text(scale * limit, 6) + unit});
        }
    }
    return out;
}

// The caller must pass an index together with its own PPM: ppm is dereferenced whenever value is
// set, without a test of its own. An index that is not set, as when the values have no spread,
// never touches ppm.
std::string index_text(const char* name, const std::optional<double>& value,
                       const std::optional<double>& ppm) {
    return value ? std::string(name) + " " + number_text(*value, 3) + " (" +
                           expected_ppm_text(*ppm) + " ppm expected outside)"
                 : std::string(name) + " none (no spread)";
}

// This counts modules really found outside, over observed_n, while index_text gives the PPM
// expected outside. The two have different bases: capability() states c.n, the passing modules,
// for its indices.
std::string observed_text(const Capability& c) {
    return strprintf("%zu of %zu outside (%s ppm observed)", c.observed_outside, c.observed_n,
                     observed_ppm_text(c.ppm_observed).c_str());
}

// The sentence form of the capability, for a section's intro. A column without statistics and one
// whose statistics hold no capability both read "no values"; the null test has to come first. Ppk
// goes with ppm and Cpk with ppm_within, and swapping them would still compile.
std::string capability(const LineSummary& summary, const std::string& column) {
    const ColumnStats* stats = stats_of(summary, column);
    if (stats == nullptr || !stats->capability) return column + ": no values";
    const Capability& c = *stats->capability;
    return column + ": " + index_text("Ppk", c.ppk, c.ppm) + ", " +
           index_text("Cpk", c.cpk, c.ppm_within) + " over " + modules(c.n) + " passing; " +
           observed_text(c) + (c.customer ? " against --customer-limits" : "");
}

// What to act on, most urgent first: the page's first section.
Section verdict_section(const LineSummary& summary) {
    // The rows are numbered from 1 in the order verdict.actions already has. Nothing is sorted
    // here, so the urgency the intro promises rests on that order.
    const Verdict& verdict = summary.verdict;
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < verdict.actions.size(); ++i) {
        rows.push_back({std::to_string(i + 1), verdict.actions[i]});
    }
    return {"verdict", "What to act on",
            verdict.needs_look
                    ? "The line needs a look (otptool exits 1), most urgent first: bad input, "
                      "what would pass silently, failures, outlying modules beyond chance, "
                      "groups that differ, control charts beyond chance."
                    : "Nothing to act on: a clean line (otptool exits 0). The charts' chance "
                      "flags and an odd outlier are what a stable line shows.",
            rows.empty() ? std::vector<std::string>{}
                         : std::vector<std::string>{html_table({"", "what"}, rows)}};
}

// The capability box of a limited column's histogram: each index with the PPM it puts outside.
std::vector<std::string> capability_box(const LineSummary& summary, const std::string& column) {
    // The same data as capability() gives in a sentence, cut into short lines for the frame in the
    // plot. Without a capability it returns no lines, so the histogram gets no box, where
    // capability() says "no values" instead.
    const ColumnStats* stats = stats_of(summary, column);
    if (stats == nullptr || !stats->capability) return {};
    const Capability& c = *stats->capability;
    // As in index_text, ppm must be set whenever value is, since it is dereferenced untested.
    const auto line = [](const char* name, const std::optional<double>& value,
                         const std::optional<double>& ppm) {
        return value ? std::string(name) + " " + number_text(*value, 3) + ": " +
                               number_text(*ppm, 3) + " ppm expected outside"
                     : std::string(name) + " none (no spread)";
    };
    return {line("Ppk", c.ppk, c.ppm), line("Cpk", c.cpk, c.ppm_within),
            "over " + modules(c.n) + " passing"};
}

Section counts_section(const LineSummary& summary) {
    BarChart pareto;
    pareto.head = {"pareto", "Failure reasons", "no failures: every module passes"};
    pareto.value_label = "modules";
    // The cumulative line and the tooltips have different bases. If 2 of 10 files fail for reason
    // A and one of them also for B, the bars are 2 and 1: the line stands at 67 % after A, 2 of
    // the bars' total of 3, while A's tooltip gives its share as 2 of the 10 files.
    pareto.cumulative = true;
    for (const ParetoEntry& entry : summary.pareto) {
        std::string tooltip = entry.reason + ": " + modules(entry.count) + " (" +
                              share_text(entry.count, summary.counts.files) +
                              " of the files): " + join(entry.files, ", ");
        // An entry may name fewer files than it counts. The test also guards the unsigned
        // subtraction, which would wrap to a huge number if files were the longer: a count of 25
        // with 20 names adds "and 5 more".
        if (entry.count > entry.files.size()) {
            tooltip += strprintf(" and %zu more", entry.count - entry.files.size());
        }
        pareto.bars.push_back({entry.reason, static_cast<double>(entry.count), tooltip});
    }
    return {"failures",
            "Failures",
            "A module counts once for each of its reasons; hover over a bar for its files.",
            {bar_chart_svg(pareto)}};
}

Section awb_section(const Line& line, const LineSummary& summary, const Grouping& groups) {
    Section section{"awb", "White balance", "", {}};
    for (const ColumnId id : {ColumnId::awb_dev_rg, ColumnId::awb_dev_bg}) {
        const Column& deviation = column(id);
        Histogram chart;
        chart.head = {deviation.name, deviation.name + ": (module − golden) / golden",
                      "no module with a valid AWB block"};
        chart.x_label = "deviation from golden (%)";
        // The values, the limits and the code step are all scaled by the same 100. Changing one of
        // the three alone would shift the limit lines against the bars or make the bins hold
        // uneven numbers of codes.
        chart.series = column_series(line, groups, deviation, 100);
        chart.limits = limits_of(deviation, 100, " %");
        // Without statistics the step stays 0, which the histogram takes as no code step.
        if (const ColumnStats* stats = stats_of(summary, deviation.name)) {
            chart.step = 100 * stats->step;
        }
        chart.box = capability_box(summary, deviation.name);
        section.figures.push_back(histogram_svg(chart));
        // The intro starts empty, so the first column goes in without a separator and the second
        // after "; ". The closing sentence is added after the loop and relies on the text not yet
        // ending in a full stop.
        section.intro += (section.intro.empty() ? "" : "; ") + capability(summary, deviation.name);
    }
    section.intro += ". The limit test takes the absolute deviation.";
    return section;
}

Section af_section(const Line& line, const LineSummary& summary, const Grouping& groups) {
    Scatter scatter;
    scatter.head = {"af-positions", "AF macro against infinity", "no module with a valid AF block"};
    scatter.x_label = std::string(otp_fields[OTP_FIELD_AF_INFINITY].name) + " (DAC)";
    scatter.y_label = std::string(otp_fields[OTP_FIELD_AF_MACRO].name) + " (DAC)";
    scatter.series_names = groups.names;
    // Each point carries its module's index in the line, which finds both the group's series and
    // the file name. Infinity goes to x and macro to y; the band below depends on that order.
    for (const AfPoint& point : summary.af_points) {
        scatter.points.push_back({static_cast<double>(point.infinity),
                                  static_cast<double>(point.macro), groups.of_module[point.module],
                                  line.modules[point.module].file});
    }
    const Column& distance_column = column(ColumnId::af_distance);
    // The band tests y - x, which is macro minus infinity, the same difference as the distance
    // column, so that column's limits fit it unscaled. With limits of 100 and 400, for example,
    // infinity 200 and macro 500 differ by 300 and lie inside, while macro 300 differs by exactly
    // 100 and does not, as the bounds are strict. Without limits no band is drawn.
    if (const auto& limits = distance_column.limits) {
        scatter.band = Band{(*limits)[0], (*limits)[1],
                            "passes the range test: " + number_text((*limits)[0], 6) +
                                    " < macro − infinity < " + number_text((*limits)[1], 6)};
    }
    Histogram distance;
    distance.head = {"af-distance", distance_column.name + ": macro − infinity",
                     "no module with a valid AF block"};
    distance.x_label = distance_column.name + " (DAC)";
    distance.series = column_series(line, groups, distance_column, 1);
    distance.limits = limits_of(distance_column, 1, "");
    // Unlike the white-balance histograms, this axis follows the data alone. A limit outside the
    // data is named in the legend, so a wide range does not squeeze the distribution into a few
    // bins.
    distance.axis_includes_limits = false;
    if (const ColumnStats* stats = stats_of(summary, distance_column.name))
        distance.step = stats->step;
    distance.box = capability_box(summary, distance_column.name);
    return {"af",
            "Autofocus",
            capability(summary, distance_column.name) + ".",
            {scatter_svg(scatter), histogram_svg(distance)}};
}

// The quartiles and extremes of a column's values in each group.
std::vector<BoxSummary> group_boxes(const Line& line, const Grouping& groups, const Column& column) {
    // One list a group, made before the modules are read, so a group without a value still yields
    // a box, with n at 0, and every category holds the same groups in the same order.
    std::vector<std::vector<double>> values(groups.names.size());
    const auto& cells = line.values[column.number];
    for (size_t module = 0; module < cells.size(); ++module) {
        if (!std::isnan(cells[module])) values[groups.of_module[module]].push_back(cells[module]);
    }
    std::vector<BoxSummary> out;
    for (size_t g = 0; g < values.size(); ++g) {
        std::vector<double>& sorted = values[g];
        // The first and last elements are the extremes only once the values are sorted, and the
        // quantiles are taken from the same sorted list.
        std::sort(sorted.begin(), sorted.end());
        // The initialiser is positional and must follow BoxSummary's field order: label, n, the
        // seven numbers from min to max, then the series. All groups share the column's name as
        // label, which is what puts their boxes side by side. The numbers stay NaN for an empty
        // group.
        BoxSummary box{column.name, sorted.size(), NAN, NAN, NAN, NAN, NAN, NAN, NAN, g};
        if (!sorted.empty()) {
            box.min = sorted.front();
            box.p1 = quantile(sorted, 0.01);
            box.q1 = quantile(sorted, 0.25);
            box.median = quantile(sorted, 0.5);
            box.q3 = quantile(sorted, 0.75);
            box.p99 = quantile(sorted, 0.99);
            box.max = sorted.back();
        }
        out.push_back(box);
    }
    return out;
}

// Each lens-shading plane's corner ratio: a box for the line, or a box a group side by side.
Section lsc_section(const Line& line, const LineSummary& summary, const Grouping& groups) {
    BoxChart chart;
    chart.head = {"lsc-corner-ratio", "Lens shading: corner_ratio per plane",
                  "no module with a valid lens-shading block"};
    chart.y_label = "mean of the corners / centre";
    // Names are set only for a grouped line. An ungrouped one would otherwise show a legend with
    // the single entry "all modules".
    if (summary.groups) chart.series_names = groups.names;
    for (const otp_lsc_plane& plane : otp_lsc_planes) {
        const Column& column = mesh_column(plane.field, MeshPart::corner_ratio);
        if (summary.groups) {
            // The summary's column statistics cover the line as a whole, so a grouped line has its
            // quartiles worked out again from the raw values, group by group.
            for (const BoxSummary& box : group_boxes(line, groups, column)) {
                chart.boxes.push_back(box);
            }
            continue;
        }
        // The label is set before the lookup, so a plane without statistics still keeps its
        // category, as a box with n at 0.
        BoxSummary box;
        box.label = column.name;
        if (const ColumnStats* stats = stats_of(summary, column.name)) {
            // This assigns the whole box, so the label has to be given again. The series is left
            // out and falls back to 0, the only one of an ungrouped line.
            box = {column.name,   stats->n,  stats->min, stats->p1, stats->q1,
                   stats->median, stats->q3, stats->p99, stats->max};
        }
        chart.boxes.push_back(box);
    }
    return {"lsc", "Lens shading", "", {box_chart_svg(chart)}};
}

Section mesh_section(const LineSummary& summary) {
    Section section{"meshes",
                    "Meshes of the line",
                    "Each cell's mean and standard deviation over the modules whose block is "
                    "valid; hover over a cell for its value.",
                    {}};
    for (const MeshSummary& mesh : summary.meshes) {
        const std::string name = otp_fields[mesh.field].name;
        // The mean comes first, then the standard deviation. Each map needs its own suffix in the
        // id, because ids must be unique on the page and both maps share the field's name.
        for (const bool spread : {false, true}) {
            HeatMap map;
            map.head = {name + (spread ? "-sd" : "-mean"),
                        name + (spread ? ": sd" : ": mean") + " over " + modules(mesh.n),
                        "no module with a valid " +
                                std::string(otp_blocks[otp_fields[mesh.field].block].name) +
                                " block"};
            map.unit = spread ? "sd" : "mean";
            map.columns = OTP_MESH_COLUMNS;
            map.rows = OTP_MESH_ROWS;
            // With no valid block the values stay empty, and the chart draws its note instead of a
            // grid.
            if (mesh.n > 0) {
                const auto& values = spread ? mesh.sd : mesh.mean;
                map.values.assign(values.begin(), values.end());
            }
            section.figures.push_back(heat_map_svg(map));
        }
    }
    return section;
}

// A note for a table cut to its first rows.
std::string cut_note(size_t rows) {
    // The argument is the full count, not the number of rows shown. A table of exactly
    // report_table_rows rows was not cut and gets no note, and the subtraction cannot wrap because
    // it runs only above that count. The note begins with a space since callers append it to a
    // finished sentence.
    return rows > report_table_rows
                   ? strprintf(
                             " The first %zu of %zu are shown, %zu left out; otptool stats "
                             "--json lists them all.",
                             report_table_rows, rows, rows - report_table_rows)
                   : "";
}

// Only a value above zero gets a plus sign; zero is written without one, and a negative value
// brings its own minus.
std::string signed_text(double value) {
    return (value > 0 ? "+" : "") + number_text(value);
}

// Needs summary.groups to be set, as it is dereferenced at once; line_page calls this only for a
// grouped line. Two tables come out of it: the tests against the baseline, then each group's
// capability.
Section groups_section(const LineSummary& summary, const SummaryOptions& options) {
    const Groups& groups = *summary.groups;
    std::vector<std::vector<std::string>> rows;
    size_t flagged_groups = 0;
    for (const Group& group : groups.groups) {
        std::vector<std::string> flagged;
        std::vector<std::string> below;  // significant, but below the thresholds
        for (const GroupColumn& column : group.columns) {
            // A column that copies another is not listed by itself. The column it copies names it
            // in brackets instead, so one difference is not reported several times over.
            if (!column.copy_of.empty()) continue;
            const std::string name =
                    column.column +
                    (column.copies.empty() ? "" : " (and " + join(column.copies, ", ") + ")");
            // In this test and the three after it, the flag is what vouches for the optional
            // values that are dereferenced: the baseline, the difference, the effect, the ratio
            // and the adjusted p-values are not tested here.
            if (column.mean_significant) {
                below.push_back(name + ": mean " + signed_text(*column.difference) + ", d " +
                                signed_text(*column.effect) + ", " +
                                p_value_text(*column.p_mean_adjusted));
            }
            if (column.spread_significant) {
                below.push_back(name + ": sd ratio " + number_text(*column.sd_ratio, 3) + ", " +
                                p_value_text(*column.p_sd_adjusted));
            }
            if (column.mean_flagged) {
                flagged.push_back(name + ": mean " + number_text(column.mean) + " against " +
                                  number_text(*column.baseline_mean) + " (" +
                                  signed_text(*column.difference) + ", d " +
                                  signed_text(*column.effect) + ", " +
                                  p_value_text(*column.p_mean_adjusted) + ")");
            }
            if (column.spread_flagged) {
                flagged.push_back(name + ": sd " + number_text(column.sd) + " against " +
                                  number_text(*column.baseline_sd) + " (ratio " +
                                  number_text(*column.sd_ratio, 3) + ", " +
                                  p_value_text(*column.p_sd_adjusted) + ")");
            }
        }
        // This is counted before the cut below, because the intro states how many of all the
        // groups are flagged, including those the table has no room for.
        flagged_groups += flagged.empty() ? 0 : 1;
        // The loop goes on rather than breaking: a full table takes no more rows, but the later
        // groups still have to be counted as flagged.
        if (rows.size() == report_table_rows) continue;
        rows.push_back({group.group + (group.group == groups.baseline ? " (baseline)" : ""),
                        std::to_string(group.n), share_text(group.ok, group.n),
                        flagged.empty() ? "none" : join(flagged, "; "),
                        below.empty() ? "none" : join(below, "; ")});
    }
    // Each group's capability where a column has limits: within the group, by the moving range.
    std::vector<std::vector<std::string>> capability_rows;
    size_t capability_count = 0;
    for (const Group& group : groups.groups) {
        for (const GroupColumn& column : group.columns) {
            if (!column.capability) continue;
            // Counted before the cut for the same reason: cut_note needs the number of all rows to
            // say how many were left out.
            ++capability_count;
            if (capability_rows.size() == report_table_rows) continue;
            const Capability& c = *column.capability;
            const auto index = [](const std::optional<double>& v) {
                return v ? number_text(*v, 3) : std::string("-");
            };
            // The eight cells must keep the order of the second table's headers below. A missing
            // index or PPM becomes "-", so the row keeps its width.
            capability_rows.push_back(
                    {group.group, column.column, std::to_string(c.n), index(c.ppk),
                     c.ppm ? expected_ppm_text(*c.ppm) : "-", index(c.cpk),
                     c.ppm_within ? expected_ppm_text(*c.ppm_within) : "-", observed_text(c)});
        }
    }
    return {"groups",
            "Groups",
            "Each group against the baseline \"" + groups.baseline +
                    "\": Welch's t-test of the mean and the F-test of the spread over the "
                    "passing modules, flagged where the test stays below " +
                    number_text(options.alpha) + " after Holm's correction over all " +
                    std::to_string(groups.tests) + " tests and the mean moves by " +
                    number_text(options.min_effect) +
                    " pooled sd or more (d), or the sd by a "
                    "ratio of " +
                    number_text(options.min_sd_ratio) + "; " + std::to_string(flagged_groups) +
                    " of " + std::to_string(groups.groups.size()) + " groups flagged." +
                    cut_note(groups.groups.size()) +
                    " Below: each group's capability against the limits, within the group (the "
                    "moving range), with the modules observed outside." +
                    cut_note(capability_count),
            {html_table({"group", "modules", "pass rate", "flagged columns",
                         "significant, below the thresholds"},
                        rows),
             html_table({"group", "column", "passing", "Ppk", "ppm expected", "Cpk",
                         "ppm expected (within)", "observed"},
                        capability_rows)}};
}

Section outliers_section(const LineSummary& summary) {
    const Outliers& outliers = summary.outliers;
    std::vector<std::vector<std::string>> rows;
    for (const OutlyingModule& module : outliers.modules) {
        // Breaking is enough here, unlike in groups_section, because the intro takes its count
        // from outliers.modules and not from the loop.
        if (rows.size() == report_table_rows) break;
        std::vector<std::string> values;
        // All of a module's outlying values share one cell, a line each, so a file takes up a
        // single row however many columns it is outlying in.
        for (const OutlyingValue& value : module.values) {
            values.push_back(value.column + " " + number_text(value.value, 6) + " (z " +
                             number_text(value.z, 3) + ")");
        }
        rows.push_back({module.file, join(values, "\n")});
    }
    // The intro is written even when no module is outlying, so the reader can still set the count
    // against what chance alone would give. The c_str() pointers belong to temporaries that live
    // until the whole expression ends, which is long enough for strprintf to read them.
    const std::string intro =
            strprintf(
                    "%zu outlying modules: a value beyond %s sd of the median (the sd the "
                    "column's quartiles give) in one of %zu columns; a normal line of this "
                    "size has %s by chance.",
                    outliers.modules.size(), number_text(outliers.z).c_str(),
                    outliers.columns.size(), number_text(outliers.expected_by_chance, 2).c_str()) +
            cut_note(outliers.modules.size());
    return {"outliers", "Outlying modules", intro,
            rows.empty()
                    ? std::vector<std::string>{}
                    : std::vector<std::string>{html_table({"file", "values (robust z)"}, rows)}};
}

// The value axis of an individuals chart: the values', but no further than 5 sigma from the
// centre, and always the control limits; a limit of the image far outside (±15 % against a spread
// of 1 %) is named in the legend, not drawn on a scale that would flatten the points.
std::array<double, 2> individuals_axis(const ControlChart& chart) {
    // Starting from the control limits keeps both on the axis even when the values are closer in.
    // With centre 100, sigma 2, limits 94 and 106 and values from 97 to 130, the range is first 94
    // to 130; 5 sigma allows 90 to 110, so the axis runs from 94 to 110 and the point at 130 is
    // drawn at its edge.
    double low = chart.lcl;
    double high = chart.ucl;
    for (const float value : chart.values) {
        low = std::min(low, static_cast<double>(value));
        high = std::max(high, static_cast<double>(value));
    }
    return {std::max(low, chart.centre - 5 * chart.sigma),
            std::min(high, chart.centre + 5 * chart.sigma)};
}

Section charts_section(const Line& line, const LineSummary& summary) {
    // A share between 0 and 1. It is multiplied by 100 wherever it is shown or drawn, but used as
    // it is when compared with counts of points.
    const double chance = chance_shares().any;
    Section section{"control",
                    "Control charts",
                    std::string("Individuals and moving ranges over the line's ") +
                            (summary.order == LineOrder::mtime ? "modification-time" : "file") +
                            (summary.against_reference
                                     ? " order against the reference limits: the centre line at "
                                       "the reference's mean, control limits at 3 of its sigma, "
                                     : " order: the centre line at the mean, control limits at 3 "
                                       "sigma (mean moving range / 1.128), ") +
                            "the limits a rule of the image (or --customer-limits) sets. "
                            "Marked: the points that break a run rule (beyond 3 sigma, 9 on one "
                            "side, 6 trending, 2 of 3 beyond 2 sigma, 4 of 5 beyond 1 sigma), "
                            "a sample spread over them where they are many. A stable line "
                            "flags about " +
                            number_text(100 * chance, 2) +
                            " % of its points by chance; the share flagged in each stretch of "
                            "the run shows where it changed.",
                    {}};
    // Each control chart gives three figures: the individual values, their moving ranges, and the
    // share of flagged points along the run.
    for (const ControlChart& chart : summary.charts) {
        RunChart individuals;
        individuals.head = {chart.column + "-i", chart.column + ": individuals",
                            "no module with a value"};
        individuals.y_label = chart.column;
        individuals.values.assign(chart.values.begin(), chart.values.end());
        // With no spread, 5 sigma would shrink the axis to the centre line, so it is left unset
        // and the chart falls back to the range of its values and lines.
        if (chart.n > 0 && chart.sigma > 0) individuals.axis = individuals_axis(chart);
        individuals.lines = {{chart.centre, "centre " + number_text(chart.centre, 5), false},
                             {chart.lcl, "LCL " + number_text(chart.lcl, 5), false},
                             {chart.ucl, "UCL " + number_text(chart.ucl, 5), false}};
        if (chart.rule_limits) {
            // These limits get the limit colour, while the three lines above, which come from the
            // data or the reference, stay in ink. They do not widen the axis set above: one that
            // lies beyond it is named in the legend.
            for (const double limit : *chart.rule_limits) {
                individuals.lines.push_back({limit, "limit " + number_text(limit, 5), true});
            }
        }
        // The sample holds indices into chart.flagged, not positions in the run. Its size is
        // capped because the run chart expects at most run_chart_marks marks.
        for (const size_t i : sample_flagged(chart, run_chart_marks)) {
            const ChartPoint& point = chart.flagged[i];
            // The point's position places the mark among the charted values, while its module
            // finds the file in the line. They are separate indices and must not be used for each
            // other.
            individuals.marks.push_back({point.position, point.value,
                                         line.modules[point.module].file + ": " +
                                                 number_text(point.value, 6) + ", " +
                                                 join(run_rule_names(point.rules), ", ")});
        }
        // The full count, so that the legend speaks of every flagged point even when only a sample
        // of them is marked.
        individuals.marked_of = chart.flagged.size();
        individuals.marks_label =
                strprintf(chart.flagged.size() == 1 ? "%zu point breaks a run rule"
                                                    : "%zu points break a run rule",
                          chart.flagged.size());
        RunChart ranges;
        ranges.head = {chart.column + "-mr", chart.column + ": moving range",
                       "fewer than two modules"};
        ranges.y_label = "|x[i] - x[i-1]|";
        double largest = 0;
        // Starting at 1 gives one range fewer than there are values, and none for an empty or
        // single-value chart, which then shows its note. Values of 5, 8 and 7 give ranges of 3 and
        // 1. The cast makes the subtraction run in double.
        for (size_t i = 1; i < chart.values.size(); ++i) {
            ranges.values.push_back(
                    std::fabs(static_cast<double>(chart.values[i]) - chart.values[i - 1]));
            largest = std::max(largest, ranges.values.back());
        }
        // An outlier's two ranges would flatten the rest: the axis stops at twice the UCL.
        if (chart.mr_ucl > 0) ranges.axis = {0, std::min(largest, 2 * chart.mr_ucl)};
        // A range belongs to the later of its two points, so the first stands at position 1 and
        // lines up with the same module in the individuals chart.
        ranges.first_position = 1;
        ranges.lines = {{chart.mr_bar, "mean " + number_text(chart.mr_bar, 4), false},
                        {chart.mr_ucl, "UCL " + number_text(chart.mr_ucl, 4), false}};
        RunChart windows;
        windows.head = {chart.column + "-windows", chart.column + ": flagged share along the run",
                        "no module with a value"};
        windows.y_label = "points flagged (%)";
        // Starting at twice the chance share keeps the chance line no higher than the middle of
        // the plot, and gives the axis some height even when no point is flagged.
        double highest = 2 * 100 * chance;
        for (const ChartWindow& window : chart.windows) {
            // The end is exclusive. A window from 50 to 100 has 50 points; with 4 of them flagged
            // it is drawn at 8 % and at position 75, the middle of the stretch. The division needs
            // a window with at least one point.
            const auto points = static_cast<double>(window.end - window.first);
            windows.values.push_back(100 * static_cast<double>(window.flagged) / points);
            windows.positions.push_back(static_cast<double>(window.first + window.end) / 2);
            highest = std::max(highest, windows.values.back());
            // The comparison is between counts and is strict. If chance were 0.02, a window of 50
            // points would be marked above 3 flagged points: 3 would not be enough, 4 would.
            if (static_cast<double>(window.flagged) > 3 * chance * points) {
                // The mark's position is an index into windows.values, so the window's value must
                // be pushed before this. The title gives the last module as end - 1, because end
                // itself is outside the window.
                windows.marks.push_back(
                        {windows.values.size() - 1, windows.values.back(),
                         strprintf("modules %zu to %zu in the order: ", window.first,
                                   window.end - 1) +
                                 strprintf("%zu of %zu flagged (", window.flagged,
                                           window.end - window.first) +
                                 share_text(window.flagged, window.end - window.first) + ")"});
            }
        }
        windows.marks_label = strprintf(
                windows.marks.size() == 1 ? "%zu stretch of the run flags over 3 times chance"
                                          : "%zu stretches of the run flag over 3 times chance",
                windows.marks.size());
        // Set only after the loop, when the highest share is known, so no stretch is cut off at
        // the top.
        windows.axis = {0, highest};
        windows.lines = {{100 * chance, "chance " + number_text(100 * chance, 2) + " %", false}};
        section.figures.push_back(run_chart_svg(individuals));
        section.figures.push_back(run_chart_svg(ranges));
        section.figures.push_back(run_chart_svg(windows));
    }
    // A line without hourly figures gets no yield chart at all, rather than an empty one with a
    // note.
    if (!summary.yield_by_hour.empty()) {
        YieldChart yield;
        yield.head = {"yield-by-hour", "Yield by hour", "no file with a time"};
        for (const HourYield& hour : summary.yield_by_hour) {
            yield.hours.push_back({hour.hour, hour.files, hour.ok});
        }
        section.figures.push_back(yield_chart_svg(yield));
    }
    return section;
}

Section duplicates_section(const LineSummary& summary) {
    std::vector<std::vector<std::string>> rows;
    for (const Duplicate& duplicate : summary.duplicates) {
        if (rows.size() == report_table_rows) break;
        // The smaller of the two counts keeps the iterator range below inside files, since a set
        // may have fewer files than report_names.
        const size_t shown = std::min(duplicate.files.size(), report_names);
        std::string names = join({duplicate.files.begin(),
                                  duplicate.files.begin() + static_cast<std::ptrdiff_t>(shown)},
                                 "\n");
        // The files column gives the full count, so this line only accounts for the names missing
        // from the cell. The test keeps the unsigned subtraction from wrapping.
        if (duplicate.files.size() > shown) {
            names += strprintf("\n... and %zu more", duplicate.files.size() - shown);
        }
        rows.push_back({duplicate.what, std::to_string(duplicate.files.size()), names});
    }
    const std::string intro = summary.duplicates.empty()
                                      ? "No two files share an image or a calibration block."
                                      : "Files whose images, or whose calibration blocks, are "
                                        "byte-identical: a copied calibration; each row names its "
                                        "first files." +
                                                cut_note(summary.duplicates.size());
    return {"duplicates", "Duplicates", intro,
            rows.empty()
                    ? std::vector<std::string>{}
                    : std::vector<std::string>{html_table({"identical", "files", "names"}, rows)}};
}

}  // namespace

// Puts the page together from figures already worked out in the summary; the line itself is needed
// only for raw values and file names. The summary must come from this same line, because its
// module indices are used to look into line.modules.
Page line_page(const Line& line, const LineSummary& summary, const SummaryOptions& options) {
    const Counts& counts = summary.counts;
    Page page;
    page.title = "Factory line: " +
                 strprintf(counts.files == 1 ? "%zu file" : "%zu files", counts.files);
    page.subtitle = "otptool report";
    if (summary.groups) page.subtitle += ", grouped by " + join(summary.groups->keys, " x ");
    // The third field of a tile is set only where there is something to act on: a verdict that
    // needs a look, or a count of failures or bad inputs above zero. The pass rate of no files has
    // no meaning and reads "n/a".
    page.tiles = {{"verdict", summary.verdict.needs_look ? "needs a look" : "clean",
                   summary.verdict.needs_look},
                  {"files", std::to_string(counts.files)},
                  {"ok", std::to_string(counts.ok)},
                  {"fail", std::to_string(counts.fail), counts.fail > 0},
                  {"bad input", std::to_string(counts.bad_input), counts.bad_input > 0},
                  {"pass rate", counts.files > 0 ? share_text(counts.ok, counts.files) : "n/a"}};
    // Built once and shared by the three sections that split by group, so a group has the same
    // series number in all their charts.
    const Grouping groups = grouping(line, summary);
    page.sections.push_back(verdict_section(summary));
    page.sections.push_back(counts_section(summary));
    page.sections.push_back(awb_section(line, summary, groups));
    page.sections.push_back(af_section(line, summary, groups));
    page.sections.push_back(lsc_section(line, summary, groups));
    page.sections.push_back(mesh_section(summary));
    page.sections.push_back(charts_section(line, summary));
    // groups_section dereferences summary.groups, so this test is its precondition and not just a
    // way to leave out an empty section.
    if (summary.groups) page.sections.push_back(groups_section(summary, options));
    page.sections.push_back(outliers_section(summary));
    page.sections.push_back(duplicates_section(summary));
    return page;
}

int report_command(const ReportOptions& options) {
    // The options arrive const, and preparing them changes them, so the command works on its own
    // copy. Everything after this must use the copy, including the thresholds that the page
    // quotes.
    SummaryOptions summary_options = options.summary;
    prepare_summary_options(summary_options);
    Line line;
    // The reference is passed as a pointer into the prepared copy, or nullptr when there is none,
    // so preparation has to come first. The code that reading returns is kept rather than acted
    // on: the report is still written, and the code goes into the exit status at the end.
    const int code = read_whole_line(
            options.inputs, summary_options.reference ? &*summary_options.reference : nullptr, line);
    const LineSummary summary = summarise_line(line, summary_options);
    const std::string html = page_html(line_page(line, summary, summary_options));
    // The page is written before the line that announces it is printed.
    write_file(options.output, std::vector<uint8_t>(html.begin(), html.end()), Content::text);
    const std::string message = strprintf(
            "%s: the report of %s (%zu ok, %zu fail, %zu bad input)\n",
            output_name(options.output).c_str(), count_text(summary.counts.files, "file").c_str(),
            summary.counts.ok, summary.counts.fail, summary.counts.bad_input);
    // With the page on standard output, the line about it goes to standard error.
    if (is_standard_output(options.output)) {
        std::fputs(message.c_str(), stderr);
    } else {
        print(message);
    }
    // The exit status joins the code from reading the inputs with what the summary found, so a
    // report that was written can still end in a non-zero status.
    return summary_exit_code(code, summary);
}

void add_report_command(CLI::App& parent) {
    const auto [app, options] = add_command(
            parent, "report",
            "One self-contained HTML page of a factory line of OTP images: counts and failure "
            "reasons, the AWB, AF and lens-shading distributions against their limits, control "
            "charts, heat maps of the line's meshes, groups, outliers and duplicates.",
            &report_command);
    app->footer(
            "The page has no script and loads nothing: it opens offline, mails as one file and "
            "prints. Every bar, point and cell names its files or count on hover.\n" +
            std::string(verdict_help) + "\n" + printable_name_help);
    add_line_inputs(*app, options->inputs);
    // The output has no default and must be named. Giving "-" sends the page to standard output,
    // in which case report_command moves its own message to standard error so the HTML stays
    // intact.
    app->add_option("-o,--output", options->output, "HTML file to write (\"-\": standard output)")
            ->required();
    add_summary_options(*app, options->summary, "; overlaid in the charts, compared in a table");
}

}  // namespace otptool
