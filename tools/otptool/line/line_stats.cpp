// SPDX-License-Identifier: Apache-2.0
#include "line/line_stats.h"

#include <algorithm>

#include "io/output.h"
#include "io/text.h"

namespace otptool {

namespace {

Json optional_number(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Names listed in text: the first few, and how many more.
std::string file_list(const std::vector<std::string>& files, size_t total) {
    constexpr size_t shown = 3;
    std::string text;
    for (size_t i = 0; i < files.size() && i < shown; ++i) text += (i == 0 ? "" : ", ") + files[i];
    if (total > shown) text += strprintf(" and %zu more", total - shown);
    return text;
}

}  // namespace

int read_whole_line(const LineInputs& inputs, Line& line) {
    LineVisitor visit;
    visit.module = [&line](const ModuleRecord& record, const ImageCheck* check) {
        add_module(line, record, check);
    };
    visit.same_file = [&line](size_t module, const std::string& name) {
        line.other_names.emplace_back(module, name);
    };
    return read_line(input_paths(inputs), false, visit);
}

Json summary_json(const LineSummary& summary) {
    Json out;
    out["counts"] = {{"files", summary.counts.files},
                     {"ok", summary.counts.ok},
                     {"fail", summary.counts.fail},
                     {"bad_input", summary.counts.bad_input}};
    out["pareto"] = Json::array();
    for (const ParetoEntry& entry : summary.pareto) {
        out["pareto"].push_back({{"reason", entry.reason},
                                 {"count", entry.count},
                                 {"share", json_float(entry.share)},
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
                       {"median", json_float(stats.median)},
                       {"p95", json_float(stats.p95)},
                       {"p99", json_float(stats.p99)},
                       {"max", json_float(stats.max)}};
        if (stats.limits) {
            column["limits"] = {json_float((*stats.limits)[0]), json_float((*stats.limits)[1])};
            column["cpk"] = stats.cpk ? Json(json_float(*stats.cpk)) : Json(nullptr);
        }
        out["columns"][stats.column] = column;
    }
    out["outliers"] = Json::array();
    for (const Outlier& outlier : summary.outliers) {
        out["outliers"].push_back({{"column", outlier.column},
                                   {"file", outlier.file},
                                   {"value", json_float(outlier.value)},
                                   {"z", json_float(outlier.z)}});
    }
    out["duplicates"] = Json::array();
    for (const Duplicate& duplicate : summary.duplicates) {
        out["duplicates"].push_back({{"what", duplicate.what}, {"files", duplicate.files}});
    }
    if (summary.groups.empty()) return out;
    out["groups"] = Json::array();
    for (const Group& group : summary.groups) {
        Json columns = Json::object();
        for (const GroupColumn& column : group.columns) {
            columns[column.column] = {{"n", column.n},
                                      {"mean", json_float(column.mean)},
                                      {"sd", json_float(column.sd)},
                                      {"p_mean", optional_number(column.p_mean)},
                                      {"p_sd", optional_number(column.p_sd)},
                                      {"flagged", column.flagged}};
        }
        out["groups"].push_back({{"group", group.group},
                                 {"n", group.n},
                                 {"pass_rate", json_float(group.pass_rate)},
                                 {"columns", columns}});
    }
    return out;
}

std::string summary_text(const LineSummary& summary) {
    const Counts& counts = summary.counts;
    std::string text = strprintf("%zu files: %zu ok, %zu fail, %zu bad input\n", counts.files,
                                 counts.ok, counts.fail, counts.bad_input);
    if (!summary.pareto.empty()) {
        text += "\nfailure reasons\n";
        for (const ParetoEntry& entry : summary.pareto) {
            text += strprintf("  %-24s %6zu %6.1f %%  %s\n", entry.reason.c_str(), entry.count,
                              100 * entry.share, file_list(entry.files, entry.count).c_str());
        }
    }
    if (!summary.columns.empty()) {
        text += strprintf("\n%-22s %6s %11s %10s %11s %11s %11s %11s %11s %11s %11s %7s\n",
                          "column", "n", "mean", "sd", "min", "p1", "p5", "median", "p95", "p99",
                          "max", "cpk");
        for (const ColumnStats& s : summary.columns) {
            const std::string cpk = s.cpk ? strprintf("%.2f", *s.cpk) : "";
            text += strprintf(
                    "%-22s %6zu %11.5g %10.4g %11.5g %11.5g %11.5g %11.5g %11.5g %11.5g "
                    "%11.5g %7s\n",
                    s.column.c_str(), s.n, s.mean, s.sd, s.min, s.p1, s.p5, s.median, s.p95, s.p99,
                    s.max, cpk.c_str());
        }
    }
    text += summary.outliers.empty() ? "\nno outliers\n"
                                     : strprintf("\n%zu outliers\n", summary.outliers.size());
    for (const Outlier& outlier : summary.outliers) {
        text += strprintf("  %-22s %12.6g  z %7.1f  %s\n", outlier.column.c_str(), outlier.value,
                          outlier.z, outlier.file.c_str());
    }
    text += summary.duplicates.empty() ? "\nno duplicates\n" : "\nduplicates\n";
    for (const Duplicate& duplicate : summary.duplicates) {
        std::string files;
        for (const std::string& file : duplicate.files) files += (files.empty() ? "" : ", ") + file;
        text += strprintf("  %s: %s\n", duplicate.what.c_str(), files.c_str());
    }
    for (const Group& group : summary.groups) {
        text += strprintf("\ngroup %s: %zu files, %.1f %% pass\n", group.group.c_str(), group.n,
                          100 * group.pass_rate);
        for (const GroupColumn& column : group.columns) {
            if (!column.flagged) continue;
            text += strprintf("  %-22s mean %11.5g sd %10.4g  p(mean) %.2g  p(sd) %.2g  DIFFERS\n",
                              column.column.c_str(), column.mean, column.sd,
                              column.p_mean.value_or(1.0), column.p_sd.value_or(1.0));
        }
    }
    if (summary.groups.size() > 1) {
        text += strprintf("\n(groups against \"%s\"; only the columns that differ are shown)\n",
                          summary.groups.front().group.c_str());
    }
    return text;
}

int stats_command(const StatsOptions& options) {
    Line line = empty_line();
    const int code = read_whole_line(options.inputs, line);
    const LineSummary summary = summarise_line(line, options.summary);
    print(options.json ? json_text(summary_json(summary)) : summary_text(summary));
    return code;
}

}  // namespace otptool
