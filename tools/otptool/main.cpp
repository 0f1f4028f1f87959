// SPDX-License-Identifier: Apache-2.0
// otptool: the camera stack's road through the plug-in on the host, and the OTP image tools
// around it. Each subcommand lives in its room and registers itself there; this file only builds
// the command table, parses the command line and runs the subcommand given.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <memory>

#include "image/build.h"
#include "image/diff.h"
#include "image/report_command.h"
#include "io/command.h"
#include "io/errors.h"
#include "io/output.h"
#include "line/line_commands.h"
#include "plot/plot.h"
#include "report/line_report.h"
#include "run/run_report.h"
#include "usage_errors.h"
#include "watch/watch_command.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "otptool: %s\n", message.c_str());
    return otptool::exit_input;
}

void add_help_command(CLI::App& app) {
    auto topic = std::make_shared<std::string>();
    CLI::App* help = otptool::add_command(
            app, "help", "Show the help of otptool or of a subcommand.", [&app, topic] {
                // The formatter directly: App::help() would show the help of "help" itself.
                const auto formatter = app.get_formatter();
                if (topic->empty()) {
                    otptool::print(
                            formatter->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal));
                } else if (const CLI::App* sub = otptool::find_subcommand(app, *topic)) {
                    otptool::print(formatter->make_help(sub, app.get_name() + " " + sub->get_name(),
                                                        CLI::AppFormatMode::Normal));
                } else {
                    return fail(otptool::unknown_subcommand(app, *topic));
                }
                return otptool::exit_ok;
            });
    help->add_option("subcommand", *topic, "the subcommand");
}

int dispatch(int argc, char** argv) {
    // Named, so that every usage line says "otptool", not the path it was started by.
    CLI::App app{
            "otptool: run the S5K2L9 OTP plug-in in an emulated camera stack, and work on OTP "
            "images "
            "without it",
            "otptool"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("otptool ") + OTPTOOL_VERSION,
                         "print the version and exit");
    otptool::add_run_command(app);
    otptool::add_inspect_command(app);
    otptool::add_build_command(app);
    otptool::add_diff_command(app);
    otptool::add_plot_command(app);
    otptool::add_table_command(app);
    otptool::add_stats_command(app);
    otptool::add_report_command(app);
    otptool::add_watch_command(app);
    add_help_command(app);

    const std::string misplaced = otptool::check_before_subcommand(app, argc, argv);
    if (!misplaced.empty()) return fail(misplaced);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // Printed here rather than by CLI11, so that it goes through the checked output.
        otptool::print(app.help());
        return otptool::exit_ok;
    } catch (const CLI::CallForAllHelp&) {
        otptool::print(app.help("", CLI::AppFormatMode::All));
        return otptool::exit_ok;
    } catch (const CLI::CallForVersion& version) {
        otptool::print(version.what() + std::string("\n"));
        return otptool::exit_ok;
    } catch (const CLI::ParseError& error) {
        return fail(otptool::usage_error(app, error));
    }
    return otptool::run_chosen_command(app);
}

}  // namespace

int main(int argc, char** argv) {
    int code = otptool::exit_input;
    try {
        code = dispatch(argc, argv);
    } catch (const otptool::PluginError& error) {
        std::fprintf(stderr, "otptool: %s\n", error.what());
        return otptool::exit_plugin;
    } catch (const std::exception& error) {
        return fail(error.what());
    } catch (...) {
        return fail("an error without a message");
    }
    // Every report is on standard output: it must all have got there.
    const std::string unwritten = otptool::flush_standard_output();
    if (!unwritten.empty()) return fail(unwritten);
    return code;
}
