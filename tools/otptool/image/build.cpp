// SPDX-License-Identifier: Apache-2.0
#include "image/build.h"

#include <filesystem>

#include "image/image_json.h"
#include "io/command.h"
#include "io/errors.h"
#include "io/file_io.h"
#include "io/hex.h"
#include "io/json_file.h"
#include "io/text.h"
#include "model/image_check.h"

namespace otptool {

namespace {

constexpr char build_help[] =
        R"(The JSON names blocks and, in them, fields of the image map. A block named in the JSON is
sealed (flag 1, checksum of its bytes) unless it gives its own "checksum" number, "state":
"empty" or "corrupt", or a flag other than 1. Blocks and fields not named keep the bytes of
--from IMAGE, or zeros. "size" below 4954 cuts the image to a truncated dump. The output of
"inspect --json" for one file is valid input and gives back the same bytes. JSON from standard
input ("-") names payload files relative to the current folder.)";

}  // namespace

// Nothing is saved until the options, the JSON and the base image have all been accepted, so an
// error thrown there leaves the output unwritten. For payload files, cases/module.json gives the
// folder "cases", while a bare module.json gives an empty one.
int build_command(const BuildCommand& command) {
    // Standard input can be read through only once, so it cannot supply both inputs.
    if (command.json_path == standard_stream && command.from == standard_stream) {
        throw IoError("the JSON and --from cannot both be standard input");
    }
    // A window without a base image has nothing to select from; it is refused rather than silently
    // ignored.
    if (command.from.empty() && command.from_window.given()) {
        throw IoError("--offset and --length take the image of --from out of a dump; give --from");
    }
    const Json fields = read_json_file(command.json_path);
    BuildOptions options;
    options.source = input_name(command.json_path);
    // Payload files are named relative to the JSON file, or to the current folder for a pipe.
    options.folder = command.json_path == standard_stream
                             ? std::string(".")
                             : std::filesystem::path(command.json_path).parent_path().string();
    if (!command.from.empty()) options.base = load_image(command.from, command.from_window);
    options.seal_all = command.seal_all;
    const otp::Image image = json_to_image(fields, options);
    save_image(command.output, image);

    // The check comes after saving and only feeds the report. An image with failing blocks is
    // still written and the command still succeeds, which deliberately corrupt or empty blocks
    // depend on.
    const ImageCheck check = check_image(image);
    const std::string line =
            strprintf("%s: %s, error mask %s\n", output_name(command.output).c_str(),
                      bytes_text(image.size()).c_str(), hex_value(check.error_mask, 2).c_str());
    say_written(command.output, line);
    return exit_ok;
}

// CLI11 keeps references to the fields bound here and fills them when it parses the command line,
// after this function has returned. The command object therefore has to outlive this call.
void add_build_command(CLI::App& app) {
    const auto [build, command] = add_command(app, "build",
                                              "Build an OTP image from JSON; the output of "
                                              "inspect --json builds back the same bytes.",
                                              build_command);
    // The std::string conversion is needed because two character arrays cannot be joined with +.
    build->footer(std::string(build_help) + "\n" + output_help);
    build->add_option("json", command->json_path, "JSON file (\"-\": standard input)")->required();
    build->add_option("-o,--output", command->output, "image file to write (\"-\": standard output)")
            ->required();
    build->add_option("--from", command->from, "image to start from");
    add_window_options(*build, command->from_window, "the --from image");
    // Without this flag, a checksum number given in the JSON is kept, which is how a block with a
    // wrong checksum can be built.
    build->add_flag("--seal", command->seal_all,
                    "reseal every present block, whatever checksum the JSON gives");
}

}  // namespace otptool
