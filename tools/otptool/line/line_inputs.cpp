// SPDX-License-Identifier: Apache-2.0
#include "line/line_inputs.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>

#include "io/errors.h"
#include "io/file_io.h"
#include "io/image_file.h"
#include "io/names.h"
#include "io/text.h"
#include "line/worst_cells.h"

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

// A name that is bad input: why, and the identity of what it names (the link's own for a
// dangling link) when a stat gave one.
struct Bad {
    std::string error;
    std::optional<FileId> id;
};

// What a walk finds: a regular file to read (its identity comes with its open, so that a folder's
// files cost no stat besides the open's), or a bad name. Small, since a line has 100,000 of them.
struct Found {
    std::string path;
    std::unique_ptr<Bad> bad;
};

std::string error_text(int error) {
    return std::strerror(error);
}

// Why a link's target cannot be read, errno as stat left it.
std::string link_error(const std::string& path, int error) {
    std::error_code ignored;
    const fs::path target = fs::read_symlink(path, ignored);
    if (error == ENOENT)
        return "a dangling link (to " + target.string() + ", which does not exist)";
    return "cannot open: " + error_text(error);
}

// What a name is, as lstat and stat see it: a folder to walk, a file or bad input (in found), or
// a link to a folder that is not followed.
enum class Kind { folder, file, skipped };
Kind classify(const std::string& path, bool follow_folder_links, Found& found) {
    found = {path, nullptr};
    const auto bad = [&](std::string error, std::optional<FileId> id) {
        found.bad = std::make_unique<Bad>(Bad{path + ": " + std::move(error), id});
        return Kind::file;
    };
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return bad("cannot open: " + error_text(errno), {});
    const FileId link_id{status.st_dev, status.st_ino};
    const bool link = S_ISLNK(status.st_mode);
    if (link && stat(path.c_str(), &status) != 0) return bad(link_error(path, errno), link_id);
    if (S_ISDIR(status.st_mode)) return !link || follow_folder_links ? Kind::folder : Kind::skipped;
    if (!S_ISREG(status.st_mode)) {
        return bad("is " + file_kind(status.st_mode) + ", not a regular file",
                   FileId{status.st_dev, status.st_ino});
    }
    return Kind::file;
}

bool matches(const std::vector<std::string>& patterns, const std::string& name) {
    return patterns.empty() ||
           std::any_of(patterns.begin(), patterns.end(), [&name](const std::string& pattern) {
               return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
           });
}

// A folder's files and bad names, recursively (in no order: the caller sorts them), those whose
// names match a pattern; the others are counted in left_out. A folder, or the rest of one, that
// cannot be read is one bad name of its own, and the walk goes on.
// The first names left out, kept for the verdict.
constexpr size_t left_out_names = 10;

struct LeftOut {
    size_t count = 0;
    std::vector<std::string> names;
    void add(const std::string& path) {
        if (count++ < left_out_names) names.push_back(printable_name(path));
    }
};

std::vector<Found> walk(const std::string& top, const std::vector<std::string>& patterns,
                        LeftOut& left_out) {
    std::vector<Found> found;
    std::vector<std::string> folders = {top};
    while (!folders.empty()) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        std::error_code error;
        fs::directory_iterator it(folder, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            std::string path = it->path().string();
            // The type readdir gave, without a stat where it is known; links are looked at.
            std::error_code type_error;
            const bool named = matches(patterns, it->path().filename().string());
            if (!named && !it->is_directory(type_error)) {
                left_out.add(path);
                continue;
            }
            if (!it->is_symlink(type_error) && it->is_regular_file(type_error)) {
                found.push_back({std::move(path), nullptr});
                continue;
            }
            Found entry;
            switch (classify(path, false, entry)) {
                case Kind::folder:
                    folders.push_back(path);
                    break;
                case Kind::file:
                    if (named) {
                        found.push_back(std::move(entry));
                    } else {
                        left_out.add(path);
                    }
                    break;
                case Kind::skipped:
                    break;
            }
        }
        if (error) {
            found.push_back({folder, std::make_unique<Bad>(Bad{
                                             folder + ": cannot read the folder: " + error.message(),
                                             std::nullopt})});
        }
    }
    return found;
}

