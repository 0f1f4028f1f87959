// SPDX-License-Identifier: Apache-2.0
#include "report/line_report.h"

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
#include "model/image_check.h"
#include "report/charts.h"
#include "report/svg.h"

namespace otptool {

namespace {

std::string percent(double fraction) {
    return number_text(100 * fraction, 3) + " %";
}

std::string modules(size_t n) {
    return strprintf(n == 1 ? "%zu module" : "%zu modules", n);
}

std::string joined(const std::vector<std::string>& names, const char* separator) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : separator) + name;
    return out;
}

const ColumnStats* stats_of(const LineSummary& summary, const std::string& column) {
    for (const ColumnStats& stats : summary.columns) {
        if (stats.column == column) return &stats;
    }
    return nullptr;
}

// The modules' series: one a group in the summary's order, or the whole line.
struct Grouping {
    std::vector<std::string> names;
    std::vector<size_t> of_module;
};

Grouping grouping(const Line& line, const LineSummary& summary, const SummaryOptions& options) {
    Grouping out;
    out.of_module.assign(line.modules.size(), 0);
    if (!options.group_by || summary.groups.empty()) {
        out.names = {"all modules"};
        return out;
    }
    std::map<std::string, size_t> index;
    for (const Group& group : summary.groups) {
        index.emplace(group.group, out.names.size());
        out.names.push_back(group.group);
    }
    for (size_t module = 0; module < line.modules.size(); ++module) {
        out.of_module[module] = index.at(group_key(line, line.modules[module], *options.group_by));
    }
    return out;
}

// A numeric column's values by series, scaled (100 for a percentage).
std::vector<Series> column_series(const Line& line, const Grouping& groups, const Column& column,
                                  double scale) {
    std::vector<Series> out;
    for (const std::string& name : groups.names) out.push_back({name, {}});
    const auto& values = line.values[column.number];
    for (size_t module = 0; module < values.size(); ++module) {
        if (std::isnan(values[module])) continue;
        out[groups.of_module[module]].values.push_back(scale * values[module]);
    }
    return out;
}

std::vector<Limit> limits_of(const Column& column, double scale, const std::string& unit) {
    std::vector<Limit> out;
    if (column.limits) {
        for (const double limit : *column.limits) {
            out.push_back({scale * limit, "limit " + number_text(scale * limit, 6) + unit});
        }
    }
    return out;
}

std::string capability(const LineSummary& summary, const std::string& column) {
    const ColumnStats* stats = stats_of(summary, column);
    if (stats == nullptr) return column + ": no values";
    if (!stats->cpk) return column + ": no Cpk (no spread) over " + modules(stats->n);
    return column + ": Cpk " + number_text(*stats->cpk, 3) + " over " + modules(stats->n);
}

