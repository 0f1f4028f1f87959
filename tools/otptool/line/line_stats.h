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
};

// Reads every input into a line (the report's road too); the exit code of the worst file.
int read_whole_line(const LineInputs& inputs, Line& line);

// The JSON names are stable: scripts read them. Reals are written as the shortest text of their
// float, p-values in full.
Json summary_json(const LineSummary& summary);
std::string summary_text(const LineSummary& summary);

int stats_command(const StatsOptions& options);

}  // namespace otptool
