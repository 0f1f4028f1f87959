// SPDX-License-Identifier: Apache-2.0
// The line commands' place on the command line: each adds its subcommand with its options and
// returns what runs it once the command line is parsed.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace otptool {

struct LineCommand {
    CLI::App* app;
    std::function<int()> run;  // the exit code
};

// otptool table: one row per file, as CSV, TSV or JSON Lines.
LineCommand add_table_command(CLI::App& parent);
// otptool stats: the line's counts, failure Pareto, statistics, outliers, duplicates and groups.
LineCommand add_stats_command(CLI::App& parent);

}  // namespace otptool
