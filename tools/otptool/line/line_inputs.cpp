// SPDX-License-Identifier: Apache-2.0
#include "line/line_inputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "io/errors.h"
#include "io/file_io.h"
#include "io/image_file.h"

namespace otptool {

namespace fs = std::filesystem;

namespace {

// A list of names larger than this is not a list of a line's files (100,000 paths of 100 bytes
// are 10 MB).
constexpr uint64_t max_list_size = uint64_t{256} * 1024 * 1024;

std::vector<std::string> listed_files(const LineInputs& inputs) {
    const std::vector<uint8_t> bytes =
            read_file(inputs.files_from, max_list_size, "the 256 MiB a list of files may take");
    const char separator = inputs.null_separated ? '\0' : '\n';
    std::vector<std::string> names;
    std::string name;
    for (const uint8_t byte : bytes) {
        if (static_cast<char>(byte) != separator) {
            name += static_cast<char>(byte);
        } else if (!name.empty()) {
            names.push_back(std::move(name));
            name.clear();
        }
    }
    if (!name.empty()) names.push_back(std::move(name));
    return names;
}

bool is_folder(const std::string& path) {
    struct stat status {};
    return path != standard_stream && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::optional<uint64_t> file_size(const std::string& path) {
    struct stat status {};
    if (path == standard_stream || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return static_cast<uint64_t>(status.st_size);
}

// A folder's regular files, recursively, in name order; a folder that cannot be read is an
// IoError naming it.
std::vector<std::string> folder_files(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code type_error;
        if (it->is_regular_file(type_error)) files.push_back(it->path().string());
    }
    if (error) {
        throw IoError(folder + ": cannot read the folder: " + error.message());
    }
    std::sort(files.begin(), files.end());
    return files;
}

int visit_file(const std::string& path, bool warnings, const ModuleVisitor& visit) {
    const std::string file = input_name(path);
    std::optional<otp::Image> image;
    try {
        image = load_image(path);
    } catch (const IoError& error) {
        visit(bad_input_record(file, error.what(), file_size(path)), nullptr);
        return exit_input;
    }
    const ImageCheck check = check_image(*image);
    const ModuleRecord record = module_record(file, *image, check, warnings);
    visit(record, &check);
    return record.status == ModuleStatus::ok ? exit_ok : exit_findings;
}

}  // namespace

void add_line_inputs(CLI::App& command, LineInputs& inputs) {
    command.add_option("files", inputs.paths,
                       "OTP images, and folders of them (their regular files, recursively, in name "
                       "order); \"-\": an image on standard input");
    command.add_option("--files-from", inputs.files_from,
                       "read more files and folders from FILE, one a line (\"-\": standard input)");
    command.add_flag("-0,--null", inputs.null_separated,
                     "the names of --files-from are separated by NUL bytes, not lines");
}

std::vector<std::string> input_paths(const LineInputs& inputs) {
    if (inputs.null_separated && inputs.files_from.empty()) {
        throw IoError("-0 applies to --files-from; give it too");
    }
    const auto stdin_uses = [&inputs](const std::vector<std::string>& paths) {
        const auto uses = std::count(paths.begin(), paths.end(), std::string(standard_stream)) +
                          (inputs.files_from == standard_stream ? 1 : 0);
        if (uses > 1) {
            throw IoError("standard input (\"-\") can be read only once; it is given " +
                          std::to_string(uses) + " times");
        }
    };
    stdin_uses(inputs.paths);
    std::vector<std::string> paths = inputs.paths;
    if (!inputs.files_from.empty()) {
        const std::vector<std::string> listed = listed_files(inputs);
        paths.insert(paths.end(), listed.begin(), listed.end());
        stdin_uses(paths);
    }
    if (paths.empty()) {
        throw IoError(inputs.files_from.empty() ? "give the files, or --files-from FILE"
                                                : input_name(inputs.files_from) + " names no file");
    }
    return paths;
}

int read_line(const std::vector<std::string>& paths, bool warnings, const ModuleVisitor& visit) {
    int worst = exit_ok;
    for (const std::string& path : paths) {
        if (!is_folder(path)) {
            worst = std::max(worst, visit_file(path, warnings, visit));
            continue;
        }
        std::vector<std::string> files;
        try {
            files = folder_files(path);
        } catch (const IoError& error) {
            visit(bad_input_record(path, error.what(), std::nullopt), nullptr);
            worst = exit_input;
            continue;
        }
        for (const std::string& file : files)
            worst = std::max(worst, visit_file(file, warnings, visit));
    }
    return worst;
}

}  // namespace otptool
