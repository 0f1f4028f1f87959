// SPDX-License-Identifier: Apache-2.0
#include "line/line_commands.h"

#include <map>

#include "io/command.h"
#include "io/names.h"
#include "line/line_stats.h"
#include "line/line_table.h"

namespace otptool {

namespace {

constexpr char inputs_help[] =
        R"(Every file is a row, bad input too (status "bad input", its error in failures). Exit 0
when every module passes, 1 when one fails, 2 when a file is bad input.)";

constexpr char table_help[] =
        R"(CSV follows RFC 4180 (CRLF line ends, quotes where a cell needs them); TSV has no quotes
and no escapes of its own; JSON Lines writes an empty cell as null. A block that is not valid
leaves its cells empty; its verdict column says why. For pandas:
  otptool table DIR > line.csv; pandas.read_csv("line.csv")
  otptool table --format tsv DIR > line.tsv; pandas.read_csv("line.tsv", sep="\t", quoting=3)
  otptool table --format jsonl DIR > line.jsonl; pandas.read_json("line.jsonl", lines=True))";

constexpr char stats_help[] =
        R"(Outliers by the robust z-score 0.6745 (x - median) / MAD. Groups are compared with the
first: the shift of the mean by Welch's t-test and the ratio of the spreads by the F-test,
without the column's outliers; a p-value below --alpha flags the column.)";

}  // namespace

void add_table_command(CLI::App& parent) {
    const auto [app, options] = add_command(
            parent, "table",
            "One row per OTP image of FILES... (and folders): verdicts, every field of the "
            "image map and the values derived from them.",
            &table_command);
    app->footer(std::string(table_help) + "\n" + inputs_help + "\n" + printable_name_help);
    add_line_inputs(*app, options->inputs);
    const std::map<std::string, TableFormat> formats = {
            {"csv", TableFormat::csv}, {"tsv", TableFormat::tsv}, {"jsonl", TableFormat::jsonl}};
    app->add_option("--format", options->format, "csv (the default), tsv or jsonl")
            ->transform(CLI::CheckedTransformer(formats, CLI::ignore_case));
    app->add_option("--columns", options->columns,
                    "the columns to write, in this order: name,name,...");
    app->add_flag("--list-columns", options->list_columns,
                  "list every column with its type, unit and meaning");
}

void add_stats_command(CLI::App& parent) {
    const auto [app, options] = add_command(
            parent, "stats",
            "The statistics of a factory line of OTP images: counts and failure reasons, "
            "each value's distribution and capability, outliers, duplicates, and groups "
            "against the first.",
            &stats_command);
    app->footer(std::string(stats_help) + "\n" + inputs_help + "\n" + printable_name_help);
    add_line_inputs(*app, options->inputs);
    app->add_flag("--json", options->json, "print the statistics as JSON");
    add_summary_options(*app, options->summary,
                        "date (of manufacture) or folder (the file's parent)");
}

void add_summary_options(CLI::App& command, SummaryOptions& summary,
                         const std::string& group_by_help) {
    command.add_option("--outlier-z", summary.outlier_z,
                       "the robust z beyond which a value is an outlier")
            ->capture_default_str()
            ->check(CLI::PositiveNumber);
    const std::map<std::string, GroupBy> groups = {{"date", GroupBy::date},
                                                   {"folder", GroupBy::folder}};
    command.add_option("--group-by", summary.group_by, group_by_help)
            ->transform(CLI::CheckedTransformer(groups, CLI::ignore_case));
    command.add_option("--alpha", summary.alpha,
                       "the p-value below which a group's column is flagged")
            ->capture_default_str()
            ->check(CLI::Range(0.0, 1.0));
}

}  // namespace otptool
