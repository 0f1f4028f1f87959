// SPDX-License-Identifier: Apache-2.0
// The report of otptool run, as text and as JSON.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "io/facts.h"
#include "run/camera_stack.h"

namespace otptool {

// The report of the run: what the plug-in did, as text and as JSON (report_text, report_json).
Report run_report(const RunResult& result);

// Runs the camera stack and prints the report; 0 when the pass published "ok", 1 otherwise.
int run_command(const RunOptions& options, bool as_json);

void add_run_command(CLI::App& app);

}  // namespace otptool
