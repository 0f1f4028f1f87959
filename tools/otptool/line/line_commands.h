// SPDX-License-Identifier: Apache-2.0
// The line commands' place on the command line: each adds its subcommand with its options.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "line/line_summary.h"

namespace otptool {

// otptool table: one row per file, as CSV, TSV or JSON Lines.
void add_table_command(CLI::App& parent);
// otptool stats: the line's counts, failure Pareto, statistics, outliers, duplicates and groups.
void add_stats_command(CLI::App& parent);

// The exit status of stats and report, for their help.
extern const char verdict_help[];

// The options of a line's summary that stats and report share: --outlier-z, --group-by (the
// command's use of the groups ends its help), --alpha and the rest.
void add_summary_options(CLI::App& command, SummaryOptions& summary,
                         const std::string& group_by_use);

}  // namespace otptool
