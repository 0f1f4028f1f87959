// SPDX-License-Identifier: Apache-2.0
// What every subcommand shares on the command line: its registration with the action main runs,
// and the options of more than one subcommand (an image's window in a longer dump, the output).
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "io/image_file.h"

namespace otptool {

// The help text of an output option: how a file is written.
extern const char output_help[];

// Adds the subcommand `name`; once the whole command line is parsed, main runs the action of
// the subcommand given, and its result is the exit code. Each room registers its commands with
// a function of its own (add_inspect_command(app)), so a new command is one line of main.
CLI::App* add_command(CLI::App& app, const std::string& name, const std::string& description,
                      std::function<int()> action);

// The same for a command that runs on a record of options: the subcommand fills the record
// (returned with it) as the command line is parsed, and `run` then takes it.
template <typename Options>
std::pair<CLI::App*, Options*> add_command(CLI::App& app, const std::string& name,
                                           const std::string& description,
                                           int (*run)(const Options&)) {
    auto options = std::make_shared<Options>();
    CLI::App* command =
            add_command(app, name, description, [options, run] { return run(*options); });
    return {command, options.get()};
}

// The action of the subcommand the command line chose; exit_input when there is none.
int run_chosen_command(const CLI::App& app);

// --offset and --length, which fill the window as they are given: decimal or 0x hex, a leading
// 0 being decimal as the help says. `what` names the image the window is taken from, `note` ends
// the help of --offset.
void add_window_options(CLI::App& command, ImageWindow& window, const std::string& what,
                        const std::string& note = "");

}  // namespace otptool
