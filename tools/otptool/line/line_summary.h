// SPDX-License-Identifier: Apache-2.0
// A factory line: what is kept of each module read (streamed one image at a time, never all
// bytes held), and the line's summary computed from it: counts, the failure Pareto, each numeric
// column's statistics and process capability, outlying modules, duplicates, groups compared with
// a baseline, control charts over the line's order, and the line's mean and spread of each mesh
// cell.
//
// What grows with the count: the file names and, per module, one float per numeric column
// (55) and the digests for duplicates; about 0.7 KB a module with the input's list of names
// (make bench measures it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "line/control_chart.h"
#include "line/reference_limits.h"
#include "model/columns.h"
#include "model/image_check.h"
#include "otp_image.h"

namespace otptool {

// Running mean and sum of squared deviations of each cell (Welford), over the valid blocks.
struct MeshAccumulator {
    otp_field_id field{};
    size_t n = 0;
    std::array<double, OTP_MESH_POINTS> mean{};
    std::array<double, OTP_MESH_POINTS> m2{};
};

struct LineModule {
    std::string file;
    uint32_t folder = 0;  // index into Line::folders
    ModuleStatus status = ModuleStatus::bad_input;
    uint32_t error_mask = 0;
    std::array<otp_block_verdict, OTP_BLOCK_COUNT> verdicts{};
    std::array<bool, OTP_BLOCK_COUNT> value_test_failed{};
    std::string manufactured;
    std::optional<int64_t> mtime;  // the file's modification time, seconds since 1970
    Digest image_sha256{};
    std::array<std::optional<Digest>, compared_block_count> block_sha256{};
};

struct Line {
    // Deques: they grow without copying what they hold, so that the peak is what is kept.
    std::deque<LineModule> modules;
    std::vector<std::string> folders;       // each file's parent folder, once each
    std::vector<std::deque<float>> values;  // [numeric column][module], NaN when empty
    std::vector<MeshAccumulator> meshes;    // one per mesh field, by mesh_fields
    // Another name of a file read once, as modules[first]: a link, a hard link.
    std::vector<std::pair<size_t, std::string>> other_names;
    std::vector<MeshReference> cells;         // the worst cells' reference the reader used
    size_t left_out = 0;                      // files of the folders that --name did not take
    std::vector<std::string> left_out_files;  // the first ones
};

Line empty_line();
// Adds a module; its image's check (null for bad input) feeds the mesh accumulators.
void add_module(Line& line, const ModuleRecord& record, const ImageCheck* check);

// The order of the line for the control charts: the files' order, or their modification times.
enum class LineOrder { file, mtime };

struct SummaryOptions {
    double outlier_z = 5;
    // The keys the groups are made of, in order: "date" (of manufacture), "folder" (the file's
    // parent), "station" (the name of the folder station_level levels up) or a numeric column.
    std::vector<std::string> group_by;
    size_t station_level = 1;
    std::string baseline;       // the group the others are compared with; "" for the first
    double alpha = 0.01;        // the chance of any false flag among all the groups' tests
    double min_effect = 0.5;    // the smallest shift of a mean flagged, in pooled sd (Cohen's d)
    double min_sd_ratio = 1.5;  // the smallest change of a spread flagged, as a ratio of sds
    LineOrder order = LineOrder::file;
    std::vector<std::string> chart_columns;  // empty: the columns a rule sets limits on
    size_t pareto_files = 10;                // the first files named for each reason
    // A customer's limits, COLUMN=LO:HI, in place of a rule's (or where no rule sets one).
    std::vector<std::string> customer_limits;
    // A measured column with one value over more than this share of its modules (over the line,
    // a date of manufacture or a group) is a finding: a station that wrote one module's values.
    double constant_share = 0.5;
    std::string limits_from;  // the reference limits' file; "" for none
    // Set by prepare_summary_options: the customer's limits by column, and the reference limits
    // read.
    std::vector<std::pair<const Column*, std::array<double, 2>>> customer_limits_by_column;
    std::optional<ReferenceLimits> reference;
};

// Checks the options that name columns or groups (--group-by, --chart, --customer-limits,
// --baseline without groups) and reads --limits-from, before a file of the line is read: an
// IoError (exit 2) at once. summarise_line takes the options so prepared.
void prepare_summary_options(SummaryOptions& options);

struct Counts {
    size_t files = 0, ok = 0, fail = 0, bad_input = 0;
};

// A failure reason: a block and its verdict ("awb invalid", "lsc does not fit"), a value test
// ("awb out of limit", "af out of range"), or "bad input". A module counts once for each of its
// reasons; share is of all files.
struct ParetoEntry {
    std::string reason;
    size_t count = 0;
    double share = 0;
    std::vector<std::string> files;  // the first ones
};

// A column's capability against the limits a rule sets, over the passing modules: Ppk from the
// overall sd (how the line performed), Cpk from the within-subgroup spread (what the process can
// do): the pooled sd of the groups when grouped, otherwise the moving range of neighbours in the
// line's order (mean moving range / 1.128). The PPM are the normal curve's share outside the
// limits at each spread.
// Observed: the modules with a value (passing or not) and those of them outside the limits, as
// parts per million: the expected PPM of a normal curve beside what the line did.
struct Capability {
    size_t n = 0;
    double mean = 0, sd = 0;
    double sigma_within = 0;
    std::optional<double> ppk, cpk;
    std::optional<double> ppm, ppm_within;
    size_t observed_n = 0, observed_outside = 0;
    double ppm_observed = 0;
    bool customer = false;  // the limits are the customer's (--customer-limits), not a rule's
};

struct ColumnStats {
    std::string column;
    size_t n = 0;
    double mean = 0, sd = 0, min = 0, q1 = 0, p1 = 0, p5 = 0, median = 0, q3 = 0, p95 = 0, p99 = 0,
           max = 0;
    double step = 0;  // the code step: the smallest gap between two of its values
    // The outlier test's centre and scale: the median and the quartiles' sd over the code steps.
    double robust_centre = 0, robust_sd = 0;
    std::optional<std::array<double, 2>> limits;  // where a rule sets limits
    std::optional<Capability> capability;         // with limits
};

// A module whose values lie far from the line's in one column or more: |x - median| / s beyond
// the limit, s the sd that the column's quartiles give over its code steps ((Q3 - Q1) / 1.349).
struct OutlyingValue {
    std::string column;
    double value = 0;
    double z = 0;
};
struct OutlyingModule {
    size_t module = 0;  // index into Line::modules
    std::string file;
    std::vector<OutlyingValue> values;  // in column order
};
struct Outliers {
    double z = 0;                      // the limit
    std::vector<std::string> columns;  // the columns tested
    size_t values_tested = 0;
    // The values a normal line of this size puts beyond the limit by chance.
    double expected_by_chance = 0;
    // The modules it makes outlying by chance, each module's values taken as independent.
    double modules_by_chance = 0;
    // The centres and scales are the reference limits', not the line's own.
    bool against_reference = false;
    std::vector<OutlyingModule> modules;  // in file order
};

// Files whose images ("image"), or whose valid blocks ("lsc block", ...), are byte-identical;
// a block is listed only when the images differ. "same file": the names of one file (read once,
// as the first), not a copy. The names are views of the line's own (valid while the line is): a
// line whose every image is there twice would otherwise hold each name twice.
struct Duplicate {
    std::string what;
    std::vector<std::string_view> files;
};

// A group's column: the values of its passing modules that are not outlying (listed apart):
// the process, not its faults. Against the baseline: the difference of the means, its effect size
// (Cohen's d), the ratio of the sds, and the p-values of Welch's t-test and of the F-test (only
// where both groups have a spread), as computed and after Holm's correction over every test of
// the summary.
struct GroupColumn {
    std::string column;
    size_t n = 0;
    double mean = 0, sd = 0;
    std::optional<double> baseline_mean, baseline_sd;
    std::optional<double> difference, effect, sd_ratio;
    std::optional<double> p_mean, p_sd;                    // as computed
    std::optional<double> p_mean_adjusted, p_sd_adjusted;  // Holm
    bool mean_flagged = false;    // significant after the correction and |effect| >= min_effect
    bool spread_flagged = false;  // significant after the correction and a ratio >= min_sd_ratio
    // Significant after the correction, but a shift or ratio below the thresholds: listed apart.
    bool mean_significant = false, spread_significant = false;
    // One change seen through several columns (awb_rg, awb_r_over_g, awb_dev_rg: the same effect
    // size): the text, the report and the verdict name it once, in the first column, with the
    // others; the others point to it (their own flags stay, column by column).
    std::vector<std::string> copies;
    std::string copy_of;
    std::optional<Capability> capability;  // with limits: within the group (moving range)
};

// A group: the modules sharing their keys' values ("st1 x 2026-12-23"); a module without a date
// or a column's value is in "(none)" for that key, sorted last. A column that takes one value in
// every group (the grouping itself, as mfg_day is by date, or a constant) is not compared, nor are
// the booleans, whose share is the pass rate's business.
struct Group {
    std::string group;
    size_t n = 0;
    size_t ok = 0;
    std::vector<GroupColumn> columns;
};

struct Groups {
    std::vector<std::string> keys;
    std::string baseline;
    size_t tests = 0;                 // the p-values Holm's correction is over
    std::vector<Group> groups;        // in key order
    std::vector<uint32_t> of_module;  // each module's group
};

// The share of passing modules of each hour, by the files' modification times (UTC).
struct HourYield {
    int64_t hour = 0;  // seconds since 1970 of its start
    size_t files = 0, ok = 0;
};

struct MeshSummary {
    otp_field_id field{};
    size_t n = 0;  // modules with the block valid
    std::array<double, OTP_MESH_POINTS> mean{};
    std::array<double, OTP_MESH_POINTS> sd{};
};

// The AF block's stored macro and infinity of each module with the block valid.
struct AfPoint {
    size_t module = 0;
    int32_t macro = 0, infinity = 0;
    bool in_range = false;
};

// What would pass silently, and what the reference limits show: each a finding of the verdict.
enum class FindingKind {
    constant,         // a measured column with one value over a share of its modules
    unusual_value,    // a fixed column (module id, a version) other than the line's usual value
    far_date,         // a manufacturing date far from the line's other dates
    reference_shift,  // against --limits-from: a column's mean or spread moved
};
const char* finding_kind_name(FindingKind kind);  // "constant", "unusual value", ...

struct Finding {
    FindingKind kind{};
    std::string column;               // the column, or "manufactured"
    std::vector<std::string> copies;  // other columns that show the same modules' finding
    std::string scope;                // "the line", "date 2026-12-24", "group st1"
    size_t modules = 0;               // the modules concerned
    size_t of = 0;                    // of so many modules of the scope with a value
    std::string detail;               // what was found: "all at 565", "43 (usual 42)", ...
    std::vector<std::string> files;   // the first ones
};

// A control chart whose points beyond 3 sigma are more than chance gives (Poisson, below the
// alarm's p): the process moved, not the noise a stable line shows.
struct ChartAlarm {
    std::string column;
    size_t beyond = 0;
    double expected = 0;
    double p = 0;
};

// The verdict: each thing to act on, most urgent first, in one line; needs_look when any.
// Failures, bad input, silent findings, flagged groups, chart alarms and more outlying modules
// than chance are each a reason; the flags a stable line's charts raise by chance, an outlier
// or two and comparisons below the thresholds are not.
struct Verdict {
    bool needs_look = false;
    std::vector<std::string> actions;
};

struct LineSummary {
    Counts counts;
    size_t left_out = 0;                      // files of the folders that --name did not take
    std::vector<std::string> left_out_files;  // the first ones
    std::vector<ParetoEntry> pareto;          // most frequent first
    std::vector<ColumnStats> columns;         // numeric columns with a value, in table order
    Outliers outliers;
    std::vector<Duplicate> duplicates;
    std::optional<Groups> groups;  // with group_by
    LineOrder order = LineOrder::file;
    std::vector<ControlChart> charts;
    std::vector<HourYield> yield_by_hour;  // with the order by time
    std::vector<MeshSummary> meshes;
    std::vector<AfPoint> af_points;
    std::vector<Finding> findings;
    std::vector<ChartAlarm> chart_alarms;
    bool against_reference = false;  // with --limits-from
    Verdict verdict;
};

// A p-value as the text prints it: "p 0.0031", "p 1.2e-128", and below the smallest normal double
// (where the tests' tails underflow) "p < 1e-300".
std::string p_value_text(double p);

// The exit status of stats and report: 2 for bad input (the read's code), otherwise 1 when the
// line needs a look, 0 for a clean line.
int summary_exit_code(int read_code, const LineSummary& summary);

// The limits a later period is judged against, from this line's summary (--save-limits).
ReferenceLimits reference_limits_of(const Line& line, const LineSummary& summary);

// The summary of a line, with options prepared; an IoError for a baseline that is no group.
LineSummary summarise_line(const Line& line, const SummaryOptions& options);

}  // namespace otptool
