// SPDX-License-Identifier: Apache-2.0
#include "line/line_commands.h"

#include <map>

#include "io/command.h"
#include "io/names.h"
#include "line/line_stats.h"
#include "line/line_table.h"

namespace otptool {

namespace {

// Puts the table and stats subcommands on the command line and holds the help printed under them.
// Each add function gets its CLI::App and its options object from add_command, along with the
// function that carries the command out, and binds options to the object's fields. Parsing later
// writes through those bindings, so the objects must live until it is done. The file inputs and
// the summary options are added by shared functions, which keeps spelling, defaults and ranges the
// same wherever they are used.
constexpr char inputs_help[] =
        R"(Every file named is read, bad input too (status "bad input", its error in failures); in a
folder, the files whose names match --name (the others are counted apart). Exit 0 when every
module passes, 1 when one fails, 2 when a file is bad input or no image was read at all.)";

}  // namespace

// Stands between the two unnamed namespaces because other files use it. A const array has internal
// linkage by default; the extern declaration in line_commands.h is what exports it, so that header
// must stay included here.
const char verdict_help[] =
        R"(Exit status of stats and report: 0 for a clean line; 1 when it needs a look (a failing
module, a silent finding, a flagged group, a control chart beyond chance, more outlying modules
than chance, a shift against --limits-from); 2 when a file is bad input or no image was read.
The text and the report begin with the ranked list of what to act on.)";

namespace {

// A raw literal, so the \t of the pandas call is printed as a backslash and a t and the line can
// be pasted into Python. quoting=3 there is csv.QUOTE_NONE, which fits a TSV without quotes.
constexpr char table_help[] =
        R"(CSV follows RFC 4180 (CRLF line ends, quotes where a cell needs them); TSV has no quotes
and no escapes of its own; JSON Lines writes an empty cell as null. A block that is not valid
leaves its cells empty; its verdict column says why. For pandas:
  otptool table DIR > line.csv; pandas.read_csv("line.csv")
  otptool table --format tsv DIR > line.tsv; pandas.read_csv("line.tsv", sep="\t", quoting=3)
  otptool table --format jsonl DIR > line.jsonl; pandas.read_json("line.jsonl", lines=True))";

constexpr char stats_help[] =
        R"(Outlying modules: a value whose |x - median| / s exceeds --outlier-z, s the sd that the
column's quartiles give ((Q3 - Q1) / 1.349, over its code steps); copies of another column, size,
af_start and constant columns are not tested. Each module is one row, with the expected count of a
normal line of its size beside the count found.
Capability over the passing modules: Ppk with the overall sd, Cpk with the within spread (the
pooled sd of the groups, or the moving range over the line's order), each with the PPM a normal
curve expects outside the limits (a rule's, or the customer's) and the PPM observed.
What would pass silently: a measured column with one value over more than --constant-share of
the line, a date or a group; a module whose id, golden values or versions differ from the line's
usual value; a manufacturing date far from the line's others.
Groups: each against --baseline (default the first) by Welch's t-test of the mean and the F-test
of the spread, without the outlying modules; a column is flagged when the test stays
below --alpha after Holm's correction over all the tests and the shift is at least --min-effect
pooled sds (or the sds' ratio at least --min-sd-ratio); smaller significant changes are listed
as such.
Control charts (I-MR) of --chart over the line's order: centre and 3-sigma limits from the mean
moving range; the run rules: beyond 3 sigma, 9 on one side, 6 trending, 2 of 3 beyond 2 sigma,
4 of 5 beyond 1 sigma.)";

}  // namespace

void add_table_command(CLI::App& parent) {
    const auto [app, options] = add_command(
            parent, "table",
            "One row per OTP image of FILES... (and folders): verdicts, every field of the "
            "image map and the values derived from them.",
            &table_command);
    // The first piece is made a std::string because two character arrays cannot be joined with +.
    app->footer(std::string(table_help) + "\n" + inputs_help + "\n" + printable_name_help);
    add_line_inputs(*app, options->inputs);
    const std::map<std::string, TableFormat> formats = {
            {"csv", TableFormat::csv}, {"tsv", TableFormat::tsv}, {"jsonl", TableFormat::jsonl}};
    // The transformer turns the word typed into its TableFormat, in upper or lower case, and
    // rejects words outside the map while parsing. It keeps its own copy of the map, so the local
    // one may go when this function returns. The empty description leaves the map's listing out,
    // and option_text names the choices instead.
    app->add_option("--format", options->format, "csv (the default), tsv or jsonl")
            ->transform(CLI::CheckedTransformer(formats, CLI::ignore_case).description(""))
            ->option_text("csv|tsv|jsonl");
    // Unlike --group-by and --chart, no delimiter is set, so the names are not split at their
    // commas here.
    app->add_option("--columns", options->columns,
                    "the columns to write, in this order: name,name,...")
            ->option_text("NAME[,NAME...]");
    app->add_flag("--list-columns", options->list_columns,
                  "list every column with its type, unit and meaning");
}

