// SPDX-License-Identifier: Apache-2.0
#include "image/build.h"

#include <cstdio>
#include <filesystem>

#include "image/image_check.h"
#include "image/image_json.h"
#include "io/errors.h"
#include "io/file_io.h"
#include "io/image_file.h"
#include "io/json_file.h"
#include "io/output.h"
#include "io/text.h"

namespace otptool {

int build_command(const BuildCommand& command) {
    if (command.json_path == standard_stream && command.from == standard_stream) {
        throw InputError("the JSON and --from cannot both be standard input");
    }
    const Json fields = read_json_file(command.json_path);
    BuildOptions options;
    options.source = input_name(command.json_path);
    // Payload files are named relative to the JSON file, or to the current folder for a pipe.
    options.folder = command.json_path == standard_stream
                         ? std::string(".")
                         : std::filesystem::path(command.json_path).parent_path().string();
    if (!command.from.empty()) options.base = load_image(command.from);
    options.seal_all = command.seal_all;
    const otp::Image image = json_to_image(fields, options);
    save_image(command.output, image);

    const ImageCheck check = check_image(image);
    const std::string line =
        strprintf("%s: %zu bytes, error mask 0x%02x\n", output_name(command.output).c_str(),
                  image.size(), check.error_mask);
    // With the image on standard output, the line about it goes to standard error.
    if (is_standard_output(command.output)) {
        std::fputs(line.c_str(), stderr);
    } else {
        print(line);
    }
    return exit_ok;
}

}  // namespace otptool
