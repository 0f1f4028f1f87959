// SPDX-License-Identifier: Apache-2.0
// The report of otptool run, as text and as JSON.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "io/json_file.h"
#include "run/camera_stack.h"

namespace otptool {

std::string run_report_text(const RunResult& result);
Json run_report_json(const RunResult& result);

// Runs the camera stack and prints the report; 0 when the pass published "ok", 1 otherwise.
int run_command(const RunOptions& options, bool as_json);

void add_run_command(CLI::App& app);

}  // namespace otptool
