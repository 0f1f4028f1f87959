// SPDX-License-Identifier: Apache-2.0
#include "io/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "io/errors.h"
#include "io/output.h"

namespace otptool {

namespace fs = std::filesystem;

namespace {

// What the kernel allows a path to pass through, as for open().
constexpr int max_symlink_hops = 40;
// The read size for inputs whose size is not known in advance.
constexpr size_t read_chunk = size_t{64} * 1024;

std::string error_text(int error) {
    return std::strerror(error);
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ > STDERR_FILENO) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes it now, for the close's own error; false with errno on failure.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

void write_all(int fd, const uint8_t* data, size_t size, const std::string& name) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw IoError(name + ": cannot write: " + error_text(errno));
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void refuse_terminal(int fd, Content content, const std::string& name) {
    if (content == Content::binary && isatty(fd) != 0) {
        throw IoError(name +
                         " is a terminal; not writing binary data to it (redirect it to a file)");
    }
}

// Flushed at once, so that the line saying it was written comes only after it was.
void write_standard_output(const std::vector<uint8_t>& bytes, Content content,
                           const std::string& name) {
    refuse_terminal(STDOUT_FILENO, content, name);
    print(bytes);
    const std::string failure = flush_standard_output();
    if (!failure.empty()) throw IoError(failure);
}

// The file a chain of symlinks ends in, for a path that does not resolve to an existing file:
// the path itself, or the missing target of a dangling link.
std::string final_target(std::string path) {
    for (int hop = 0; hop < max_symlink_hops; ++hop) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::error_code error;
        const fs::path target = fs::read_symlink(path, error);
        if (error) throw IoError(path + ": cannot read the link: " + error.message());
        path = target.is_absolute() ? target.string()
                                    : (fs::path(path).parent_path() / target).string();
    }
    throw IoError(path + ": " + error_text(ELOOP));
}

// Writes a temporary file beside target and renames it over target. The new file gets the old
// one's owner and group when there is an old one, and mode.
void replace(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes,
             mode_t mode, const struct stat* old) {
    const fs::path path(target);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    Descriptor fd(mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) throw IoError(name + ": cannot create: " + error_text(errno));
    try {
        write_all(fd.get(), bytes.data(), bytes.size(), name);
        // Best effort, as cp -p: only root may give a file to another user. Before the mode,
        // which a change of owner would clear of its set-id bits.
        if (old != nullptr) static_cast<void>(fchown(fd.get(), old->st_uid, old->st_gid));
        if (fchmod(fd.get(), mode) != 0 || fsync(fd.get()) != 0 || !fd.close()) {
            throw IoError(name + ": cannot write: " + error_text(errno));
        }
        if (std::rename(temp.c_str(), target.c_str()) != 0) {
            throw IoError(name + ": cannot write: " + error_text(errno));
        }
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
}

bool same_file(const struct stat& a, int fd) {
    struct stat b {};
    return fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string input_name(const std::string& path) {
    return path == standard_stream ? "standard input" : path;
}

std::string output_name(const std::string& path) {
    return path == standard_stream ? "standard output" : path;
}

std::vector<uint8_t> read_file(const std::string& path, uint64_t limit, const std::string& what) {
    const std::string name = input_name(path);
    Descriptor fd(path == standard_stream ? STDIN_FILENO
                                          : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) throw IoError(name + ": cannot open: " + error_text(errno));
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) throw IoError(name + ": " + error_text(errno));
    if (S_ISDIR(status.st_mode)) throw IoError(name + ": is a folder, not a file");
    const bool regular = S_ISREG(status.st_mode);
    if (regular && static_cast<uint64_t>(status.st_size) > limit) {
        throw IoError(name + ": " + std::to_string(status.st_size) + " bytes, longer than " +
                         what);
    }
    std::vector<uint8_t> bytes;
    // One byte past the limit tells a longer input from one of exactly the limit.
    const uint64_t wanted = limit + 1;
    while (bytes.size() < wanted) {
        const size_t offset = bytes.size();
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(
            wanted - offset, regular ? static_cast<uint64_t>(status.st_size) + 1 : read_chunk));
        bytes.resize(offset + chunk);
        const ssize_t got = ::read(fd.get(), bytes.data() + offset, chunk);
        if (got < 0 && errno == EINTR) {
            bytes.resize(offset);
            continue;
        }
        if (got < 0) throw IoError(name + ": cannot read: " + error_text(errno));
        bytes.resize(offset + static_cast<size_t>(got));
        if (got == 0) break;
    }
    if (bytes.size() > limit) {
        throw IoError(name + ": more than " + std::to_string(limit) + " bytes, longer than " +
                         what);
    }
    return bytes;
}

bool is_standard_output(const std::string& path) {
    struct stat status {};
    return path == standard_stream ||
           (stat(path.c_str(), &status) == 0 && same_file(status, STDOUT_FILENO));
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes, Content content) {
    if (path.empty()) throw IoError("no output file given");
    const std::string name = output_name(path);
    if (path == standard_stream) {
        write_standard_output(bytes, content, name);
        return;
    }
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) throw IoError(name + ": " + error_text(errno));
        // A new file, or the missing target of a dangling symlink.
        const mode_t mask = umask(0);
        umask(mask);
        replace(final_target(path), name, bytes, 0666 & ~mask, nullptr);
        return;
    }
    if (S_ISDIR(status.st_mode)) throw IoError(name + ": is a folder, not a file");
    // /dev/stdout, /proc/self/fd/1 and the like: the stream itself, not the file behind it.
    if (same_file(status, STDOUT_FILENO)) {
        write_standard_output(bytes, content, name);
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        Descriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        if (fd.get() < 0) throw IoError(name + ": cannot open: " + error_text(errno));
        refuse_terminal(fd.get(), content, name);
        write_all(fd.get(), bytes.data(), bytes.size(), name);
        if (!fd.close()) throw IoError(name + ": cannot write: " + error_text(errno));
        return;
    }
    if (status.st_nlink > 1) {
        throw IoError(name + ": has " + std::to_string(status.st_nlink) +
                         " hard links; replacing it would split them, so it is left as it is");
    }
    // The rename needs only the folder's permission; the user's own write to the file would
    // need the file's, as "echo x > file" does.
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        throw IoError(name + ": cannot write: " + error_text(errno));
    }
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        throw IoError(name + ": " + error_text(errno));
    }
    replace(resolved, name, bytes, status.st_mode & 07777, &status);
}

}  // namespace otptool
