// SPDX-License-Identifier: Apache-2.0
// otptool stats: the line's summary as text or JSON.
#pragma once

#include <string>

#include "io/json_file.h"
#include "line/line_inputs.h"
#include "line/line_summary.h"

namespace otptool {

struct StatsOptions {
    LineInputs inputs;
    SummaryOptions summary;
    bool json = false;
    bool full = false;        // every list of the text in full, not its first rows
    std::string save_limits;  // the reference limits' file to write; "" for none
};

// Reads every input into a line (the report's road too), the worst cells against the reference
// limits when given; the exit code of the worst file, or 2 when no image was read.
int read_whole_line(const LineInputs& inputs, const ReferenceLimits* limits, Line& line);

// count of total as a percentage that never rounds to a lie: 100 % only when count is total, 0 %
// only when it is 0, two significant digits below 1 % ("0.016 %"), and as many decimals as keep a
// share short of the whole below 100 ("99.984 %").
std::string share_text(size_t count, size_t total);

// PPM as the text and the report print them: an expected PPM with the precision a normal curve's
// far tail has ("< 0.001" below it), an observed one as counted; three digits, and whole numbers
// from 1000 ("2010", not "2.01e+03").
std::string expected_ppm_text(double ppm);
std::string observed_ppm_text(double ppm);

// Both render one report of the summary's facts (io/facts.h), each fact written in one place. The
// JSON names are stable: scripts read them. Reals are written as the shortest text of their float,
// p-values and PPM in full (a float would make 1e-90 nought).
Json summary_json(const Line& line, const LineSummary& summary);
// Prints json_text(summary_json(...)), its duplicates written one at a time: a line with many
// copies would otherwise hold their names twice more, as JSON and as its text.
void print_summary_json(const Line& line, const LineSummary& summary);
// The text is bounded: each list shows its first rows and counts the rest, unless full.
std::string summary_text(const Line& line, const LineSummary& summary, bool full);

int stats_command(const StatsOptions& options);

}  // namespace otptool
