// SPDX-License-Identifier: Apache-2.0
// otptool: the camera stack's road through the plug-in on the host, and the OTP image tools
// around it. Each subcommand lives in its own room; this file only reads the command line.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "image/build.h"
#include "image/diff.h"
#include "image/image_report.h"
#include "io/errors.h"
#include "io/image_file.h"
#include "io/output.h"
#include "line/line_commands.h"
#include "plot/plot.h"
#include "report/line_report.h"
#include "run/locations.h"
#include "run/run_report.h"

namespace {

constexpr char build_help[] =
    R"(The JSON names blocks and, in them, fields of the image map. A block named in the JSON is
sealed (flag 1, checksum of its bytes) unless it gives its own "checksum" number, "state":
"empty" or "corrupt", or a flag other than 1. Blocks and fields not named keep the bytes of
--from IMAGE, or zeros. "size" below 4954 cuts the image to a truncated dump. The output of
"inspect --json" is valid input and gives back the same bytes. JSON from standard input ("-")
names payload files relative to the current folder.)";

constexpr char output_help[] =
    R"(Output: "-" is standard output (refused when it is a terminal). A symlink is written
through to its target; an existing file keeps its mode, owner and group; a file you may not
write, or one with other hard links, is refused rather than replaced; a device or FIFO is written
directly. A failure leaves no half file.)";

constexpr char inspect_help[] =
    R"(With several files, one line a file (the six verdicts, the error mask, the number of
warnings) and a closing total; the exit code is the worst over all files. Warnings name values
the plug-in accepts but an engineer should look at; they never change the verdicts.
For git: .gitattributes "*.otp diff=otp" and
  git config diff.otp.textconv "otptool inspect --textconv")";

int fail(const std::string& message) {
    std::fprintf(stderr, "otptool: %s\n", message.c_str());
    return otptool::exit_input;
}

// An error of the command-line parser is one short line; CLI11's may list every extra argument
// or span lines. The tool's own messages are printed whole: a long path is part of the reason.
constexpr size_t max_usage_line = 160;

int fail_usage(std::string message) {
    message = message.substr(0, message.find('\n'));
    if (message.size() > max_usage_line) message = message.substr(0, max_usage_line - 3) + "...";
    return fail(message);
}

size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string unknown_subcommand(const CLI::App& app, const std::string& name) {
    std::string closest;
    std::string names;
    size_t best = std::string::npos;
    for (const CLI::App* sub : app.get_subcommands({})) {
        names += (names.empty() ? "" : ", ") + sub->get_name();
        const size_t distance = edit_distance(name, sub->get_name());
        if (distance < best) best = distance, closest = sub->get_name();
    }
    std::string message = "unknown subcommand \"" + name + "\"";
    // Suggested only when it is a slip of the keyboard, not another word.
    if (best <= 2) return message + "; did you mean \"" + closest + "\"?";
    return message + " (the subcommands are " + names + ")";
}

const CLI::App* find_subcommand(const CLI::App& app, const std::string& name) {
    for (const CLI::App* sub : app.get_subcommands({})) {
        if (sub->get_name() == name) return sub;
    }
    return nullptr;
}

// The subcommands that have the option, for a message about an option given in the wrong place.
std::string subcommands_with(const CLI::App& app, const std::string& option) {
    std::string names;
    for (const CLI::App* sub : app.get_subcommands({})) {
        if (sub->get_option_no_throw(option) != nullptr) {
            names += (names.empty() ? "" : ", ") + sub->get_name();
        }
    }
    return names;
}

// The words before the subcommand: only --help and --version belong there. "" when all is well.
std::string check_before_subcommand(const CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "-h" || word == "--help" || word == "--version") continue;
        if (word.empty() || word[0] != '-') {
            return find_subcommand(app, word) == nullptr ? unknown_subcommand(app, word) : "";
        }
        const std::string option = word.substr(0, word.find('='));
        const std::string owners = subcommands_with(app, option);
        if (owners.empty()) return "unknown option " + option;
        std::string message = option;
        message += " belongs after the subcommand: it is an option of ";
        return message += owners;
    }
    return "";
}

// An argument CLI11 did not expect: an option of another subcommand, or one file too many.
std::string extras_message(const CLI::App& app, const CLI::App& sub,
                           const std::vector<std::string>& extras) {
    for (const std::string& extra : extras) {
        if (extra.empty() || extra[0] != '-') continue;
        const std::string option = extra.substr(0, extra.find('='));
        const std::string owners = subcommands_with(app, option);
        return sub.get_name() + " has no option " + option +
               (owners.empty() ? "" : " (" + owners + " has)");
    }
    return sub.get_name() + ": unexpected argument \"" + extras.front() + "\"" +
           (extras.size() > 1 ? " and " + std::to_string(extras.size() - 1) + " more" : "");
}