Section counts_section(const LineSummary& summary) {
    BarChart pareto;
    pareto.head = {"pareto", "Failure reasons", "no failures: every module passes"};
    pareto.value_label = "modules";
    for (const ParetoEntry& entry : summary.pareto) {
        std::string tooltip = entry.reason + ": " + modules(entry.count) + " (" +
                              percent(entry.share) + " of the files): " + joined(entry.files, ", ");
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
        chart.series = column_series(line, groups, deviation, 100);
        chart.limits = limits_of(deviation, 100, " %");
        section.figures.push_back(histogram_svg(chart));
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
    for (const AfPoint& point : summary.af_points) {
        scatter.points.push_back({static_cast<double>(point.infinity),
                                  static_cast<double>(point.macro), groups.of_module[point.module],
                                  line.modules[point.module].file});
    }
    const Column& distance_column = column(ColumnId::af_distance);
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
    distance.axis_includes_limits = false;
    return {"af",
            "Autofocus",
            capability(summary, distance_column.name) + ".",
            {scatter_svg(scatter), histogram_svg(distance)}};
}

Section lsc_section(const LineSummary& summary) {
    BoxChart chart;
    chart.head = {"lsc-corner-ratio", "Lens shading: corner_ratio per plane",
                  "no module with a valid lens-shading block"};
    chart.y_label = "mean of the corners / centre";
    for (const otp_lsc_plane& plane : otp_lsc_planes) {
        const std::string& column = mesh_column(plane.field, MeshPart::corner_ratio).name;
        BoxSummary box;
        box.label = column;
        if (const ColumnStats* stats = stats_of(summary, column)) {
            box = {column, stats->n, stats->min, stats->p5, stats->median, stats->p95, stats->max};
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
    return rows > report_table_rows
                   ? strprintf(" The first %zu of %zu; otptool stats --json lists them all.",
                               report_table_rows, rows)
                   : "";
}

Section groups_section(const LineSummary& summary, const SummaryOptions& options) {
    std::vector<std::vector<std::string>> rows;
    for (const Group& group : summary.groups) {
        std::vector<std::string> flagged;
        for (const GroupColumn& column : group.columns) {
            if (!column.flagged) continue;
            std::string text = column.column + " (mean " + number_text(column.mean);
            if (column.p_mean) text += ", p " + number_text(*column.p_mean, 2);
            if (column.p_sd) text += ", spread p " + number_text(*column.p_sd, 2);
            flagged.push_back(text + ")");
        }
        rows.push_back({group.group, std::to_string(group.n), percent(group.pass_rate),
                        flagged.empty() ? "none" : joined(flagged, "; ")});
    }
    return {"groups",
            "Groups",
            "Each group against the first: Welch's t-test of the mean and the F-test of the "
            "spread, flagged below p " +
                    number_text(options.alpha) + ".",
            {html_table({"group", "modules", "pass rate", "flagged columns"}, rows)}};
}

Section outliers_section(const LineSummary& summary, const SummaryOptions& options) {
    std::vector<std::vector<std::string>> rows;
    for (const Outlier& outlier : summary.outliers) {
        if (rows.size() == report_table_rows) break;
        rows.push_back({outlier.column, outlier.file, number_text(outlier.value, 6),
                        number_text(outlier.z, 3)});
    }
    const std::string intro =
            summary.outliers.empty()
                    ? "No value beyond the robust z of " + number_text(options.outlier_z) + "."
                    : "Values whose robust z, 0.6745 (x − median) / MAD, is beyond " +
                              number_text(options.outlier_z) + "." +
                              cut_note(summary.outliers.size());
    return {"outliers", "Outliers", intro,
            rows.empty() ? std::vector<std::string>{}
                         : std::vector<std::string>{
                                   html_table({"column", "file", "value", "robust z"}, rows)}};
}

Section duplicates_section(const LineSummary& summary) {
    std::vector<std::vector<std::string>> rows;
    for (const Duplicate& duplicate : summary.duplicates) {
        if (rows.size() == report_table_rows) break;
        rows.push_back({duplicate.what, std::to_string(duplicate.files.size()),
                        joined(duplicate.files, "\n")});
    }
    const std::string intro = summary.duplicates.empty()
                                      ? "No two files share an image or a calibration block."
                                      : "Files whose images, or whose calibration blocks, are "
                                        "byte-identical: a copied calibration." +
                                                cut_note(summary.duplicates.size());
    return {"duplicates", "Duplicates", intro,
            rows.empty()
                    ? std::vector<std::string>{}
                    : std::vector<std::string>{html_table({"identical", "files", "names"}, rows)}};
}

}  // namespace

Page line_page(const Line& line, const LineSummary& summary, const SummaryOptions& options) {
    const Counts& counts = summary.counts;
    Page page;
    page.title = "Factory line: " +
                 strprintf(counts.files == 1 ? "%zu file" : "%zu files", counts.files);
    page.subtitle = "otptool report";
    if (options.group_by) {
        page.subtitle += *options.group_by == GroupBy::date ? ", grouped by date of manufacture"
                                                            : ", grouped by folder";
    }
    const double pass_rate =
            counts.files > 0 ? static_cast<double>(counts.ok) / static_cast<double>(counts.files)
                             : 0;
    page.tiles = {{"files", std::to_string(counts.files)},
                  {"ok", std::to_string(counts.ok)},
                  {"fail", std::to_string(counts.fail), counts.fail > 0},
                  {"bad input", std::to_string(counts.bad_input), counts.bad_input > 0},
                  {"pass rate", counts.files > 0 ? percent(pass_rate) : "n/a"}};
    const Grouping groups = grouping(line, summary, options);
    page.sections.push_back(counts_section(summary));
    page.sections.push_back(awb_section(line, summary, groups));
    page.sections.push_back(af_section(line, summary, groups));
    page.sections.push_back(lsc_section(summary));
    page.sections.push_back(mesh_section(summary));
    if (options.group_by) page.sections.push_back(groups_section(summary, options));
    page.sections.push_back(outliers_section(summary, options));
    page.sections.push_back(duplicates_section(summary));
    return page;
}

int report_command(const ReportOptions& options) {
    Line line = empty_line();
    const int code = read_whole_line(options.inputs, line);
    const LineSummary summary = summarise_line(line, options.summary);
    const std::string html = page_html(line_page(line, summary, options.summary));
    write_file(options.output, std::vector<uint8_t>(html.begin(), html.end()), Content::text);
    const std::string message =
            strprintf("%s: the report of %zu files (%zu ok, %zu fail, %zu bad input)\n",
                      output_name(options.output).c_str(), summary.counts.files, summary.counts.ok,
                      summary.counts.fail, summary.counts.bad_input);
    // With the page on standard output, the line about it goes to standard error.
    if (is_standard_output(options.output)) {
        std::fputs(message.c_str(), stderr);
    } else {
        print(message);
    }
    return code;
}

void add_report_command(CLI::App& parent) {
    const auto [app, options] = add_command(
            parent, "report",
            "One self-contained HTML page of a factory line of OTP images: counts and failure "
            "reasons, the AWB, AF and lens-shading distributions against their limits, heat maps "
            "of the line's meshes, groups, outliers and duplicates.",
            &report_command);
    app->footer(
            "The page has no script and loads nothing: it opens offline, mails as one file and "
            "prints. Every bar, point and cell names its files or count on hover.\n" +
            std::string(printable_name_help));
    add_line_inputs(*app, options->inputs);
    app->add_option("-o,--output", options->output, "HTML file to write (\"-\": standard output)")
            ->required();
    add_summary_options(*app, options->summary,
                        "date (of manufacture) or folder (the file's parent): overlaid in the "
                        "charts, compared in a table");
}

}  // namespace otptool
