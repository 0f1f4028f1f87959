#include "image/build.h"

#include <cstdio>
#include <filesystem>

#include "image/image_check.h"
#include "image/image_json.h"
#include "io/image_file.h"
#include "io/json_file.h"

namespace otptool {

int build_command(const BuildCommand& command) {
    const Json fields = read_json_file(command.json_path);
    BuildOptions options;
    options.source = command.json_path;
    options.folder = std::filesystem::path(command.json_path).parent_path().string();
    if (!command.from.empty()) options.base = load_image(command.from);
    options.seal_all = command.seal_all;
    const otp::Image image = json_to_image(fields, options);
    save_image(command.output, image);

    const ImageCheck check = check_image(image);
    std::printf("%s: %zu bytes, error mask 0x%02x\n", command.output.c_str(), image.size(),
                check.error_mask);
    return 0;
}

}  // namespace otptool