// A byte count of a window, decimal or 0x hex, from low to high; CLI11's own range message
// prints its bounds as floating point.
CLI::Validator window_number(uint64_t low, uint64_t high) {
    const std::string range = "a number from " + std::to_string(low) + " to " +
                              std::to_string(high) + " (decimal or 0x hex)";
    return {[low, high, range](const std::string& text) -> std::string {
                const bool hex =
                    text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
                const std::string digits = hex ? text.substr(2) : text;
                const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
                // Up to 64 KiB, a few digits; more would overflow the parse.
                constexpr size_t max_digits = 8;
                if (digits.empty() || digits.size() > max_digits ||
                    digits.find_first_not_of(allowed) != std::string::npos) {
                    return "expected " + range + ", found \"" + text.substr(0, max_digits * 2) +
                           "\"";
                }
                const uint64_t value = std::stoull(digits, nullptr, hex ? 16 : 10);
                if (value < low || value > high)
                    return text + " is out of range; expected " + range;
                return "";
            },
            "BYTES"};
}

// "build: give the JSON file", from the first required argument not given: CLI11 names it by
// the variable it fills.
std::string missing_argument(const CLI::App& sub) {
    for (const CLI::Option* option : sub.get_options()) {
        if (!option->get_required() || option->count() > 0) continue;
        const std::string& description = option->get_description();
        const std::string what = description.substr(0, description.find(" ("));
        if (!option->nonpositional()) {
            return sub.get_name() + ": give the " + what;
        }
        return sub.get_name() + ": give " + option->get_name() + ", the " + what;
    }
    return "";
}

void add_window(CLI::App* sub, uint32_t& offset, uint32_t& length, const char* applies) {
    sub->add_option("--offset", offset,
                    std::string("take the image from this byte of a longer dump (a whole-EEPROM "
                                "read)") +
                        applies)
        ->check(window_number(0, otptool::max_dump_size - 1));
    sub->add_option("--length", length, "take this many bytes (at most 4954) as the image")
        ->check(window_number(1, OTP_IMAGE_SIZE));
}

otptool::ImageWindow window_of(const CLI::App* sub, uint32_t offset, uint32_t length) {
    otptool::ImageWindow window;
    if (sub->count("--offset") > 0) window.offset = offset;
    if (sub->count("--length") > 0) window.length = length;
    return window;
}

