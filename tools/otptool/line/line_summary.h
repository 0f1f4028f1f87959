// SPDX-License-Identifier: Apache-2.0
// A factory line: what is kept of each module read (streamed one image at a time, never all
// bytes held), and the line's summary computed from it: counts, the failure Pareto, each numeric
// column's statistics and process capability, outliers, duplicates, groups compared against the
// first, and the line's mean and spread of each mesh cell.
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
#include <utility>
#include <vector>

#include "model/columns.h"
#include "model/image_check.h"
#include "otp_image.h"

namespace otptool {

enum class GroupBy { date, folder };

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
};

Line empty_line();
// Adds a module; its image's check (null for bad input) feeds the mesh accumulators.
void add_module(Line& line, const ModuleRecord& record, const ImageCheck* check);

struct SummaryOptions {
    double outlier_z = 3.5;
    std::optional<GroupBy> group_by;
    double alpha = 0.001;
    size_t pareto_files = 10;  // the first files named for each reason
};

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

struct ColumnStats {
    std::string column;
    size_t n = 0;
    double mean = 0, sd = 0, min = 0, p1 = 0, p5 = 0, median = 0, p95 = 0, p99 = 0, max = 0;
    std::optional<double> cpk;  // where a rule sets limits
    std::optional<std::array<double, 2>> limits;
};

// Robust z: 0.6745 (x - median) / MAD; when the MAD is 0, (x - median) / (1.2533 mean absolute
// deviation); no outliers when that is 0 too.
struct Outlier {
    std::string column;
    size_t module = 0;  // index into Line::modules
    std::string file;
    double value = 0;
    double z = 0;
};

// Files whose images ("image"), or whose valid blocks ("lsc block", ...), are byte-identical;
// a block is listed only when the images differ. "same file": the names of one file (read once,
// as the first), not a copy.
struct Duplicate {
    std::string what;
    std::vector<std::string> files;
};

struct GroupColumn {
    std::string column;
    size_t n = 0;
    double mean = 0, sd = 0;
    std::optional<double> p_mean;  // Welch t-test against the first group
    std::optional<double> p_sd;    // F-test of the variances against the first group
    bool flagged = false;          // a p-value below alpha
};

// A group's column takes the values of its passing modules, without the column's outliers
// (listed apart): the process, not its faults. The booleans, and with --group-by date the date's
// own columns, are not compared. Modules without a date form the last group, "(no date)".
struct Group {
    std::string group;
    size_t n = 0;
    double pass_rate = 0;
    std::vector<GroupColumn> columns;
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

struct LineSummary {
    Counts counts;
    std::vector<ParetoEntry> pareto;   // most frequent first
    std::vector<ColumnStats> columns;  // numeric columns with a value, in table order
    std::vector<Outlier> outliers;     // by column, then file order
    std::vector<Duplicate> duplicates;
    std::vector<Group> groups;  // with group_by, in group order (dates and folders sorted)
    std::vector<MeshSummary> meshes;
    std::vector<AfPoint> af_points;
};

LineSummary summarise_line(const Line& line, const SummaryOptions& options);
// The group a module belongs to: its manufacturing date ("(no date)" without one), or its file's
// parent folder.
std::string group_key(const Line& line, const LineModule& module, GroupBy by);

}  // namespace otptool
