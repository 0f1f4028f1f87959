// SPDX-License-Identifier: Apache-2.0
// otptool report: a factory line's summary as one HTML page — the counts and the failure Pareto,
// the AWB deviations against their limits, the AF positions and range, the lens-shading corner
// ratios, control charts, heat maps of the line's mean and spread of every mesh, and the tables
// of groups, outliers and duplicates.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "line/line_inputs.h"
#include "line/line_summary.h"
#include "report/page.h"

namespace otptool {

struct ReportOptions {
    LineInputs inputs;
    SummaryOptions summary;
    std::string output;
};

// The most rows a table of the page shows, so that the page prints in a few sheets; the note
// under a cut table counts the rows left out, and stats --json lists them all.
constexpr size_t report_table_rows = 20;
// The most file names a cell of a table lists before it counts the rest.
constexpr size_t report_names = 10;

Page line_page(const Line& line, const LineSummary& summary, const SummaryOptions& options);

// Writes the page; the exit code of the worst file, as stats has it.
int report_command(const ReportOptions& options);

// Registers otptool report.
void add_report_command(CLI::App& parent);

}  // namespace otptool