int dispatch(int argc, char** argv) {
    // Named, so that every usage line says "otptool", not the path it was started by.
    CLI::App app{
        "otptool: run the S5K2L9 OTP plug-in in an emulated camera stack, and inspect, "
        "build, diff and plot OTP images",
        "otptool"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("otptool ") + OTPTOOL_VERSION,
                         "print the version and exit");

    otptool::RunOptions run;
    run.image = otptool::default_image();
    run.plugin_dir = otptool::default_plugin_dir();
    bool run_json = false;
    CLI::App* run_app = app.add_subcommand(
        "run",
        "Run the plug-in the way the camera stack does, on IMAGE (default: the bundled "
        "flawless module), and print a report. Exit 0 when it publishes \"ok\", 1 when "
        "\"fail\", 2 on bad input, 3 when the plug-in does not load or its descriptor "
        "is wrong.");
    run_app->add_option("image", run.image, "OTP image read by the emulated EEPROM")
        ->capture_default_str();
    run_app->add_option("--plugin-dir", run.plugin_dir, "folder the plug-in is loaded from")
        ->envname("OTPTOOL_PLUGIN_DIR")
        ->capture_default_str();
    run_app->add_option("--data-root", run.data_root,
                        "existing host folder that stands for the device's /data, locked for the "
                        "run (default: a fresh folder for each run, removed after it)");
    run_app->add_flag(
        "--no-camera-folder", [&run](int64_t) { run.camera_folder = false; },
        "leave misc/camera out of the data root, as on a device without it");
    run_app->add_flag("--short-read", run.short_read,
                      "let the EEPROM deliver fewer bytes than the read plan asks for");
    run_app->add_flag("--json", run_json, "print the report as JSON");

    otptool::InspectOptions inspect;
    uint32_t inspect_offset = 0;
    uint32_t inspect_length = 0;
    CLI::App* inspect_app = app.add_subcommand(
        "inspect",
        "Decode IMAGE... (\"-\": standard input) without the plug-in: every block's verdict "
        "and field, and warnings. Exit 0 when every block is valid and in range, 1 when not, "
        "2 on bad input.");
    inspect_app->footer(inspect_help);
    inspect_app->add_option("image", inspect.paths, "OTP images or truncated dumps")->required();
    CLI::Option* json_flag =
        inspect_app->add_flag("--json", inspect.json,
                              "print JSON that build reads back (one object a line for several "
                              "files)");
    inspect_app->add_flag("--hex", inspect.hex, "show each block's bytes field by field")
        ->excludes(json_flag);
    inspect_app->add_flag("--strict", inspect.strict, "exit 1 on any warning");
    inspect_app->add_flag("--summary", inspect.batch, "one line a file, even for one file");
    inspect_app
        ->add_flag("--textconv", inspect.textconv,
                   "for git diff: the text report without the file name, exit 0 whatever the "
                   "verdict")
        ->excludes(json_flag);
    add_window(inspect_app, inspect_offset, inspect_length, "");

    otptool::BuildCommand build;
    CLI::App* build_app = app.add_subcommand(
        "build",
        "Build an OTP image from JSON; the output of inspect --json builds back the "
        "same bytes.");
    build_app->footer(std::string(build_help) + "\n" + output_help);
    build_app->add_option("json", build.json_path, "JSON file (\"-\": standard input)")->required();
    build_app
        ->add_option("-o,--output", build.output, "image file to write (\"-\": standard output)")
        ->required();
    build_app->add_option("--from", build.from, "image to start from");
    build_app->add_flag("--seal", build.seal_all,
                        "reseal every present block, whatever checksum the JSON gives");

    otptool::DiffOptions diff;
    uint32_t diff_offset = 0;
    uint32_t diff_length = 0;
    CLI::App* diff_app = app.add_subcommand(
        "diff",
        "Compare two images block by block and field by field. Exit 0 when they are "
        "the same, 1 when not, 2 on bad input.");
    diff_app->add_option("a", diff.a, "first image (\"-\": standard input)")->required();
    diff_app->add_option("b", diff.b, "second image")->required();
    CLI::Option* diff_json =
        diff_app->add_flag("--json", diff.json, "print the differences as JSON");
    diff_app->add_flag("-q,--quiet", diff.quiet, "print nothing; only the exit code")
        ->excludes(diff_json);
    add_window(diff_app, diff_offset, diff_length,
               "; an image of at most 4954 bytes is taken whole, so a dump compares with an image");

    std::string plot_path;
    std::string plot_output;
    uint32_t plot_offset = 0;
    uint32_t plot_length = 0;
    CLI::App* plot_app = app.add_subcommand(
        "plot", "Draw the lens-shading planes and the PDAF gain maps of IMAGE as heat maps.");
    plot_app->footer(output_help);
    plot_app->add_option("image", plot_path, "OTP image or truncated dump (\"-\": standard input)")
        ->required();
    plot_app->add_option("-o,--output", plot_output, "PNG file to write (\"-\": standard output)")
        ->required();
    add_window(plot_app, plot_offset, plot_length, "");

    const otptool::LineCommand table = otptool::add_table_command(app);
    const otptool::LineCommand stats = otptool::add_stats_command(app);
    const otptool::LineCommand report = otptool::add_report_command(app);

    std::string help_topic;
    CLI::App* help_app = app.add_subcommand("help", "Show the help of otptool or of a subcommand.");
    help_app->add_option("subcommand", help_topic, "the subcommand");

    const std::string misplaced = check_before_subcommand(app, argc, argv);
    if (!misplaced.empty()) return fail_usage(misplaced);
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
    } catch (const CLI::ExtrasError& error) {
        for (CLI::App* sub : app.get_subcommands()) {
            return fail_usage(extras_message(app, *sub, sub->remaining()));
        }
        return fail_usage(error.what());
    } catch (const CLI::RequiredError& error) {
        if (app.get_subcommands().empty()) {
            return fail_usage("a subcommand is required: run, inspect, build, diff, plot or help");
        }
        for (const CLI::App* sub : app.get_subcommands()) {
            const std::string missing = missing_argument(*sub);
            if (!missing.empty()) return fail_usage(missing);
        }
        return fail_usage(error.what());
    } catch (const CLI::ParseError& error) {
        return fail_usage(error.what());
    }

    if (*run_app) return otptool::run_command(run, run_json);
    if (*inspect_app) {
        inspect.window = window_of(inspect_app, inspect_offset, inspect_length);
        return otptool::inspect_command(inspect);
    }
    if (*build_app) return otptool::build_command(build);
    if (*diff_app) {
        diff.window = window_of(diff_app, diff_offset, diff_length);
        return otptool::diff_command(diff);
    }
    if (*plot_app) {
        return otptool::plot_command(plot_path, window_of(plot_app, plot_offset, plot_length),
                                     plot_output);
    }
    if (*table.app) return table.run();
    if (*stats.app) return stats.run();
    if (*report.app) return report.run();
    if (*help_app) {
        // The formatter directly: App::help() would show the help of "help" itself.
        const auto formatter = app.get_formatter();
        if (help_topic.empty()) {
            otptool::print(formatter->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal));
        } else if (const CLI::App* sub = find_subcommand(app, help_topic)) {
            otptool::print(formatter->make_help(sub, app.get_name() + " " + sub->get_name(),
                                                CLI::AppFormatMode::Normal));
        } else {
            return fail_usage(unknown_subcommand(app, help_topic));
        }
        return otptool::exit_ok;
    }
    return otptool::exit_input;
}

}  // namespace

int main(int argc, char** argv) {
    int code = otptool::exit_input;
    try {
        code = dispatch(argc, argv);
    } catch (const otptool::InputError& error) {
        return fail(error.what());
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
