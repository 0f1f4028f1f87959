// SPDX-License-Identifier: Apache-2.0
#include "line/line_stats.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "io/file_io.h"
#include "io/output.h"
#include "io/text.h"

namespace otptool {

namespace {

// The rows a list of the text shows before it counts the rest.
constexpr size_t text_rows = 20;
// The flagged points of a control chart the JSON lists, sampled over the whole run: past a
// thousand, listing each point would double the memory of a line, and the counts by window say
// where the rest are.
constexpr size_t json_chart_points = 1000;

Json optional_number(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json optional_float(const std::optional<double>& value) {
    return value ? Json(json_float(*value)) : Json(nullptr);
}

// Names listed in text: the first few, and how many more.
std::string file_list(const std::vector<std::string>& files, size_t total) {
    constexpr size_t shown = 3;
    std::string text;
    for (size_t i = 0; i < files.size() && i < shown; ++i) text += (i == 0 ? "" : ", ") + files[i];
    if (total > shown) text += strprintf(" and %zu more", total - shown);
    return text;
}

// The line that stands for the rows a cut list leaves out.
std::string more_rows(size_t total, size_t shown, const char* what) {
    return total > shown ? "  ... and " + count_text(total - shown, std::string("more ") + what) +
                                   " (--full lists them all)\n"
                         : "";
}

Json capability_json(const Capability& c) {
    return {{"n", c.n},
            {"mean", json_float(c.mean)},
            {"sd", json_float(c.sd)},
            {"sigma_within", json_float(c.sigma_within)},
            {"ppk", optional_float(c.ppk)},
            {"cpk", optional_float(c.cpk)},
            {"ppm", optional_number(c.ppm)},
            {"ppm_within", optional_number(c.ppm_within)},
            {"observed_n", c.observed_n},
            {"observed_outside", c.observed_outside},
            {"ppm_observed", c.ppm_observed},
            {"limits_from", c.spec ? "spec" : "rule"}};
}

std::string ppm_text(const std::optional<double>& ppm) {
    return ppm ? expected_ppm_text(*ppm) : "-";
}

std::string index_text(const std::optional<double>& value) {
    return value ? strprintf("%.2f", *value) : std::string("-");
}

// A capability row of the text: n, Ppk and Cpk with their expected PPM, and the observed.
std::string capability_row(const std::string& name, const Capability& c, int width = 20) {
    return strprintf(
            "  %-*s n %6zu  Ppk %6s %9s ppm  Cpk %6s %9s ppm  observed %6zu of %6zu "
            "(%s ppm)%s\n",
            width, name.c_str(), c.n, index_text(c.ppk).c_str(), ppm_text(c.ppm).c_str(),
            index_text(c.cpk).c_str(), ppm_text(c.ppm_within).c_str(), c.observed_outside,
            c.observed_n, observed_ppm_text(c.ppm_observed).c_str(), c.spec ? "  (--spec)" : "");
}

Json finding_json(const Finding& finding) {
    return {{"kind", finding_kind_name(finding.kind)},
            {"column", finding.column},
            {"copies", finding.copies},
            {"scope", finding.scope},
            {"modules", finding.modules},
            {"of", finding.of},
            {"detail", finding.detail},
            {"files", finding.files}};
}

std::string hour_text(int64_t hour) {
    const auto time = static_cast<time_t>(hour);
    tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:00Z", &utc);
    return text;
}

Json chart_json(const Line& line, const ControlChart& chart) {
    Json points = Json::array();
    for (const size_t i : sample_flagged(chart, json_chart_points)) {
        const ChartPoint& point = chart.flagged[i];
        points.push_back({{"position", point.position},
                          {"file", line.modules[point.module].file},
                          {"value", json_float(point.value)},
                          {"rules", run_rule_names(point.rules)}});
    }
    Json windows = Json::array();
    for (const ChartWindow& window : chart.windows) {
        windows.push_back({{"first", window.first},
                           {"end", window.end},
                           {"flagged", window.flagged},
                           {"share", json_float(static_cast<double>(window.flagged) /
                                                static_cast<double>(window.end - window.first))}});
    }
    Json counts = Json::object();
    for (size_t r = 0; r < run_rule_count; ++r) counts[run_rule_name(r)] = chart.rule_counts[r];
    Json out = {{"column", chart.column},
                {"n", chart.n},
                {"centre", json_float(chart.centre)},
                {"mr_bar", json_float(chart.mr_bar)},
                {"sigma", json_float(chart.sigma)},
                {"lcl", json_float(chart.lcl)},
                {"ucl", json_float(chart.ucl)},
                {"mr_ucl", json_float(chart.mr_ucl)},
                {"rule_limits", nullptr},
                {"rule_counts", counts},
                {"flagged_count", chart.flagged.size()},
                {"flagged_share",
                 chart.n > 0 ? Json(json_float(static_cast<double>(chart.flagged.size()) /
                                               static_cast<double>(chart.n)))
                             : Json(nullptr)},
                {"chance_share", json_float(chance_shares().any)},
                {"windows", windows},
                {"flagged", points}};
    if (chart.rule_limits) {
        out["rule_limits"] = {json_float((*chart.rule_limits)[0]),
                              json_float((*chart.rule_limits)[1])};
    }
    return out;
}

}  // namespace

std::string observed_ppm_text(double ppm) {
    return ppm >= 1000 ? strprintf("%.0f", ppm) : strprintf("%.3g", ppm);
}

std::string expected_ppm_text(double ppm) {
    return ppm < 1e-3 ? "< 0.001" : observed_ppm_text(ppm);
}

int read_whole_line(const LineInputs& inputs, const ReferenceLimits* limits, Line& line) {
    line = empty_line();
    LineVisitor visit;
    visit.module = [&line](const ModuleRecord& record, const ImageCheck* check) {
        add_module(line, record, check);
    };
    visit.same_file = [&line](size_t module, const std::string& name) {
        line.other_names.emplace_back(module, name);
    };
    LineReadOptions options;
    options.names = inputs.names;
    options.limits = limits;
    LineRead read = read_line(input_paths(inputs), options, visit);
    line.cells = std::move(read.cells);
    line.left_out = read.left_out;
    line.left_out_files = std::move(read.left_out_files);
    return line_exit_code(read);
}

std::string share_text(size_t count, size_t total) {
    if (total == 0 || count == 0) return "0 %";
    if (count == total) return "100 %";
    const double percent = 100.0 * static_cast<double>(count) / static_cast<double>(total);
    // Two significant digits below 1 %, counted after the rounding (0.000999 % is 0.0010 %), and
    // never fewer than one decimal.
    const double rounded = std::strtod(strprintf("%.1e", percent).c_str(), nullptr);
    const int first = rounded < 1 ? 1 - static_cast<int>(std::floor(std::log10(rounded))) : 1;
    for (int decimals = first;; ++decimals) {
        const std::string text = strprintf("%.*f", decimals, percent);
        if (std::strtod(text.c_str(), nullptr) < 100) return text + " %";
    }
}

namespace {

Json duplicate_json(const Duplicate& duplicate) {
    Json files = Json::array();
    for (const std::string_view file : duplicate.files) files.push_back(std::string(file));
    return {{"what", duplicate.what}, {"files", files}};
}

// The summary's JSON, its duplicates left empty when not wanted.
Json summary_json(const Line& line, const LineSummary& summary, bool duplicates) {
    Json out;
    out["verdict"] = {{"needs_look", summary.verdict.needs_look},
                      {"actions", summary.verdict.actions}};
    out["counts"] = {{"files", summary.counts.files}, {"ok", summary.counts.ok},
                     {"fail", summary.counts.fail},   {"bad_input", summary.counts.bad_input},
                     {"left_out", summary.left_out},  {"left_out_files", summary.left_out_files}};
    out["against_reference"] = summary.against_reference;
    out["findings"] = Json::array();
    for (const Finding& finding : summary.findings)
        out["findings"].push_back(finding_json(finding));
    out["pareto"] = Json::array();
    for (const ParetoEntry& entry : summary.pareto) {
        out["pareto"].push_back({{"reason", entry.reason},
                                 {"count", entry.count},
                                 {"share", entry.share},
                                 {"files", entry.files}});
    }
    out["columns"] = Json::object();
    for (const ColumnStats& stats : summary.columns) {
        Json column = {{"n", stats.n},
                       {"mean", json_float(stats.mean)},
                       {"sd", json_float(stats.sd)},
                       {"min", json_float(stats.min)},
                       {"p1", json_float(stats.p1)},
                       {"p5", json_float(stats.p5)},
                       {"q1", json_float(stats.q1)},
                       {"median", json_float(stats.median)},
                       {"q3", json_float(stats.q3)},
                       {"p95", json_float(stats.p95)},
                       {"p99", json_float(stats.p99)},
                       {"max", json_float(stats.max)},
                       {"step", json_float(stats.step)}};
        if (stats.limits) {
            column["limits"] = {json_float((*stats.limits)[0]), json_float((*stats.limits)[1])};
            column["capability"] = capability_json(*stats.capability);
        }
        out["columns"][stats.column] = column;
    }
    const Outliers& outliers = summary.outliers;
    Json modules = Json::array();
    for (const OutlyingModule& module : outliers.modules) {
        Json values = Json::array();
        for (const OutlyingValue& value : module.values) {
            values.push_back({{"column", value.column},
                              {"value", json_float(value.value)},
                              {"z", json_float(value.z)}});
        }
        modules.push_back({{"file", module.file}, {"values", values}});
    }
    out["outliers"] = {{"z", outliers.z},
                       {"columns", outliers.columns},
                       {"values_tested", outliers.values_tested},
                       {"expected_by_chance", json_float(outliers.expected_by_chance)},
                       {"modules_by_chance", json_float(outliers.modules_by_chance)},
                       {"against_reference", outliers.against_reference},
                       {"modules", modules}};
    out["duplicates"] = Json::array();
    for (size_t i = 0; duplicates && i < summary.duplicates.size(); ++i) {
        out["duplicates"].push_back(duplicate_json(summary.duplicates[i]));
    }
    out["order"] = summary.order == LineOrder::mtime ? "mtime" : "file";
    out["charts"] = Json::array();
    for (const ControlChart& chart : summary.charts)
        out["charts"].push_back(chart_json(line, chart));
    out["chart_alarms"] = Json::array();
    for (const ChartAlarm& alarm : summary.chart_alarms) {
        out["chart_alarms"].push_back({{"column", alarm.column},
                                       {"beyond_3_sigma", alarm.beyond},
                                       {"expected", json_float(alarm.expected)},
                                       {"p", alarm.p}});
    }
    if (summary.order == LineOrder::mtime) {
        out["yield_by_hour"] = Json::array();
        for (const HourYield& hour : summary.yield_by_hour) {
            out["yield_by_hour"].push_back({{"hour", hour_text(hour.hour)},
                                            {"files", hour.files},
                                            {"ok", hour.ok},
                                            {"yield", json_float(static_cast<double>(hour.ok) /
                                                                 static_cast<double>(hour.files))}});
        }
    }
    if (!summary.groups) return out;
    const Groups& groups = *summary.groups;
    Json list = Json::array();
    for (const Group& group : groups.groups) {
        Json columns = Json::object();
        for (const GroupColumn& column : group.columns) {
            Json entry = {
                    {"n", column.n},
                    {"mean", json_float(column.mean)},
                    {"sd", json_float(column.sd)},
                    {"baseline_mean", optional_float(column.baseline_mean)},
                    {"baseline_sd", optional_float(column.baseline_sd)},
                    {"difference", optional_float(column.difference)},
                    {"effect", optional_float(column.effect)},
                    {"sd_ratio", optional_float(column.sd_ratio)},
                    {"p_mean", optional_number(column.p_mean)},
                    {"p_sd", optional_number(column.p_sd)},
                    {"p_mean_adjusted", optional_number(column.p_mean_adjusted)},
                    {"p_sd_adjusted", optional_number(column.p_sd_adjusted)},
                    {"mean_flagged", column.mean_flagged},
                    {"spread_flagged", column.spread_flagged},
                    {"flagged", column.mean_flagged || column.spread_flagged},
                    {"mean_significant", column.mean_significant},
                    {"spread_significant", column.spread_significant},
                    {"copies", column.copies},
                    {"copy_of", column.copy_of.empty() ? Json(nullptr) : Json(column.copy_of)}};
            if (column.capability) entry["capability"] = capability_json(*column.capability);
            columns[column.column] = entry;
        }
        list.push_back({{"group", group.group},
                        {"n", group.n},
                        {"ok", group.ok},
                        {"pass_rate", static_cast<double>(group.ok) / static_cast<double>(group.n)},
                        {"columns", columns}});
    }
    out["grouping"] = {
            {"keys", groups.keys}, {"baseline", groups.baseline}, {"tests", groups.tests}};
    out["groups"] = list;
    return out;
}

}  // namespace

Json summary_json(const Line& line, const LineSummary& summary) {
    return summary_json(line, summary, true);
}

void print_summary_json(const Line& line, const LineSummary& summary) {
    const std::string text = json_text(summary_json(line, summary, false));
    // The top level's key, at its indentation: nested keys are indented further.
    const std::string empty = "\n  \"duplicates\": [],\n";
    const size_t at = text.find(empty);
    if (summary.duplicates.empty() || at == std::string::npos) {
        print(text);
        return;
    }
    print(text.substr(0, at) + "\n  \"duplicates\": [");
    for (size_t i = 0; i < summary.duplicates.size(); ++i) {
        std::string item = json_text(duplicate_json(summary.duplicates[i]));
        item.pop_back();
        std::string indented = i == 0 ? "\n    " : ",\n    ";
        for (const char c : item) {
            indented += c;
            if (c == '\n') indented += "    ";
        }
        print(indented);
    }
    print("\n  ],\n" + text.substr(at + empty.size()));
}

std::string summary_text(const LineSummary& summary, bool full) {
    const Counts& counts = summary.counts;
    std::string text = strprintf("%s: %zu ok, %zu fail, %zu bad input (%s pass)\n",
                                 count_text(counts.files, "file").c_str(), counts.ok, counts.fail,
                                 counts.bad_input, share_text(counts.ok, counts.files).c_str());
    if (summary.left_out > 0) {
        text += strprintf("%s in the folders left out: no name of --name\n",
                          count_text(summary.left_out, "other file").c_str());
    }
    const size_t rows = full ? SIZE_MAX : text_rows;
    const Verdict& verdict = summary.verdict;
    text += verdict.needs_look ? "\nto act on (needs a look)\n"
                               : "\nnothing to act on: a clean line\n";
    for (size_t i = 0; i < verdict.actions.size() && i < rows; ++i) {
        text += strprintf("  %zu. %s\n", i + 1, verdict.actions[i].c_str());
    }
    text += more_rows(verdict.actions.size(), rows, "action");
    if (!summary.findings.empty()) {
        text += "\nfindings that would pass silently\n";
        for (size_t i = 0; i < summary.findings.size() && i < rows; ++i) {
            const Finding& f = summary.findings[i];
            const std::string copies = f.copies.empty() ? "" : " (and " + join(f.copies, ", ") + ")";
            text += strprintf("  %-15s %s%s, %s: %s", finding_kind_name(f.kind), f.column.c_str(),
                              copies.c_str(), f.scope.c_str(), f.detail.c_str());
            text += f.files.empty() ? "\n" : "; " + file_list(f.files, f.modules) + "\n";
        }
        text += more_rows(summary.findings.size(), rows, "finding");
    }
    if (!summary.pareto.empty()) {
        text += "\nfailure reasons\n";
        for (const ParetoEntry& entry : summary.pareto) {
            text += strprintf("  %-24s %6zu %9s  %s\n", entry.reason.c_str(), entry.count,
                              share_text(entry.count, counts.files).c_str(),
                              file_list(entry.files, entry.count).c_str());
        }
    }
    if (!summary.columns.empty()) {
        text += strprintf("\n%-22s %6s %11s %10s %11s %11s %11s %11s %11s %11s %11s\n", "column",
                          "n", "mean", "sd", "min", "p1", "q1", "median", "q3", "p99", "max");
        for (const ColumnStats& s : summary.columns) {
            text += strprintf(
                    "%-22s %6zu %11.5g %10.4g %11.5g %11.5g %11.5g %11.5g %11.5g %11.5g %11.5g\n",
                    s.column.c_str(), s.n, s.mean, s.sd, s.min, s.p1, s.q1, s.median, s.q3, s.p99,
                    s.max);
        }
        text += "\ncapability over the passing modules (Ppk: overall sd; Cpk: within spread; "
                "ppm expected of a normal curve; observed: the modules with a value outside)\n";
        for (const ColumnStats& s : summary.columns) {
            if (s.capability) text += capability_row(s.column, *s.capability);
        }
    }
    const Outliers& outliers = summary.outliers;
    text += strprintf(
            "\n%s (|z| > %g in one of %zu columns%s; a normal line of this size has %.2g "
            "by chance)\n",
            count_text(outliers.modules.size(), "outlying module").c_str(), outliers.z,
            outliers.columns.size(),
            outliers.against_reference ? ", against the reference limits" : "",
            outliers.modules_by_chance);
    for (size_t i = 0; i < outliers.modules.size() && i < rows; ++i) {
        const OutlyingModule& module = outliers.modules[i];
        std::vector<std::string> values;
        for (const OutlyingValue& value : module.values) {
            values.push_back(
                    strprintf("%s %.6g (z %.1f)", value.column.c_str(), value.value, value.z));
        }
        text += "  " + module.file + ": " + join(values, ", ") + "\n";
    }
    text += more_rows(outliers.modules.size(), rows, "module");
    text += summary.duplicates.empty() ? "\nno duplicates\n" : "\nduplicates\n";
    for (size_t i = 0; i < summary.duplicates.size() && i < rows; ++i) {
        const Duplicate& duplicate = summary.duplicates[i];
        const std::vector<std::string> names(duplicate.files.begin(), duplicate.files.end());
        const std::string files = full ? join(names, ", ") : file_list(names, names.size());
        text += strprintf("  %s: %s\n", duplicate.what.c_str(), files.c_str());
    }
    text += more_rows(summary.duplicates.size(), rows, "duplicate");
    for (const ControlChart& chart : summary.charts) {
        std::vector<std::string> broken;
        for (size_t r = 0; r < run_rule_count; ++r) {
            if (chart.rule_counts[r] > 0) {
                broken.push_back(strprintf("%zu %s", chart.rule_counts[r], run_rule_name(r)));
            }
        }
        text += strprintf(
                "\ncontrol chart of %s over the %s order: %zu points, centre %.5g, "
                "limits %.5g to %.5g%s; %s\n",
                chart.column.c_str(),
                summary.order == LineOrder::mtime ? "modification-time" : "file", chart.n,
                chart.centre, chart.lcl, chart.ucl, summary.against_reference ? " (reference)" : "",
                broken.empty() ? "no run rule broken" : join(broken, ", ").c_str());
        if (chart.n == 0) continue;
        std::vector<std::string> shares;
        for (const ChartWindow& window : chart.windows) {
            const auto points = static_cast<double>(window.end - window.first);
            shares.push_back(
                    strprintf("%.1f", 100.0 * static_cast<double>(window.flagged) / points));
        }
        const size_t flagged = chart.flagged.size();
        text += strprintf(
                "  %zu %s flagged (%s; a stable line flags about %.1f %% by chance); by window of "
                "about %zu points along the run: %s %%\n",
                flagged, flagged == 1 ? "point" : "points", share_text(flagged, chart.n).c_str(),
                100 * chance_shares().any, chart.windows.front().end, join(shares, " ").c_str());
        for (const ChartAlarm& alarm : summary.chart_alarms) {
            if (alarm.column != chart.column) continue;
            text += strprintf("  ALARM: %zu points beyond 3 sigma, %.3g by chance (%s)\n",
                              alarm.beyond, alarm.expected, p_value_text(alarm.p).c_str());
        }
    }
    if (!summary.yield_by_hour.empty()) {
        text += "\nyield by hour (UTC)\n";
        const auto& hours = summary.yield_by_hour;
        for (size_t i = 0; i < hours.size() && i < rows; ++i) {
            text += strprintf("  %s %12s %9s pass\n", hour_text(hours[i].hour).c_str(),
                              count_text(hours[i].files, "file").c_str(),
                              share_text(hours[i].ok, hours[i].files).c_str());
        }
        text += more_rows(hours.size(), rows, "hour");
    }
    if (!summary.groups) return text;
    const Groups& groups = *summary.groups;
    text += strprintf(
            "\ngroups by %s against \"%s\" (%zu tests, Holm-corrected); only the "
            "columns that differ are shown\n",
            join(groups.keys, " x ").c_str(), groups.baseline.c_str(), groups.tests);
    for (size_t g = 0; g < groups.groups.size() && g < rows; ++g) {
        const Group& group = groups.groups[g];
        text += strprintf("group %s: %s, %s pass\n", group.group.c_str(),
                          count_text(group.n, "file").c_str(),
                          share_text(group.ok, group.n).c_str());
        for (const GroupColumn& column : group.columns) {
            if (!column.copy_of.empty()) continue;
            const std::string name =
                    column.column +
                    (column.copies.empty() ? "" : " (and " + join(column.copies, ", ") + ")");
            if (column.mean_flagged || column.mean_significant) {
                text += strprintf(
                        "  %-22s mean %.5g against %.5g: %+.4g, d %+.2f, %s  %s\n", name.c_str(),
                        column.mean, *column.baseline_mean, *column.difference, *column.effect,
                        p_value_text(*column.p_mean_adjusted).c_str(),
                        column.mean_flagged ? "MEAN DIFFERS" : "significant, below --min-effect");
            }
            if (column.spread_flagged || column.spread_significant) {
                text += strprintf("  %-22s sd %.4g against %.4g: ratio %.2f, %s  %s\n",
                                  name.c_str(), column.sd, *column.baseline_sd, *column.sd_ratio,
                                  p_value_text(*column.p_sd_adjusted).c_str(),
                                  column.spread_flagged ? "SPREAD DIFFERS"
                                                        : "significant, below --min-sd-ratio");
            }
        }
    }
    text += more_rows(groups.groups.size(), rows, "group");
    text += "\ncapability by group (within each group: the moving range)\n";
    size_t capability_rows = 0;
    int width = 20;
    for (const Group& group : groups.groups) {
        for (const GroupColumn& column : group.columns) {
            if (column.capability) {
                width = std::max(width,
                                 static_cast<int>(group.group.size() + 1 + column.column.size()));
            }
        }
    }
    for (const Group& group : groups.groups) {
        for (const GroupColumn& column : group.columns) {
            if (!column.capability) continue;
            if (capability_rows++ < rows)
                text += capability_row(group.group + " " + column.column, *column.capability, width);
        }
    }
    text += more_rows(capability_rows, rows, "row");
    return text;
}

int stats_command(const StatsOptions& options) {
    SummaryOptions summary_options = options.summary;
    prepare_summary_options(summary_options);
    Line line;
    const ReferenceLimits* limits =
            summary_options.reference ? &*summary_options.reference : nullptr;
    const int code = read_whole_line(options.inputs, limits, line);
    const LineSummary summary = summarise_line(line, summary_options);
    if (options.json) {
        print_summary_json(line, summary);
    } else {
        print(summary_text(summary, options.full));
    }
    if (!options.save_limits.empty()) {
        save_reference_limits(options.save_limits, reference_limits_of(line, summary));
        say_written(options.save_limits,
                    output_name(options.save_limits) + ": the reference limits of " +
                            count_text(summary.counts.ok, "passing module") + "\n");
    }
    return summary_exit_code(code, summary);
}

}  // namespace otptool
