// SPDX-License-Identifier: Apache-2.0
// The command-line parser's errors in the tool's words: one short line that names what is wrong
// and, where it can, what was meant. The subcommands are named from the command table.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace otptool {

// The words before the subcommand: only --help and --version belong there. "" when all is well.
std::string check_before_subcommand(const CLI::App& app, int argc, char** argv);

// The line for an error of the parser.
std::string usage_error(const CLI::App& app, const CLI::ParseError& error);

// A subcommand that does not exist, with the one meant or the list of them.
std::string unknown_subcommand(const CLI::App& app, const std::string& name);

const CLI::App* find_subcommand(const CLI::App& app, const std::string& name);

}  // namespace otptool