std::optional<uint64_t> file_size(const std::string& path) {
    struct stat status {};
    if (path == standard_stream || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return static_cast<uint64_t>(status.st_size);
}

class LineReader {
  public:
    LineReader(const LineReadOptions& options, const LineVisitor& visit, WorstCells& cells)
        : options_(options), visit_(visit), cells_(cells) {}

    void read(const std::string& path) {
        if (path == standard_stream) {
            read_image(path, Accept::any);
            return;
        }
        Found found;
        if (classify(path, true, found) != Kind::folder) {
            read(found);
            return;
        }
        std::vector<Found> files = walk(path, options_.names, left_out_);
        std::sort(files.begin(), files.end(),
                  [](const Found& a, const Found& b) { return a.path < b.path; });
        // Each name let go once read: the line's own copy is what stays.
        for (Found& file : files) {
            read(file);
            file = Found();
        }
    }

    int worst() const { return worst_; }
    size_t files() const { return modules_; }
    size_t images() const { return images_; }
    const LeftOut& left_out() const { return left_out_; }

  private:
    // Each file once, and each name that is bad input once.
    void read(const Found& found) {
        if (!found.bad) {
            read_image(found.path, Accept::regular);
            return;
        }
        const bool fresh = found.bad->id ? first_name(*found.bad->id, found.path)
                                         : unknown_.insert(found.path).second;
        if (fresh) bad_input(found.path, found.bad->error, std::nullopt);
    }

    // Whether path is the first name of the file; a later name under another spelling is
    // reported as the same file.
    bool first_name(const FileId& id, const std::string& path) {
        const auto name = static_cast<uint32_t>(std::hash<std::string>()(path));
        const auto [first, fresh] =
                read_.try_emplace(id, FirstName{static_cast<uint32_t>(modules_), name});
        if (!fresh && first->second.name != name) {
            visit_.same_file(first->second.module, printable_name(path));
        }
        return fresh;
    }

    void read_image(const std::string& path, Accept accept) {
        std::optional<OpenedFile> opened;
        std::optional<otp::Image> image;
        std::string error;
        try {
            image = load_image(path, {}, accept, &opened);
        } catch (const IoError& failure) {
            error = failure.what();
        }
        // A file read before under another name, or the same: its open tells.
        if (opened && accept == Accept::regular && !first_name(opened->id, path)) return;
        // Standard input has no time of its own (a pipe's is the time it was written).
        const std::optional<int64_t> mtime =
                opened && path != standard_stream ? std::optional(opened->mtime) : std::nullopt;
        if (!image) {
            bad_input(input_name(path), error, file_size(path), mtime);
            return;
        }
        const ImageCheck check = check_image(*image);
        ModuleRecord record =
                module_record(printable_name(input_name(path)), *image, check, options_.warnings);
        record.mtime = mtime;
        visited(record, &check);
    }

    // A name, and the error that holds it, in the form every report writes.
    void bad_input(const std::string& name, const std::string& error, std::optional<uint64_t> size,
                   std::optional<int64_t> mtime = std::nullopt) {
        ModuleRecord record = bad_input_record(printable_name(name), printable_name(error), size);
        record.mtime = mtime;
        visited(record, nullptr);
    }

    void visited(ModuleRecord& record, const ImageCheck* check) {
        const ModuleStatus status = record.status;
        cells_.add(std::move(record), check);
        ++modules_;
        images_ += check != nullptr ? 1 : 0;
        worst_ = std::max(worst_, status == ModuleStatus::ok     ? exit_ok
                                  : status == ModuleStatus::fail ? exit_findings
                                                                 : exit_input);
    }

    // What is kept of each file read: its module and a hash of the name it was read under.
    struct FirstName {
        uint32_t module;
        uint32_t name;
    };
    struct FileIdHash {
        size_t operator()(const FileId& id) const {
            return std::hash<uint64_t>()(static_cast<uint64_t>(id.ino) * 31 +
                                         static_cast<uint64_t>(id.dev));
        }
    };
    const LineReadOptions& options_;
    const LineVisitor& visit_;
    WorstCells& cells_;
    std::unordered_map<FileId, FirstName, FileIdHash> read_;
    std::set<std::string> unknown_;  // names without a file
    size_t modules_ = 0;
    size_t images_ = 0;
    LeftOut left_out_;
    int worst_ = exit_ok;
};

}  // namespace

const std::vector<std::string>& default_image_names() {
    static const std::vector<std::string> names = {"*.bin", "*.otp", "*.eeprom"};
    return names;
}

void add_line_inputs(CLI::App& command, LineInputs& inputs) {
    command.add_option("files", inputs.paths,
                       "OTP images, and folders of them (recursively, in name order; a link to a "
                       "folder inside is not followed); only regular files are read, each once "
                       "under its first name; \"-\": an image on standard input");
    command.add_option("--files-from", inputs.files_from,
                       "read more files and folders from FILE, one a line (\"-\": standard input)");
    command.add_flag("-0,--null", inputs.null_separated,
                     "the names of --files-from are separated by NUL bytes, not lines");
    command.add_option("--name", inputs.names,
                       "the names a folder's files must match to be read, as find -name (\"*\": "
                       "every file); the others are counted apart")
            ->delimiter(',')
            ->allow_extra_args(false)
            ->capture_default_str()
            ->option_text("PATTERN[,PATTERN...]");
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

LineRead read_line(const std::vector<std::string>& paths, const LineReadOptions& options,
                   const LineVisitor& visit) {
    WorstCells cells(visit, options.limits);
    LineReader reader(options, visit, cells);
    for (const std::string& path : paths) reader.read(path);
    cells.finish();
    LineRead out;
    out.code = reader.worst();
    out.files = reader.files();
    out.images = reader.images();
    out.left_out = reader.left_out().count;
    out.left_out_files = reader.left_out().names;
    out.cells = cells.reference();
    return out;
}

int line_exit_code(const LineRead& read) {
    if (read.images > 0) return read.code;
    std::string message = "otptool: no OTP image was read";
    if (read.files > 0)
        message += strprintf(" (%s, all bad input)", count_text(read.files, "file").c_str());
    if (read.left_out > 0) {
        message += strprintf("; %s in the folders did not match --name",
                             count_text(read.left_out, "file").c_str());
    }
    std::fputs((message + "\n").c_str(), stderr);
    return exit_input;
}

}  // namespace otptool
