// SPDX-License-Identifier: Apache-2.0
#include "io/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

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

// The temporary file of a write in progress, for the handler of a signal that ends the process
// during the write: it may make only async-signal-safe calls, so the name waits in a fixed buffer.
char pending_temp[PATH_MAX];
volatile sig_atomic_t temp_pending = 0;
constexpr int ending_signals[] = {SIGHUP, SIGINT, SIGTERM, SIGXFSZ};

extern "C" void remove_temp_and_end(int signal) {
    if (temp_pending != 0) ::unlink(pending_temp);
    // The action is the default again (SA_RESETHAND); delivered once the handler returns.
    ::raise(signal);
}

// A new file beside the target, removed again unless kept, also when a signal ends the process
// while it exists. The signals are held off until its name is where their handler finds it.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal : ending_signals) sigaddset(&ending, signal);
        sigprocmask(SIG_BLOCK, &ending, &mask_);
        fd_ = mkostemp(path_.data(), O_CLOEXEC);
        error_ = errno;
        if (fd_ >= 0 && path_.size() < sizeof(pending_temp)) {
            path_.copy(pending_temp, path_.size());
            pending_temp[path_.size()] = '\0';
            temp_pending = 1;
            for (size_t i = 0; i < std::size(ending_signals); ++i) {
                struct sigaction action {};
                action.sa_handler = remove_temp_and_end;
                action.sa_flags = SA_RESETHAND;
                sigemptyset(&action.sa_mask);
                sigaction(ending_signals[i], nullptr, &previous_[i]);
                // A signal the caller ignores (nohup) stays ignored.
                if (previous_[i].sa_handler != SIG_IGN) {
                    sigaction(ending_signals[i], &action, nullptr);
                }
            }
            handlers_ = true;
        }
        sigprocmask(SIG_SETMASK, &mask_, nullptr);
    }
    ~TemporaryFile() {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal : ending_signals) sigaddset(&ending, signal);
        sigprocmask(SIG_BLOCK, &ending, nullptr);
        if (fd_ >= 0 && !kept_) ::unlink(path_.c_str());
        temp_pending = 0;
        if (handlers_) {
            for (size_t i = 0; i < std::size(ending_signals); ++i) {
                sigaction(ending_signals[i], &previous_[i], nullptr);
            }
        }
        sigprocmask(SIG_SETMASK, &mask_, nullptr);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // The open file, which the caller closes; -1 when it could not be made, with error().
    int fd() const { return fd_; }
    int error() const { return error_; }
    const std::string& path() const { return path_; }
    // Renamed over the target: nothing is left to remove.
    void keep() {
        kept_ = true;
        temp_pending = 0;
    }

  private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
    bool kept_ = false;
    bool handlers_ = false;
    sigset_t mask_{};
    struct sigaction previous_[std::size(ending_signals)] = {};
};

// Writes a temporary file beside target and renames it over target. The new file gets the old
// one's owner and group when there is an old one, and mode.
void replace(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes,
             mode_t mode, const struct stat* old) {
    const fs::path path(target);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    TemporaryFile temp((folder / ("." + path.filename().string() + ".XXXXXX")).string());
    if (temp.fd() < 0) {
        if (old != nullptr && (temp.error() == EACCES || temp.error() == EPERM)) {
            throw IoError(name + ": cannot write: the file may be written but not its folder " +
                          folder.string() +
                          ", where the new content goes first so that a failure leaves no half "
                          "file (write it through standard output: -o - > " +
                          name + ")");
        }
        throw IoError(name + ": cannot create: " + error_text(temp.error()));
    }
    Descriptor fd(temp.fd());
    write_all(fd.get(), bytes.data(), bytes.size(), name);
    // Best effort, as cp -p: only root may give a file to another user. Before the mode, which a
    // change of owner would clear of its set-id bits.
    if (old != nullptr) static_cast<void>(fchown(fd.get(), old->st_uid, old->st_gid));
    if (fchmod(fd.get(), mode) != 0 || fsync(fd.get()) != 0 || !fd.close()) {
        throw IoError(name + ": cannot write: " + error_text(errno));
    }
    if (std::rename(temp.path().c_str(), target.c_str()) != 0) {
        throw IoError(name + ": cannot write: " + error_text(errno));
    }
    temp.keep();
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

std::string file_kind(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFDIR:
            return "a folder";
        case S_IFIFO:
            return "a FIFO";
        case S_IFSOCK:
            return "a socket";
        case S_IFCHR:
            return "a character device";
        case S_IFBLK:
            return "a block device";
        case S_IFLNK:
            return "a symbolic link";
        default:
            return "not a regular file";
    }
}

std::vector<uint8_t> read_file(const std::string& path, uint64_t limit, const std::string& what,
                               Accept accept, std::optional<OpenedFile>* opened) {
    const std::string name = input_name(path);
    // O_NONBLOCK: the open of a FIFO returns at once instead of waiting for a writer; on a
    // regular file it changes nothing.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (accept == Accept::regular ? O_NONBLOCK : 0);
    Descriptor fd(path == standard_stream ? STDIN_FILENO : ::open(path.c_str(), flags));
    if (fd.get() < 0) throw IoError(name + ": cannot open: " + error_text(errno));
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) throw IoError(name + ": " + error_text(errno));
    if (opened != nullptr) *opened = OpenedFile{{status.st_dev, status.st_ino}, status.st_mtime};
    if (S_ISDIR(status.st_mode)) throw IoError(name + ": is a folder, not a file");
    if (accept == Accept::regular && !S_ISREG(status.st_mode)) {
        throw IoError(name + ": is " + file_kind(status.st_mode) + ", not a regular file");
    }
    const bool regular = S_ISREG(status.st_mode);
    if (regular && static_cast<uint64_t>(status.st_size) > limit) {
        throw IoError(name + ": " + std::to_string(status.st_size) + " bytes, longer than " + what);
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
        throw IoError(name + ": more than " + std::to_string(limit) + " bytes, longer than " + what);
    }
    return bytes;
}

bool is_standard_output(const std::string& path) {
    struct stat status {};
    return path == standard_stream ||
           (stat(path.c_str(), &status) == 0 && same_file(status, STDOUT_FILENO));
}

void say_written(const std::string& path, const std::string& line) {
    if (is_standard_output(path)) {
        std::fputs(line.c_str(), stderr);
    } else {
        print(line);
    }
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