void add_stats_command(CLI::App& parent) {
    const auto [app, options] = add_command(
            parent, "stats",
            "The statistics of a factory line of OTP images: counts and failure reasons, "
            "each value's distribution and capability, outlying modules, duplicates, groups "
            "against a baseline and control charts.",
            &stats_command);
    // inputs_help gives the exit status by modules alone; verdict_help follows it because stats
    // can also exit 1 when every module passes, for instance on a flagged group.
    app->footer(std::string(stats_help) + "\n" + inputs_help + "\n" + verdict_help + "\n" +
                printable_name_help);
    add_line_inputs(*app, options->inputs);
    app->add_flag("--json", options->json, "print the statistics as JSON");
    app->add_flag("--full", options->full, "list every row of the text's lists, not the first 20");
    // Writes the file that --limits-from reads on a later run, so the two options have to agree on
    // its content.
    app->add_option("--save-limits", options->save_limits,
                    "write the line's reference limits to FILE (JSON: each column's centre, sigma, "
                    "control limits, the limits capability is against and capability, each mesh "
                    "cell's centre and spread), for --limits-from")
            ->option_text("FILE");
    // Nothing is added to the help of --group-by here; the argument is for a command that has a
    // use of its own to tell.
    add_summary_options(*app, options->summary, "");
}

// Binds the options to the fields of summary, which must outlive the parse. capture_default_str
// reads a field at the moment of the call, so a default has to be in summary before this runs; one
// set afterwards would take effect but the help would still show the old value.
void add_summary_options(CLI::App& command, SummaryOptions& summary,
                         const std::string& group_by_use) {
    const std::string group_by_help =
            "date (of manufacture), folder (the file's parent), station (see --station-level) or "
            "a numeric column; several make their cross (station,date)" +
            group_by_use;
    // CLI::Range includes both ends, here and below: 1 and 100 are accepted, 0.99 is a parse
    // error.
    command.add_option("--outlier-z", summary.outlier_z,
                       "the distance from the median, in sds, beyond which a value is outlying")
            ->capture_default_str()
            ->check(CLI::Range(1.0, 100.0));
    // The delimiter makes "station,date" two keys. Without allow_extra_args(false) a list option
    // goes on taking arguments, and in "--group-by date DIR" the folder would become a key instead
    // of an input.
    command.add_option("--group-by", summary.group_by, group_by_help)
            ->delimiter(',')
            ->allow_extra_args(false)
            ->option_text("KEY[,KEY...]");
    // For line/st4/a.bin, level 1 gives st4 and level 2 gives line. Level 0 would be the file
    // itself, so the range starts at 1.
    command.add_option("--station-level", summary.station_level,
                       "station: the folder this many levels above the file (1: its own)")
            ->capture_default_str()
            ->check(CLI::Range(1, 64));
    // Has no check here, since the groups are known only once the files have been read.
    command.add_option("--baseline", summary.baseline,
                       "the group the others are compared with (default the first)");
    // This is the chance for the whole family of tests, not for each: under Holm's correction,
    // 0.05 over 10 tests holds the smallest p-value against 0.005.
    command.add_option("--alpha", summary.alpha,
                       "the chance of any false flag among all the groups' tests")
            ->capture_default_str()
            ->check(CLI::Range(0.0, 1.0));
    // Works together with --alpha, as a shift has to pass both; 0 leaves the decision to
    // significance alone.
    command.add_option("--min-effect", summary.min_effect,
                       "the smallest shift of a group's mean flagged, in pooled sds")
            ->capture_default_str()
            ->check(CLI::Range(0.0, 100.0));
    // Starts at 1, the ratio of equal sds; 2 asks for twice the baseline's sd.
    command.add_option("--min-sd-ratio", summary.min_sd_ratio,
                       "the smallest ratio of a group's sd to the baseline's flagged")
            ->capture_default_str()
            ->check(CLI::Range(1.0, 100.0));
    const std::map<std::string, LineOrder> orders = {{"file", LineOrder::file},
                                                     {"mtime", LineOrder::mtime}};
    // The words are mapped to LineOrder in the same way as those of --format.
    command.add_option("--order", summary.order,
                       "the line's order for the control charts: file (as read) or mtime (the "
                       "files' modification times, with a yield by hour)")
            ->transform(CLI::CheckedTransformer(orders, CLI::ignore_case).description(""))
            ->option_text("file|mtime");
    // Takes one argument a use, split at commas, for the same reason as --group-by: a path after
    // it stays an input.
    command.add_option("--chart", summary.chart_columns,
                       "the columns of the control charts (default those with limits)")
            ->delimiter(',')
            ->allow_extra_args(false)
            ->option_text("COLUMN[,COLUMN...]");
    // No delimiter here: each use brings one COLUMN=LO:HI, kept whole, and a path after it is
    // still read as an input.
    command.add_option("--customer-limits", summary.customer_limits,
                       "a customer's limits of a column, for its capability and its observed "
                       "PPM, in place of a rule's (repeat for more columns)")
            ->allow_extra_args(false)
            ->option_text("COLUMN=LO:HI");
    command.add_option("--limits-from", summary.limits_from,
                       "judge the line against the reference limits of a known-good period (from "
                       "stats --save-limits): the control charts' centre and sigma, the outlier "
                       "test's centres and the mesh cells', and each column's shift")
            ->option_text("FILE");
    // A fraction, not a percentage: 0.9 means 90 %. The share has to be exceeded, so at 1 not even
    // a column with the same value in every module is a finding.
    command.add_option("--constant-share", summary.constant_share,
                       "a measured column with one value over more than this share of the modules "
                       "of the line, a date or a group is a finding")
            ->capture_default_str()
            ->check(CLI::Range(0.0, 1.0));
}

}  // namespace otptool
