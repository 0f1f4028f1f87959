// SPDX-License-Identifier: Apache-2.0
#include "line/line_stats.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <tuple>

#include "io/facts.h"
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

// An absent value becomes JSON null, so its key stays in the output and a reader can tell "not
// computed" from zero. PPM figures and p-values come this way, exactly as they were computed.
Json optional_number(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// As optional_number, with null for an absent value, but a present one goes through json_float
// first. The indices, means, spreads and effects take this path.
Json optional_float(const std::optional<double>& value) {
    return value ? Json(json_float(*value)) : Json(nullptr);
}

// Names listed in text: the first few, and how many more.
std::string file_list(const std::vector<std::string>& files, size_t total) {
    // At most three names are written, and the rest are counted from total rather than from
    // files.size(), since files may itself be only a sample. With total 12 the text is "a, b, c
    // and 9 more". The count is right only if files holds at least the smaller of total and three
    // names.
    constexpr size_t shown = 3;
    std::string text;
    for (size_t i = 0; i < files.size() && i < shown; ++i) text += (i == 0 ? "" : ", ") + files[i];
    if (total > shown) text += strprintf(" and %zu more", total - shown);
    return text;
}

// The line that stands for the rows a cut list leaves out.
std::string more_rows(size_t total, size_t shown, const char* what) {
    // The comparison also guards the unsigned subtraction: with no more rows than are shown the
    // result is an empty string. With 25 rows of which 20 are shown, the line counts the 5 left.
    // The noun in what is given in the singular.
    return total > shown ? "  ... and " + count_text(total - shown, std::string("more ") + what) +
                                   " (--full lists them all)\n"
                         : "";
}

// A dash stands for a PPM that could not be computed; a present one goes through
// expected_ppm_text, so a tiny expectation reads as a bound and not as zero.
std::string ppm_text(const std::optional<double>& ppm) {
    return ppm ? expected_ppm_text(*ppm) : "-";
}

// Two decimals for a capability index, or a dash when there is none. The dash keeps the cell
// filled, so the row's later columns stay in place once the caller has padded it.
std::string index_text(const std::optional<double>& value) {
    return value ? strprintf("%.2f", *value) : std::string("-");
}

// A capability's facts under key: n, Ppk and Cpk with their expected PPM, and the observed; its
// mean and spreads only in JSON. shown is Shown::json_only for a row the text cuts.
void add_capability(Report& report, const std::string& key, const Capability& c, Shown shown) {
    // The padding is part of each fact's text because the row built by capability_line only puts
    // keys between fixed words. Changing a width here moves that column in the capability rows of
    // both the columns and the groups.
    report.add(key + "/n", c.n, strprintf("%6zu", c.n), shown);
    report.add(key + "/mean", json_float(c.mean), "", Shown::json_only);
    report.add(key + "/sd", json_float(c.sd), "", Shown::json_only);
    report.add(key + "/sigma_within", json_float(c.sigma_within), "", Shown::json_only);
    report.add(key + "/ppk", optional_float(c.ppk), strprintf("%6s", index_text(c.ppk).c_str()),
               shown);
    report.add(key + "/cpk", optional_float(c.cpk), strprintf("%6s", index_text(c.cpk).c_str()),
               shown);
    report.add(key + "/ppm", optional_number(c.ppm), strprintf("%9s", ppm_text(c.ppm).c_str()),
               shown);
    report.add(key + "/ppm_within", optional_number(c.ppm_within),
               strprintf("%9s", ppm_text(c.ppm_within).c_str()), shown);
    report.add(key + "/observed_n", c.observed_n, strprintf("%6zu", c.observed_n), shown);
    report.add(key + "/observed_outside", c.observed_outside, strprintf("%6zu", c.observed_outside),
               shown);
    report.add(key + "/ppm_observed", c.ppm_observed, observed_ppm_text(c.ppm_observed), shown);
    // JSON names the source in both cases, while the text mentions only customer limits. The text
    // brings its own leading spaces, so a row with rule limits ends right after "ppm)".
    report.add(key + "/limits_from", c.customer ? "customer" : "rule",
               c.customer ? "  (--customer-limits)" : "", shown);
}

// The text's row of the capability under key, after its label (padded, or a fact's "{KEY}").
std::string capability_line(const std::string& label, const std::string& key) {
    // Each "{KEY}" stands for the text of the fact that add_capability stores under the same key,
    // so the two functions must agree on the names. The nine k arguments pair with the nine
    // placeholders in order; adding a placeholder means adding an argument.
    const char* k = key.c_str();
    return strprintf(
            "  %s n {%s/n}  Ppk {%s/ppk} {%s/ppm} ppm  Cpk {%s/cpk} {%s/ppm_within} ppm  "
            "observed {%s/observed_outside} of {%s/observed_n} ({%s/ppm_observed} "
            "ppm){%s/limits_from}",
            label.c_str(), k, k, k, k, k, k, k, k, k);
}

// The argument is in seconds since the epoch, not a number of hours: it is cast straight to
// time_t. The minutes are a literal 00, so 7200 gives "1970-01-01T02:00Z", and so does any other
// second of that hour. The zone is UTC whatever the machine's setting.
std::string hour_text(int64_t hour) {
    const auto time = static_cast<time_t>(hour);
    tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:00Z", &utc);
    return text;
}

}  // namespace

// From 1000 up the value is written as a whole number, because %.3g would turn 12345.6 into
// 1.23e+04 instead of 12346. Below that, three significant digits are kept: 12.345 gives 12.3. An
// observed zero is a real count of none and reads "0".
std::string observed_ppm_text(double ppm) {
    return ppm >= 1000 ? strprintf("%.0f", ppm) : strprintf("%.3g", ppm);
}

// An expectation from a fitted curve is never evidence of exactly none, so anything under 0.001,
// zero included, is written as a bound. Larger values share the format of the observed PPM, so the
// two can be compared within a row.
std::string expected_ppm_text(double ppm) {
    return ppm < 1e-3 ? "< 0.001" : observed_ppm_text(ppm);
}

