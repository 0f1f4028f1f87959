// SPDX-License-Identifier: Apache-2.0
#include "image/report_command.h"

#include <algorithm>
#include <cstdio>

#include "image/image_report.h"
#include "io/command.h"
#include "io/errors.h"
#include "io/file_io.h"
#include "io/json_file.h"
#include "io/names.h"
#include "io/output.h"
#include "io/text.h"

namespace otptool {

namespace {

// Runs the inspect subcommand, from its options to its exit code. The parser fills one
// InspectOptions record, inspect_command refuses combinations that cannot work, and then either
// inspect_batch prints a line a file or inspect_one prints a whole report. Both get their data
// from inspect_file and their verdict on it from exit_code. Bad input travels as IoError: a batch
// notes it and goes on to the next file, textconv turns it into text, and otherwise it leaves
// inspect_command for the caller.
constexpr char inspect_help[] =
        R"(With several files, one line a file (the six verdicts, the error mask, the number of
warnings, or "bad input" and why) and a closing total; the exit code is the worst over all files.
Warnings name values the plug-in accepts but an engineer should look at; they never change the
verdicts.
For git: .gitattributes "*.otp diff=otp" and
  git config diff.otp.textconv "otptool inspect --textconv")";

// What one file yields. The members build on each other in this order: the check is made from the
// image, the warnings from both.
struct Inspected {
    otp::Image image;
    ImageCheck check;
    std::vector<Warning> warnings;
};

// The check and the warnings start empty and are filled in place, because each needs what was
// stored before it. An IoError passes through, so the caller decides whether it ends the run.
Inspected inspect_file(const std::string& path, const ImageWindow& window) {
    Inspected out{load_image(path, window), {}, {}};
    out.check = check_image(out.image);
    out.warnings = image_warnings(out.image, out.check);
    return out;
}

// A failed check counts whatever strict says, while warnings count only with it: a good image with
// two warnings gives 0, or 1 under strict.
int exit_code(const Inspected& inspected, bool strict) {
    if (!inspected.check.good()) return exit_findings;
    return strict && !inspected.warnings.empty() ? exit_findings : exit_ok;
}

// An error's message without the file name it starts with, for a line that names the file
// already or a name that means nothing to the reader (git's temporary file).
std::string without_name(const std::string& message, const std::string& name) {
    const std::string prefix = name + ": ";
    // Searching backwards from position 0 can match only at the start, so a name further on in the
    // message stays. With the name "a.otp", "a.otp: too short" becomes "too short".
    return message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
}

// Each file adds to exactly one of ok, failed and bad, so these three sum to the number of files;
// warned overlaps with the first two.
int inspect_batch(const InspectOptions& options) {
    int worst = exit_ok;
    size_t ok = 0;
    size_t failed = 0;
    size_t bad = 0;
    size_t warned = 0;
    for (const std::string& path : options.paths) {
        const std::string file = input_name(path);
        try {
            const Inspected inspected = inspect_file(path, options.window);
            const int code = exit_code(inspected, options.strict);
            // The codes rise with severity, so the maximum is the worst: files giving 0, 1 and 0
            // end in 1.
            worst = std::max(worst, code);
            // The conditional picks the counter itself, not a copy, so the increment lands in ok
            // or failed. Without strict, a good file with warnings counts in both ok and warned.
            ++(code == exit_ok ? ok : failed);
            if (!inspected.warnings.empty()) ++warned;
            print(options.json ? json_line(batch_json(file, inspected.check, inspected.warnings))
                               : batch_line(file, inspected.check, inspected.warnings));
        } catch (const IoError& error) {
            // No max is needed: exit_input is above both codes exit_code can return, and the max
            // for later files cannot lower it.
            worst = exit_input;
            ++bad;
            // The error goes to stderr in full and to standard output as this file's own line, so
            // the output keeps a line for a file that could not be read.
            std::fprintf(stderr, "otptool: %s\n", error.what());
            print(options.json ? json_line({{"file", printable_name(file)},
                                            {"error", printable_name(error.what())}})
                               : file + ": bad input: " + without_name(error.what(), file) + "\n");
        }
    }
    const size_t files = options.paths.size();
    if (options.json) {
        // The totals sit under one "total" key, which tells this last object from those of the
        // files, where "file" is at the top.
        print(json_line({{"total",
                          {{"files", files},
                           {"ok", ok},
                           {"findings", failed},
                           {"bad_input", bad},
                           {"with_warnings", warned}}}}));
    } else {
        print(strprintf("%zu files: %zu ok, %zu with findings, %zu bad input; %zu with warnings\n",
                        files, ok, failed, bad, warned));
    }
    return worst;
}