// Fills line from one pass over the inputs and returns the exit code of the reading. The line is
// reset first, so a reused one keeps nothing of an earlier read. Both callbacks hold line by
// reference and run inside read_line, so line must not be moved or replaced before that returns. A
// null limits means no reference for the worst cells.
int read_whole_line(const LineInputs& inputs, const ReferenceLimits* limits, Line& line) {
    line = empty_line();
    LineVisitor visit;
    visit.module = [&line](const ModuleRecord& record, const ImageCheck* check) {
        add_module(line, record, check);
    };
    // The index counts the records visited so far, from 0. It points at the right entry of the
    // line only while the module callback adds one entry for each record, bad input included.
    visit.same_file = [&line](size_t module, const std::string& name) {
        line.other_names.emplace_back(module, name);
    };
    // The warnings option keeps its default of false: the records come without their warnings,
    // which spares the memory they would take on a long line.
    LineReadOptions options;
    options.names = inputs.names;
    options.limits = limits;
    LineRead read = read_line(input_paths(inputs), options, visit);
    line.cells = std::move(read.cells);
    line.left_out = read.left_out;
    line.left_out_files = std::move(read.left_out_files);
    // The cells and the names left out have been moved from by now, so the exit code may rest only
    // on the members still in place, such as code and images.
    return line_exit_code(read);
}

// "0 %" and "100 %" are kept for exactly none and exactly all, so one failure among many thousands
// never reads as a perfect yield. The test for a zero total comes first and avoids the division.
// The count must not exceed total: the loop below ends only once its text reads below 100.
std::string share_text(size_t count, size_t total) {
    if (total == 0 || count == 0) return "0 %";
    if (count == total) return "100 %";
    const double percent = 100.0 * static_cast<double>(count) / static_cast<double>(total);
    // Two significant digits below 1 %, counted after the rounding (0.000999 % is 0.0010 %), and
    // never fewer than one decimal.
    const double rounded = std::strtod(strprintf("%.1e", percent).c_str(), nullptr);
    // The exponent of the rounded value gives the decimals needed for two significant digits. For
    // 3 of 2000 the percentage is 0.15, the floor of its logarithm is -1, and 1 - (-1) gives two
    // decimals: "0.15 %". For 1 of 3000 it is 0.0333, the floor is -2, and three decimals give
    // "0.033 %". From 1 % up, one decimal is the start.
    const int first = rounded < 1 ? 1 - static_cast<int>(std::floor(std::log10(rounded))) : 1;
    // Adds decimals until the rounded text is below 100. 9999 of 10000 is 99.99 %: one decimal
    // gives "100.0", which is rejected, and two give "99.99". The test reads the text back because
    // the rounding happens there, not in percent.
    for (int decimals = first;; ++decimals) {
        const std::string text = strprintf("%.*f", decimals, percent);
        if (std::strtod(text.c_str(), nullptr) < 100) return text + " %";
    }
}

namespace {

// The names are views, so each is copied into a string the JSON owns. Both summary_json and
// print_summary_json build their items here, which keeps the two outputs the same shape.
Json duplicate_json(const Duplicate& duplicate) {
    Json files = Json::array();
    for (const std::string_view file : duplicate.files) files.push_back(std::string(file));
    return {{"what", duplicate.what}, {"files", files}};
}

// The line that stands for the rows a cut list leaves out, without its newline: the text's summary
// of the facts it shows only in JSON.
std::string more_line(size_t total, size_t shown, const char* what) {
    const std::string line = more_rows(total, shown, what);
    return line.empty() ? line : line.substr(0, line.size() - 1);
}

// Shown in both, or only in JSON for the rows past those the text shows.
Shown row_shown(size_t row, size_t rows) {
    return row < rows ? Shown::both : Shown::json_only;
}

// Stores the decision and its actions as facts and returns the text section that names them. Each
// action is stored whatever the cut, so JSON has them all; only the first rows get a line in the
// text.
std::vector<TextSection> add_verdict(Report& report, const Verdict& verdict, size_t rows) {
    report.add("/verdict/needs_look", verdict.needs_look,
               verdict.needs_look ? "to act on (needs a look)" : "nothing to act on: a clean line");
    TextSection section;
    section.lines = {"", "{/verdict/needs_look}"};
    // Without elements no fact would create the list, and the key would be missing from JSON. The
    // explicit empty array keeps the shape constant; the other lists of the summary do the same.
    if (verdict.actions.empty())
        report.add("/verdict/actions", Json::array(), "", Shown::json_only);
    for (size_t i = 0; i < verdict.actions.size(); ++i) {
        const std::string key = report_key({"verdict", "actions", std::to_string(i)});
        report.add(key, verdict.actions[i], verdict.actions[i], row_shown(i, rows));
        // The text numbers actions from 1 and the keys from 0, so the first line is "  1.
        // {/verdict/actions/0}". The braces stay in the line as a reference to the fact.
        if (i < rows) section.lines.push_back(strprintf("  %zu. {%s}", i + 1, key.c_str()));
    }
    if (verdict.actions.size() > rows) {
        section.lines.push_back(more_line(verdict.actions.size(), rows, "action"));
    }
    return {section};
}

// The counts' section comes first in the text, the verdict's first in JSON.
std::vector<TextSection> add_counts(Report& report, const LineSummary& summary) {
    const Counts& counts = summary.counts;
    report.add("/counts/files", counts.files, count_text(counts.files, "file"));
    report.add("/counts/ok", counts.ok, std::to_string(counts.ok));
    report.add("/counts/fail", counts.fail, std::to_string(counts.fail));
    report.add("/counts/bad_input", counts.bad_input, std::to_string(counts.bad_input));
    // JSON leaves the share to its reader; the text leaves out a count of none.
    report.add("/counts/pass_share", nullptr, share_text(counts.ok, counts.files), Shown::text_only);
    // The number is in JSON even when it is zero, so a reader need not test for the key. The
    // text's line is added under the same condition as the fact is shown there; the two tests must
    // stay alike.
    report.add("/counts/left_out", summary.left_out, count_text(summary.left_out, "other file"),
               summary.left_out > 0 ? Shown::both : Shown::json_only);
    report.add("/counts/left_out_files", summary.left_out_files, "", Shown::json_only);
    TextSection section;
    section.lines = {
            "{/counts/files}: {/counts/ok} ok, {/counts/fail} fail, {/counts/bad_input} bad input "
            "({/counts/pass_share} pass)"};
    if (summary.left_out > 0) {
        section.lines.emplace_back("{/counts/left_out} in the folders left out: no name of --name");
    }
    return {section};
}

// Stores each finding under its index and writes one line of text for each of the first rows.
// Findings past the cut are JSON only, and a last line counts them.
std::vector<TextSection> add_findings(Report& report, const std::vector<Finding>& findings,
                                      size_t rows) {
    if (findings.empty()) {
        report.add("/findings", Json::array(), "", Shown::json_only);
        return {};
    }
    TextSection section;
    section.lines = {"", "findings that would pass silently"};
    for (size_t i = 0; i < findings.size(); ++i) {
        const Finding& f = findings[i];
        const std::string key = report_key({"findings", std::to_string(i)});
        const Shown shown = row_shown(i, rows);
        report.add(key + "/kind", finding_kind_name(f.kind),
                   strprintf("%-15s", finding_kind_name(f.kind)), shown);
        report.add(key + "/column", f.column, f.column, shown);
        // The brackets and the comma belong to the fact's text, not to the line's template, so a
        // finding without copies leaves no empty brackets behind. The files fact does the same
        // with its "; ".
        report.add(key + "/copies", f.copies,
                   f.copies.empty() ? "" : " (and " + join(f.copies, ", ") + ")", shown);
        report.add(key + "/scope", f.scope, f.scope, shown);
        // The text counts the modules past the files it names.
        report.add(key + "/modules", f.modules, "", Shown::json_only);
        report.add(key + "/of", f.of, "", Shown::json_only);
        report.add(key + "/detail", f.detail, f.detail, shown);
        // JSON gets the names held, the text at most three of them. The number of modules is
        // passed as the total, so a finding on 12 modules ends in "and 9 more" even if fewer names
        // are held than modules.
        report.add(key + "/files", f.files,
                   f.files.empty() ? "" : "; " + file_list(f.files, f.modules), shown);
        if (i < rows) {
            const char* k = key.c_str();
            section.lines.push_back(
                    strprintf("  {%s/kind} {%s/column}{%s/copies}, {%s/scope}: "
                              "{%s/detail}{%s/files}",
                              k, k, k, k, k, k));
        }
    }
    if (findings.size() > rows)
        section.lines.push_back(more_line(findings.size(), rows, "finding"));
    return {section};
}

// Unlike the other lists this one takes no row limit: each reason has its line in the text, full
// or not. The files argument is the number of files of the whole line and serves only as the
// denominator of the text's share; JSON takes the share already in the entry.
std::vector<TextSection> add_pareto(Report& report, const std::vector<ParetoEntry>& pareto,
                                    size_t files) {
    if (pareto.empty()) {
        report.add("/pareto", Json::array(), "", Shown::json_only);
        return {};
    }
    TextSection section;
    section.lines = {"", "failure reasons"};
    for (size_t i = 0; i < pareto.size(); ++i) {
        const ParetoEntry& entry = pareto[i];
        const std::string key = report_key({"pareto", std::to_string(i)});
        report.add(key + "/reason", entry.reason, strprintf("%-24s", entry.reason.c_str()));
        report.add(key + "/count", entry.count, strprintf("%6zu", entry.count));
        report.add(key + "/share", entry.share,
                   strprintf("%9s", share_text(entry.count, files).c_str()));
        report.add(key + "/files", entry.files, file_list(entry.files, entry.count));
        const char* k = key.c_str();
        section.lines.push_back(
                strprintf("  {%s/reason} {%s/count} {%s/share}  {%s/files}", k, k, k, k));
    }
    return {section};
}

// The columns' distributions, a table with a column's row, and their capability, a row for each
// column with limits.
std::vector<TextSection> add_columns(Report& report, const std::vector<ColumnStats>& columns) {
    if (columns.empty()) {
        report.add("/columns", Json::object(), "", Shown::json_only);
        return {};
    }
    TextSection table;
    // The heading's widths must match those of the facts' texts: 22 for the name, 6 for n, then 11
    // for each value except the sd's 10. The row template puts one space between the references,
    // so the alignment rests on both places agreeing.
    table.lines = {
            "", strprintf("%-22s %6s %11s %10s %11s %11s %11s %11s %11s %11s %11s", "column", "n",
                          "mean", "sd", "min", "p1", "q1", "median", "q3", "p99", "max")};
    TextSection capability{{},
                           {"",
                            "capability over the passing modules (Ppk: overall sd; Cpk: within "
                            "spread; ppm expected of a normal curve; observed: the modules with "
                            "a value outside)"}};
    for (const ColumnStats& s : columns) {
        const std::string key = report_key({"columns", s.column});
        report.add(key + "/n", s.n, strprintf("%6zu", s.n));
        // The table's width and precision of each; it leaves out p5, p95 and the code step.
        for (const auto& [name, value, width, precision] :
             {std::tuple{"mean", s.mean, 11, 5}, std::tuple{"sd", s.sd, 10, 4},
              std::tuple{"min", s.min, 11, 5}, std::tuple{"p1", s.p1, 11, 5},
              std::tuple{"p5", s.p5, 0, 0}, std::tuple{"q1", s.q1, 11, 5},
              std::tuple{"median", s.median, 11, 5}, std::tuple{"q3", s.q3, 11, 5},
              std::tuple{"p95", s.p95, 0, 0}, std::tuple{"p99", s.p99, 11, 5},
              std::tuple{"max", s.max, 11, 5}, std::tuple{"step", s.step, 0, 0}}) {
            // A width of 0 in the table marks a value for JSON only; the row template below must
            // then not name it. The two stars of the format take the width and the precision as
            // int arguments, which is why those entries are plain int literals. All entries must
            // also form the same tuple type, or the braced list cannot be looped over.
            report.add(key + "/" + name, json_float(value),
                       strprintf("%*.*g", width, precision, value),
                       width > 0 ? Shown::both : Shown::json_only);
        }
        const char* k = key.c_str();
        table.lines.push_back(
                strprintf("%-22s {%s/n} {%s/mean} {%s/sd} {%s/min} {%s/p1} {%s/q1} "
                          "{%s/median} {%s/q3} {%s/p99} {%s/max}",
                          s.column.c_str(), k, k, k, k, k, k, k, k, k, k));
        // A column without limits has its distribution row and nothing more. One with limits must
        // also have its capability, since that is dereferenced below without a test of its own.
        if (!s.limits) continue;
        // The text names the limits' source with the capability, not their values.
        report.add(key + "/limits", {json_float((*s.limits)[0]), json_float((*s.limits)[1])}, "",
                   Shown::json_only);
        add_capability(report, key + "/capability", *s.capability, Shown::both);
        capability.lines.push_back(
                capability_line(strprintf("%-20s", s.column.c_str()), key + "/capability"));
    }
    return {table, capability};
}

// Stores the screen's settings, what chance alone would give, and each outlying module with its
// values. JSON has all the modules; the text has a heading and the first rows.
std::vector<TextSection> add_outliers(Report& report, const Outliers& outliers, size_t rows) {
    report.add("/outliers/z", outliers.z, strprintf("%g", outliers.z));
    // The same fact has two forms: JSON lists the columns tested, while the text gives only how
    // many there are, for "in one of N columns".
    report.add("/outliers/columns", outliers.columns, std::to_string(outliers.columns.size()));
    report.add("/outliers/values_tested", outliers.values_tested, "", Shown::json_only);
    report.add("/outliers/expected_by_chance", json_float(outliers.expected_by_chance), "",
               Shown::json_only);
    report.add("/outliers/modules_by_chance", json_float(outliers.modules_by_chance),
               strprintf("%.2g", outliers.modules_by_chance));
    report.add("/outliers/against_reference", outliers.against_reference,
               outliers.against_reference ? ", against the reference limits" : "");
    // JSON counts its list; the text's heading says how long it is.
    report.add("/outliers/count", nullptr, count_text(outliers.modules.size(), "outlying module"),
               Shown::text_only);
    TextSection section;
    section.lines = {"",
                     "{/outliers/count} (|z| > {/outliers/z} in one of {/outliers/columns} "
                     "columns{/outliers/against_reference}; a normal line of this size has "
                     "{/outliers/modules_by_chance} by chance)"};
    if (outliers.modules.empty()) {
        report.add("/outliers/modules", Json::array(), "", Shown::json_only);
    }
    for (size_t i = 0; i < outliers.modules.size(); ++i) {
        const OutlyingModule& module = outliers.modules[i];
        const std::string key = report_key({"outliers", "modules", std::to_string(i)});
        const Shown shown = row_shown(i, rows);
        report.add(key + "/file", module.file, module.file, shown);
        // A module may be listed without values. The empty array keeps the key in JSON, and its
        // line in the text is then the file's name followed by nothing.
        if (module.values.empty()) report.add(key + "/values", Json::array(), "", Shown::json_only);
        std::vector<std::string> values;
        for (size_t j = 0; j < module.values.size(); ++j) {
            const OutlyingValue& value = module.values[j];
            const std::string at = key + "/values/" + std::to_string(j);
            report.add(at + "/column", value.column, value.column, shown);
            report.add(at + "/value", json_float(value.value), strprintf("%.6g", value.value),
                       shown);
            report.add(at + "/z", json_float(value.z), strprintf("%.1f", value.z), shown);
            // Collects references, not values: the second value of the first module becomes
            // "{/outliers/modules/0/values/1/column}" and so on. They are gathered for each module
            // but reach the text only for the first rows; past those the facts are JSON only.
            values.push_back(strprintf("{%s/column} {%s/value} (z {%s/z})", at.c_str(), at.c_str(),
                                       at.c_str()));
        }
        if (i < rows) section.lines.push_back("  {" + key + "/file}: " + join(values, ", "));
    }
    if (outliers.modules.size() > rows) {
        section.lines.push_back(more_line(outliers.modules.size(), rows, "module"));
    }
    return {section};
}

// The JSON's duplicates are written one at a time by print_summary_json (a line with many copies
// would otherwise hold their names twice more): the model holds the text's rows only.
std::vector<TextSection> add_duplicates(Report& report, const std::vector<Duplicate>& duplicates,
                                        size_t rows, bool full) {
    // This empty array is what the JSON writers build on: summary_json appends to it and
    // print_summary_json searches for it in the written text. The facts added below it must
    // therefore stay text only, or they would fill the list a second time.
    report.add("/duplicates", Json::array(), "", Shown::json_only);
    TextSection section{{}, {"", duplicates.empty() ? "no duplicates" : "duplicates"}};
    for (size_t i = 0; i < duplicates.size() && i < rows; ++i) {
        const Duplicate& duplicate = duplicates[i];
        const std::string key = report_key({"duplicates", std::to_string(i)});
        const std::vector<std::string> names(duplicate.files.begin(), duplicate.files.end());
        report.add(key + "/what", nullptr, duplicate.what, Shown::text_only);
        // Here full also lifts the limit on names: every copy is listed. The findings and the
        // failure reasons keep to three names even with full. Without it, five copies read as
        // three names "and 2 more".
        report.add(key + "/files", nullptr,
                   full ? join(names, ", ") : file_list(names, names.size()), Shown::text_only);
        section.lines.push_back(strprintf("  {%s/what}: {%s/files}", key.c_str(), key.c_str()));
    }
    if (duplicates.size() > rows) {
        section.lines.push_back(more_line(duplicates.size(), rows, "duplicate"));
    }
    return {section};
}

// A chart's section: its heading and, with points, the share it flags along the run; the alarms
// on its column follow.
TextSection add_chart(Report& report, const std::string& key, const Line& line,
                      const ControlChart& chart) {
    const char* k = key.c_str();
    report.add(key + "/column", chart.column, chart.column);
    report.add(key + "/n", chart.n, std::to_string(chart.n));
    report.add(key + "/centre", json_float(chart.centre), strprintf("%.5g", chart.centre));
    report.add(key + "/mr_bar", json_float(chart.mr_bar), "", Shown::json_only);
    report.add(key + "/sigma", json_float(chart.sigma), "", Shown::json_only);
    report.add(key + "/lcl", json_float(chart.lcl), strprintf("%.5g", chart.lcl));
    report.add(key + "/ucl", json_float(chart.ucl), strprintf("%.5g", chart.ucl));
    report.add(key + "/mr_ucl", json_float(chart.mr_ucl), "", Shown::json_only);
    // JSON has the two limits as a pair, lower bound at index 0 as in the source array, or null
    // when the column has none. The text leaves them out; its heading gives the control limits
    // instead.
    report.add(key + "/rule_limits",
               chart.rule_limits ? Json{json_float((*chart.rule_limits)[0]),
                                        json_float((*chart.rule_limits)[1])}
                                 : Json(nullptr),
               "", Shown::json_only);
    Json counts = Json::object();
    std::vector<std::string> broken;
    // JSON lists each rule with its count, zeros included, so the set of keys does not depend on
    // the data. The text names only the rules that were broken, or says that none was.
    for (size_t r = 0; r < run_rule_count; ++r) {
        counts[run_rule_name(r)] = chart.rule_counts[r];
        if (chart.rule_counts[r] > 0) {
            broken.push_back(strprintf("%zu %s", chart.rule_counts[r], run_rule_name(r)));
        }
    }
    report.add(key + "/rule_counts", counts,
               broken.empty() ? "no run rule broken" : join(broken, ", "));
    // The references to /order and /against_reference have no chart key before them: these facts
    // are shared by the charts and are stored once, by add_charts and summary_report. They are
    // shown in the text only when there is at least one chart, so that condition must cover each
    // heading written here.
    TextSection section{
            {},
            {"", strprintf("control chart of {%s/column} over the {/order} order: {%s/n} "
                           "points, centre {%s/centre}, limits {%s/lcl} to {%s/ucl}"
                           "{/against_reference}; {%s/rule_counts}",
                           k, k, k, k, k, k)}};
    // Without points the text says no more than its heading.
    const Shown shown = chart.n > 0 ? Shown::both : Shown::json_only;
    const size_t flagged = chart.flagged.size();
    report.add(key + "/flagged_count", flagged,
               strprintf("%zu %s", flagged, flagged == 1 ? "point" : "points"), shown);
    // With no points the share is null rather than a division by zero. JSON holds a fraction and
    // the text a percentage: 3 flagged of 200 points gives 0.015 and "1.5 %". This text carries
    // its own percent sign; the chance share and the windows' shares are bare numbers, and the
    // template adds one.
    report.add(
            key + "/flagged_share",
            chart.n > 0
                    ? Json(json_float(static_cast<double>(flagged) / static_cast<double>(chart.n)))
                    : Json(nullptr),
            share_text(flagged, chart.n), shown);
    report.add(key + "/chance_share", json_float(chance_shares().any),
               strprintf("%.1f", 100 * chance_shares().any), shown);
    if (chart.windows.empty()) report.add(key + "/windows", Json::array(), "", Shown::json_only);
    std::vector<std::string> shares;
    for (size_t w = 0; w < chart.windows.size(); ++w) {
        const ChartWindow& window = chart.windows[w];
        const std::string at = key + "/windows/" + std::to_string(w);
        // The end is exclusive: a window with first 100 and end 200 holds 100 points, and 5
        // flagged ones give a share of 0.05, shown as "5.0". A window must hold at least one
        // point, as the number is the divisor.
        const auto points = static_cast<double>(window.end - window.first);
        const double share = static_cast<double>(window.flagged) / points;
        report.add(at + "/first", window.first, "", Shown::json_only);
        // The text gives the first window's end as the windows' length.
        report.add(at + "/end", window.end, std::to_string(window.end),
                   w == 0 ? shown : Shown::json_only);
        report.add(at + "/flagged", window.flagged, "", Shown::json_only);
        report.add(at + "/share", json_float(share), strprintf("%.1f", 100.0 * share), shown);
        shares.push_back("{" + at + "/share}");
    }
    // A sample of the flagged points, for JSON's readers to find them.
    const std::vector<size_t> sample = sample_flagged(chart, json_chart_points);
    if (sample.empty()) report.add(key + "/flagged", Json::array(), "", Shown::json_only);
    for (size_t i = 0; i < sample.size(); ++i) {
        // The sample holds indices into chart.flagged, and a point's module is an index into
        // line.modules. The line given here must thus be the very one the summary was made from,
        // with its modules in the same order. The flagged_count above stays the full number,
        // however many points are sampled.
        const ChartPoint& point = chart.flagged[sample[i]];
        report.add(key + "/flagged/" + std::to_string(i),
                   {{"position", point.position},
                    {"file", line.modules[point.module].file},
                    {"value", json_float(point.value)},
                    {"rules", run_rule_names(point.rules)}},
                   "", Shown::json_only);
    }
    // The line refers to the end of window 0, so a chart with points must have at least one
    // window. The windows' shares are joined with spaces in the order of the run, which lets a
    // drift show as rising numbers.
    if (chart.n > 0) {
        section.lines.push_back(strprintf(
                "  {%s/flagged_count} flagged ({%s/flagged_share}; a stable line flags about "
                "{%s/chance_share} %% by chance); by window of about {%s/windows/0/end} points "
                "along the run: %s %%",
                k, k, k, k, join(shares, " ").c_str()));
    }
    return section;
}

// Stores the order, the charts and their alarms, and returns one text section for each chart with
// its alarms at the end. The order is stored even without charts, so JSON always says how the run
// was sorted.
std::vector<TextSection> add_charts(Report& report, const Line& line, const LineSummary& summary) {
    // The charts' headings name the order and whether their limits are the reference's.
    const bool charts = !summary.charts.empty();
    const bool mtime = summary.order == LineOrder::mtime;
    report.add("/order", mtime ? "mtime" : "file", mtime ? "modification-time" : "file",
               charts ? Shown::both : Shown::json_only);
    std::vector<TextSection> sections;
    if (!charts) report.add("/charts", Json::array(), "", Shown::json_only);
    // Section c belongs to chart c, with nothing else put in the list. The alarms below find their
    // section by the chart's index, so a heading section added at the front would shift them to
    // the wrong chart.
    for (size_t c = 0; c < summary.charts.size(); ++c) {
        sections.push_back(add_chart(report, report_key({"charts", std::to_string(c)}), line,
                                     summary.charts[c]));
    }
    if (summary.chart_alarms.empty()) {
        report.add("/chart_alarms", Json::array(), "", Shown::json_only);
    }
    for (size_t a = 0; a < summary.chart_alarms.size(); ++a) {
        const ChartAlarm& alarm = summary.chart_alarms[a];
        const std::string key = report_key({"chart_alarms", std::to_string(a)});
        // Alarms and charts are matched by column name. An alarm on a column that has no chart in
        // the summary has no section to go under, so it is kept for JSON only.
        const auto chart =
                std::find_if(summary.charts.begin(), summary.charts.end(),
                             [&](const ControlChart& c) { return c.column == alarm.column; });
        // In text under its chart, which names the column.
        const Shown shown = chart == summary.charts.end() ? Shown::json_only : Shown::both;
        report.add(key + "/column", alarm.column, "", Shown::json_only);
        report.add(key + "/beyond_3_sigma", alarm.beyond, std::to_string(alarm.beyond), shown);
        report.add(key + "/expected", json_float(alarm.expected), strprintf("%.3g", alarm.expected),
                   shown);
        report.add(key + "/p", alarm.p, p_value_text(alarm.p), shown);
        if (shown == Shown::both) {
            const char* k = key.c_str();
            // The distance from the first chart is the chart's index and so its section's. It is
            // only computed when the search found a chart, which is what Shown::both means here.
            sections[static_cast<size_t>(chart - summary.charts.begin())].lines.push_back(
                    strprintf("  ALARM: {%s/beyond_3_sigma} points beyond 3 sigma, {%s/expected} "
                              "by chance ({%s/p})",
                              k, k, k));
        }
    }
    return sections;
}

// JSON has the hours with the modification-time order, the text whenever there are any.
std::vector<TextSection> add_yield_by_hour(Report& report, const LineSummary& summary, size_t rows) {
    const bool in_json = summary.order == LineOrder::mtime;
    const std::vector<HourYield>& hours = summary.yield_by_hour;
    if (in_json && hours.empty()) {
        report.add("/yield_by_hour", Json::array(), "", Shown::json_only);
    }
    if (hours.empty()) return {};
    TextSection section{{}, {"", "yield by hour (UTC)"}};
    for (size_t i = 0; i < hours.size(); ++i) {
        // Outside the modification-time order JSON has no hours, so rows past the text's cut would
        // serve nobody and the loop can stop. In that order it goes on, because JSON needs them
        // all.
        if (!in_json && i >= rows) break;
        const HourYield& hour = hours[i];
        const std::string key = report_key({"yield_by_hour", std::to_string(i)});
        const Shown shown = !in_json ? Shown::text_only : row_shown(i, rows);
        report.add(key + "/hour", hour_text(hour.hour), hour_text(hour.hour), shown);
        report.add(key + "/files", hour.files,
                   strprintf("%12s", count_text(hour.files, "file").c_str()), shown);
        // The text gives the yield as a share of the files.
        report.add(key + "/ok", hour.ok, "", in_json ? Shown::json_only : Shown::text_only);
        // An hour must hold at least one file, as the number is the divisor. With 45 passes of 50
        // files JSON gets 0.9 and the text "90.0 %", padded to nine characters.
        report.add(key + "/yield",
                   json_float(static_cast<double>(hour.ok) / static_cast<double>(hour.files)),
                   strprintf("%9s", share_text(hour.ok, hour.files).c_str()), shown);
        if (i < rows) {
            const char* k = key.c_str();
            section.lines.push_back(strprintf("  {%s/hour} {%s/files} {%s/yield} pass", k, k, k));
        }
    }
    if (hours.size() > rows) section.lines.push_back(more_line(hours.size(), rows, "hour"));
    return {section};
}

// A group's column: its lines against the baseline where its mean or spread differs (a column
// that copies another's finding is named with that one), and its capability row when given its
// label ("" for none).
void add_group_column(Report& report, const std::string& key, const GroupColumn& column,
                      bool row_shown_in_text, const std::string& capability_label) {
    // Decides what the text may show of this column. A copy is never shown by itself, nor is a
    // column of a group past the cut. A mean or a spread gets its line when it is flagged, or when
    // it is significant yet too small to be flagged. The same tests stand in add_groups, which
    // writes the lines; the two must change together, or a line would name facts marked JSON only.
    const bool named = row_shown_in_text && column.copy_of.empty();
    const bool mean_line = named && (column.mean_flagged || column.mean_significant);
    const bool spread_line = named && (column.spread_flagged || column.spread_significant);
    const Shown mean = mean_line ? Shown::both : Shown::json_only;
    const Shown spread = spread_line ? Shown::both : Shown::json_only;
    report.add(key + "/n", column.n, "", Shown::json_only);
    report.add(key + "/mean", json_float(column.mean), strprintf("%.5g", column.mean), mean);
    report.add(key + "/sd", json_float(column.sd), strprintf("%.4g", column.sd), spread);
    // The optional is dereferenced only when the mean has a line. A flagged or significant mean
    // must therefore come with its baseline mean, difference, effect and adjusted p-value, and a
    // flagged or significant spread with its baseline sd, ratio and adjusted p-value.
    report.add(key + "/baseline_mean", optional_float(column.baseline_mean),
               mean_line ? strprintf("%.5g", *column.baseline_mean) : "", mean);
    report.add(key + "/baseline_sd", optional_float(column.baseline_sd),
               spread_line ? strprintf("%.4g", *column.baseline_sd) : "", spread);
    report.add(key + "/difference", optional_float(column.difference),
               mean_line ? strprintf("%+.4g", *column.difference) : "", mean);
    report.add(key + "/effect", optional_float(column.effect),
               mean_line ? strprintf("%+.2f", *column.effect) : "", mean);
    report.add(key + "/sd_ratio", optional_float(column.sd_ratio),
               spread_line ? strprintf("%.2f", *column.sd_ratio) : "", spread);
    report.add(key + "/p_mean", optional_number(column.p_mean), "", Shown::json_only);
    report.add(key + "/p_sd", optional_number(column.p_sd), "", Shown::json_only);
    report.add(key + "/p_mean_adjusted", optional_number(column.p_mean_adjusted),
               mean_line ? p_value_text(*column.p_mean_adjusted) : "", mean);
    report.add(key + "/p_sd_adjusted", optional_number(column.p_sd_adjusted),
               spread_line ? p_value_text(*column.p_sd_adjusted) : "", spread);
    // The second wording covers a mean that passed the test but not the minimum effect. A mean
    // that is neither has the same text stored, but it is JSON only then, so the claim of
    // significance is not printed.
    report.add(key + "/mean_flagged", column.mean_flagged,
               column.mean_flagged ? "MEAN DIFFERS" : "significant, below --min-effect", mean);
    report.add(key + "/spread_flagged", column.spread_flagged,
               column.spread_flagged ? "SPREAD DIFFERS" : "significant, below --min-sd-ratio",
               spread);
    // The text shows a line for each of them, or none.
    report.add(key + "/flagged", column.mean_flagged || column.spread_flagged, "", Shown::json_only);
    report.add(key + "/mean_significant", column.mean_significant, "", Shown::json_only);
    report.add(key + "/spread_significant", column.spread_significant, "", Shown::json_only);
    // Padded so that the column's name and its copies take the text's 22 characters.
    const int width = std::max(0, 22 - static_cast<int>(column.column.size()));
    const std::string copies =
            column.copies.empty() ? "" : " (and " + join(column.copies, ", ") + ")";
    report.add(key + "/copies", column.copies, strprintf("%-*s", width, copies.c_str()),
               mean_line || spread_line ? Shown::both : Shown::json_only);
    report.add(key + "/copy_of", column.copy_of.empty() ? Json(nullptr) : Json(column.copy_of), "",
               Shown::json_only);
    if (!column.capability) return;
    add_capability(report, key + "/capability", *column.capability,
                   capability_label.empty() ? Shown::json_only : Shown::both);
    // The label exists for the text's row alone, since JSON already has the group and the column
    // in its structure. With an empty label the capability stays in JSON and has no row.
    if (!capability_label.empty()) {
        report.add(key + "/capability_label", nullptr, capability_label, Shown::text_only);
    }
}

std::vector<TextSection> add_groups(Report& report, const std::optional<Groups>& grouped,
                                    size_t rows) {
    // Without a grouping nothing is stored at all: JSON then has neither /grouping nor /groups,
    // unlike a grouping that yields no groups, which gives an empty array.
    if (!grouped) return {};
    const Groups& groups = *grouped;
    report.add("/grouping/keys", groups.keys, join(groups.keys, " x "));
    report.add("/grouping/baseline", groups.baseline, groups.baseline);
    report.add("/grouping/tests", groups.tests, std::to_string(groups.tests));
    TextSection differences{{},
                            {"",
                             "groups by {/grouping/keys} against \"{/grouping/baseline}\" "
                             "({/grouping/tests} tests, Holm-corrected); only the columns that "
                             "differ are shown"}};
    TextSection capability{{}, {"", "capability by group (within each group: the moving range)"}};
    // The capability rows' labels take the width of the longest.
    int width = 20;
    // The width must be known before the first row is written, so a first pass measures each
    // label: the group, a space and the column. A group of 5 characters with a column of 18 gives
    // 24, which replaces the minimum of 20. Rows that will be cut are measured too.
    for (const Group& group : groups.groups) {
        for (const GroupColumn& column : group.columns) {
            if (column.capability) {
                width = std::max(width,
                                 static_cast<int>(group.group.size() + 1 + column.column.size()));
            }
        }
    }
    if (groups.groups.empty()) report.add("/groups", Json::array(), "", Shown::json_only);
    size_t capability_rows = 0;
    for (size_t g = 0; g < groups.groups.size(); ++g) {
        const Group& group = groups.groups[g];
        const std::string key = report_key({"groups", std::to_string(g)});
        const Shown shown = row_shown(g, rows);
        report.add(key + "/group", group.group, group.group, shown);
        report.add(key + "/n", group.n, count_text(group.n, "file"), shown);
        report.add(key + "/ok", group.ok, "", Shown::json_only);
        // A group must have at least one file, as the number is the divisor. JSON has the fraction
        // and the text the percentage, in the form share_text gives it.
        report.add(key + "/pass_rate", static_cast<double>(group.ok) / static_cast<double>(group.n),
                   share_text(group.ok, group.n), shown);
        if (g < rows) {
            const char* k = key.c_str();
            differences.lines.push_back(
                    strprintf("group {%s/group}: {%s/n}, {%s/pass_rate} pass", k, k, k));
        }
        if (group.columns.empty()) {
            report.add(key + "/columns", Json::object(), "", Shown::json_only);
        }
        for (const GroupColumn& column : group.columns) {
            const std::string at =
                    report_key({"groups", std::to_string(g), "columns", column.column});
            // The capability rows have a cut of their own, counted over all groups: a group past
            // the cut of the differences may still have rows here. The test comes before the count
            // goes up, so with a limit of 20 the rows counted 0 to 19 are shown.
            const bool capability_row = column.capability && capability_rows < rows;
            const std::string label =
                    strprintf("%-*s", width, (group.group + " " + column.column).c_str());
            add_group_column(report, at, column, g < rows, capability_row ? label : "");
            // Counts the rows left out as well, so that after the loops the number is the total:
            // 25 of them with 20 shown gives a last line for 5 more.
            if (column.capability) ++capability_rows;
            if (capability_row) {
                capability.lines.push_back(
                        capability_line("{" + at + "/capability_label}", at + "/capability"));
            }
            // Only the lines of differences stop here. The capability row has already been written
            // above, so a column that copies another still has its own row there, while its
            // difference is told once, with the column it copies.
            if (g >= rows || !column.copy_of.empty()) continue;
            const char* k = at.c_str();
            const char* name = column.column.c_str();
            if (column.mean_flagged || column.mean_significant) {
                differences.lines.push_back(
                        strprintf("  %s{%s/copies} mean {%s/mean} against {%s/baseline_mean}: "
                                  "{%s/difference}, d {%s/effect}, {%s/p_mean_adjusted}  "
                                  "{%s/mean_flagged}",
                                  name, k, k, k, k, k, k, k));
            }
            // The spread is tested apart from the mean, not instead of it: a column that differs
            // in both has two lines, each starting with the name and its copies in the same width.
            if (column.spread_flagged || column.spread_significant) {
                differences.lines.push_back(
                        strprintf("  %s{%s/copies} sd {%s/sd} against {%s/baseline_sd}: ratio "
                                  "{%s/sd_ratio}, {%s/p_sd_adjusted}  {%s/spread_flagged}",
                                  name, k, k, k, k, k, k));
            }
        }
    }
    if (groups.groups.size() > rows) {
        differences.lines.push_back(more_line(groups.groups.size(), rows, "group"));
    }
    if (capability_rows > rows) capability.lines.push_back(more_line(capability_rows, rows, "row"));
    return {differences, capability};
}

// The summary's findings, built once for the text (its lists
// cut to their first rows unless full) and JSON.
Report summary_report(const Line& line, const LineSummary& summary, bool full) {
    // With full the limit is the largest size_t, so no index reaches it and no list is longer:
    // row_shown always answers both and the closing "more" lines are not written. No separate case
    // for full is needed in the lists.
    const size_t rows = full ? SIZE_MAX : text_rows;
    Report report;
    // The verdict heads the JSON, the counts the text.
    const std::vector<TextSection> verdict = add_verdict(report, summary.verdict, rows);
    report.sections = add_counts(report, summary);
    report.sections.insert(report.sections.end(), verdict.begin(), verdict.end());
    // The text says it in the charts' headings (and the outliers', which have their own).
    report.add("/against_reference", summary.against_reference,
               summary.against_reference ? " (reference)" : "",
               summary.charts.empty() ? Shown::json_only : Shown::both);
    // A braced list's elements are built in order: the facts in the JSON's.
    for (const std::vector<TextSection>& sections :
         {add_findings(report, summary.findings, rows),
          add_pareto(report, summary.pareto, summary.counts.files),
          add_columns(report, summary.columns), add_outliers(report, summary.outliers, rows),
          add_duplicates(report, summary.duplicates, rows, full), add_charts(report, line, summary),
          add_yield_by_hour(report, summary, rows), add_groups(report, summary.groups, rows)}) {
        report.sections.insert(report.sections.end(), sections.begin(), sections.end());
    }
    return report;
}

// The summary's JSON, its duplicates left empty when not wanted.
Json summary_json(const Line& line, const LineSummary& summary, bool duplicates) {
    // The cut version is enough for JSON, because rows past the cut are still stored as JSON only.
    // The duplicates are the exception: the report holds only an empty array for them, and the
    // items are appended here from the summary itself.
    Json out = report_json(summary_report(line, summary, false));
    for (size_t i = 0; duplicates && i < summary.duplicates.size(); ++i) {
        out["duplicates"].push_back(duplicate_json(summary.duplicates[i]));
    }
    return out;
}

}  // namespace