int inspect_one(const std::string& path, const InspectOptions& options) {
    const Inspected inspected = inspect_file(path, options.window);
    TextOptions text;
    // git hands textconv a temporary file; its name would differ between the two sides.
    if (!options.textconv) text.file = input_name(path);
    text.hex = options.hex;
    // A window given without an offset starts at 0; with no window the field stays empty, which is
    // different from 0.
    if (options.window.given()) text.dump_offset = options.window.offset.value_or(0);
    // The JSON form names the file in every case, which does not clash with textconv because the
    // parser refuses the two together.
    print(options.json ? json_text(inspect_json(inspected.image, inspected.check,
                                                inspected.warnings, input_name(path)))
                       : inspect_text(inspected.image, inspected.check, inspected.warnings, text));
    if (options.textconv) return exit_ok;
    return exit_code(inspected, options.strict);
}

}  // namespace

int inspect_command(const InspectOptions& options) {
    // Counted before any file is opened, so the refusal comes before the first line of a report.
    const auto stdin_count =
            std::count(options.paths.begin(), options.paths.end(), std::string(standard_stream));
    if (stdin_count > 1) {
        throw IoError("standard input (\"-\") can be read only once; it is given " +
                      std::to_string(stdin_count) + " times");
    }
    const bool batch = options.paths.size() > 1 || options.batch;
    // This depends on how many paths were given, so it is tested here and not by the parser's
    // exclusions. With both flags set, the message names --hex.
    if (batch && (options.hex || options.textconv)) {
        throw IoError(std::string(options.hex ? "--hex" : "--textconv") +
                      " shows one file; give one, without --summary");
    }
    if (batch) return inspect_batch(options);
    // front() needs at least one path; on the command line the required() of the image option
    // ensures that.
    const std::string& path = options.paths.front();
    if (!options.textconv) return inspect_one(path, options);
    try {
        return inspect_one(path, options);
    } catch (const IoError& error) {
        // git stops a whole diff when textconv fails, so bad input is shown as the text of that
        // side.
        print("otptool: " + without_name(error.what(), input_name(path)) + "\n");
        return exit_ok;
    }
}

// The options pointer leads into the record that the subcommand's action owns, so the flags
// registered here write to the same record inspect_command later reads.
void add_inspect_command(CLI::App& app) {
    const auto [inspect, options] = add_command(
            app, "inspect",
            "Decode IMAGE... (\"-\": standard input) without the plug-in: every block's verdict "
            "and field, and warnings. Exit 0 when every block is valid and in range, 1 when not, "
            "2 on bad input.",
            inspect_command);
    inspect->footer(inspect_help);
    inspect->add_option("image", options->paths, "OTP images or truncated dumps")->required();
    // Kept so that the flags below can exclude it. An exclusion works both ways in CLI11, so
    // declaring it on one of the two options is enough.
    CLI::Option* json = inspect->add_flag("--json", options->json,
                                          "print the image as JSON, which build reads back; with "
                                          "several files, one object a line "
                                          "with the file's verdicts (not build input)");
    inspect->add_flag("--hex", options->hex, "show each block's bytes field by field")
            ->excludes(json);
    // Excluded by --textconv below, whose exit code of 0 would leave --strict without effect.
    CLI::Option* strict = inspect->add_flag("--strict", options->strict, "exit 1 on any warning");
    inspect->add_flag("--summary", options->batch, "one line a file, even for one file");
    inspect->add_flag("--textconv", options->textconv,
                      "for git diff: the text report without the file name, exit 0 whatever the "
                      "verdict")
            ->excludes(json)
            ->excludes(strict);
    // One window serves the whole command: in a batch the same offset and length apply to each
    // file.
    add_window_options(*inspect, options->window, "the image");
}

}  // namespace otptool