// Returns the whole JSON in memory, duplicates included, for callers that want the value and not
// the printed text.
Json summary_json(const Line& line, const LineSummary& summary) {
    return summary_json(line, summary, true);
}

// Writes the JSON with its duplicates one at a time: the rest is turned into text with an empty
// list, which is cut at that list, and each item is printed in the gap. Only one item's text is
// held at once. The result must read as if the list had been written with the rest, so the
// indentation and commas are made by hand.
void print_summary_json(const Line& line, const LineSummary& summary) {
    const std::string text = json_text(summary_json(line, summary, false));
    // The top level's key, at its indentation: nested keys are indented further.
    const std::string empty = "\n  \"duplicates\": [],\n";
    // The pattern holds the comma after the list, so it needs another key behind the duplicates.
    // The order that add_charts stores right after them is always there; making the duplicates the
    // last key would stop the match.
    const size_t at = text.find(empty);
    if (summary.duplicates.empty() || at == std::string::npos) {
        print(text);
        return;
    }
    print(text.substr(0, at) + "\n  \"duplicates\": [");
    for (size_t i = 0; i < summary.duplicates.size(); ++i) {
        std::string item = json_text(duplicate_json(summary.duplicates[i]));
        // Drops the newline that ends json_text's output, so the next item's comma or the closing
        // bracket follows the brace directly.
        item.pop_back();
        // The separator goes before each item rather than after it, which leaves no comma behind
        // the last one. The loop then shifts the item's own lines four spaces to the right, to its
        // depth in the list. Each newline met is layout, since JSON writes one inside a string as
        // an escape.
        std::string indented = i == 0 ? "\n    " : ",\n    ";
        for (const char c : item) {
            indented += c;
            if (c == '\n') indented += "    ";
        }
        print(indented);
    }
    // Resumes behind the whole pattern, so the closing bracket here must bring back the comma and
    // newline that the pattern took in.
    print("\n  ],\n" + text.substr(at + empty.size()));
}

std::string summary_text(const Line& line, const LineSummary& summary, bool full) {
    return report_text(summary_report(line, summary, full));
}

// Runs the command from start to end: prepare the options, read the inputs, summarise, print as
// JSON or text, then save the limits if asked. The summary is made once and serves the output, the
// saved limits and the exit code, so the three agree.
int stats_command(const StatsOptions& options) {
    // A copy, because preparing the options changes them and the caller's are const. The limits
    // pointer below points into this copy, so it must be taken after the preparation, and the copy
    // must outlive the reading.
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
        print(summary_text(line, summary, options.full));
    }
    // Done after the output and whatever the reading's code was: a line with failures or bad input
    // can still give reference limits. The message names the number of passing modules.
    if (!options.save_limits.empty()) {
        save_reference_limits(options.save_limits, reference_limits_of(line, summary));
        say_written(options.save_limits,
                    output_name(options.save_limits) + ": the reference limits of " +
                            count_text(summary.counts.ok, "passing module") + "\n");
    }
    // The exit code starts from the worst file's code and takes the summary into account as well,
    // so the reading's code alone does not settle it.
    return summary_exit_code(code, summary);
}

}  // namespace otptool
