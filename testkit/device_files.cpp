// SPDX-License-Identifier: Apache-2.0
#include "device_files.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>

namespace devicefs {
namespace {

// Stands in front of libc's file calls and sorts them by path on open and by descriptor
// afterwards. An open under the prefix is redirected below the root, and the descriptor it yields
// is remembered, which is how write, fchmod and close recognise a device file later. Each of these
// calls is counted first, then meets its injected fault, and only then goes on to the real
// function. Calls on anything else are forwarded uncounted.
constexpr char device_prefix[] = "/data/";

// Guards the state below. It is not recursive and is_device_fd takes it too, so the wrappers call
// that before locking, and release the lock before the real call.
std::mutex lock;
std::string root;
Faults faults;
// Index of the next entry of faults.writes; it returns to 0 whenever the faults are replaced or
// cleared.
size_t next_write = 0;
Counts tally;
// Descriptors opened through a device path and not closed yet. A reset leaves them in, so a file
// opened before it is still counted after it.
std::set<int> device_fds;

template <typename Fn>
Fn real(const char* name) {
    // RTLD_NEXT searches the objects after this one, which finds the function being wrapped;
    // calling it by name would re-enter the wrapper.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

bool is_device_path(const char* path) {
    // The slash is part of the comparison, so "/data" itself and "/database/x" are not device
    // paths.
    return path != nullptr && strncmp(path, device_prefix, sizeof(device_prefix) - 1) == 0;
}

bool is_device_fd(int fd) {
    std::lock_guard<std::mutex> guard(lock);
    return device_fds.count(fd) != 0;
}

using open_fn = int (*)(const char*, int, ...);

int open_device(open_fn next, const char* path, int flags, mode_t mode) {
    std::string mapped;
    {
        std::lock_guard<std::mutex> guard(lock);
        ++tally.open;
        tally.last_open_flags = flags;
        tally.last_open_mode = mode;
        if (faults.open_error != 0) {
            errno = tally.last_open_error = faults.open_error;
            return -1;
        }
        if (root.empty()) {
            errno = tally.last_open_error = EACCES;
            return -1;
        }
        // Skips the six characters of the prefix: with root "/tmp/a", "/data/misc/x" becomes
        // "/tmp/a/misc/x".
        mapped = root + "/" + (path + sizeof(device_prefix) - 1);
    }
    const int fd = next(mapped.c_str(), flags, mode);
    // Saved at once, since locking and the set insertion may change errno before the caller reads
    // it.
    const int error = errno;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (fd >= 0) {
            ++tally.opened;
            device_fds.insert(fd);
        } else {
            tally.last_open_error = error;
        }
    }
    errno = error;
    return fd;
}

int open_any(open_fn next, const char* path, int flags, va_list args) {
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
    if (!is_device_path(path)) return next(path, flags, mode);
    return open_device(next, path, flags, mode);
}

}  // namespace

void set_data_root(const std::string& folder) {
    std::lock_guard<std::mutex> guard(lock);
    root = folder;
}

const std::string& data_root() {
    return root;
}

std::string host_path(const std::string& device_path) {
    if (!is_device_path(device_path.c_str()) || root.empty()) return device_path;
    return root + "/" + device_path.substr(sizeof(device_prefix) - 1);
}

std::error_code map_data_root(const std::string& folder, bool camera_folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path absolute = fs::absolute(folder, error);
    if (!error)
        fs::create_directories(camera_folder ? absolute / "misc" / "camera" : absolute, error);
    // A failure returns before the root is replaced, so the earlier mapping, faults and counts
    // stay in force.
    if (error) return error;
    set_data_root(absolute.string());
    reset();
    return error;
}

DataRoot::DataRoot(bool camera_folder) {
    const std::error_code error = map_data_root(folder_.path(), camera_folder);
    if (error) throw std::runtime_error(folder_.path() + ": " + error.message());
}

DataRoot::~DataRoot() {
    // Runs before the member folder_ is destroyed, so the mapping is gone by the time the folder
    // is removed.
    set_data_root("");
    reset();
}

void set_faults(const Faults& injected) {
    std::lock_guard<std::mutex> guard(lock);
    faults = injected;
    next_write = 0;
}

Counts counts() {
    std::lock_guard<std::mutex> guard(lock);
    return tally;
}

void reset() {
    std::lock_guard<std::mutex> guard(lock);
    faults = Faults();
    next_write = 0;
    tally = Counts();
}

}  // namespace devicefs

using namespace devicefs;

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    static const auto next = real<open_fn>("open");
    const int fd = open_any(next, path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    static const auto next = real<open_fn>("open64");
    const int fd = open_any(next, path, flags, args);
    va_end(args);
    return fd;
}

// The fortified entries, called when the mode cannot be known at compile time.
int __open_2(const char* path, int flags) {
    // Goes through the wrapper above, so the call is redirected and counted once like a plain
    // open.
    return open(path, flags);
}
int __open64_2(const char* path, int flags) {
    return open64(path, flags);
}

ssize_t write(int fd, const void* data, size_t size) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    if (!is_device_fd(fd)) return next(fd, data, size);
    WriteFault fault;
    {
        std::lock_guard<std::mutex> guard(lock);
        ++tally.write;
        // Past the end of the list the fault keeps its defaults and the write goes through whole.
        // With entries {max_bytes 3} and {error ENOSPC}, a 10-byte write stores 3 bytes, the next
        // one fails, and the third is normal.
        if (next_write < faults.writes.size()) fault = faults.writes[next_write++];
    }
    if (fault.error != 0) {
        errno = fault.error;
        return -1;
    }
    if (fault.no_progress) return 0;
    // Zero means no cap. An error outranks no_progress, which outranks the cap.
    if (fault.max_bytes != 0 && fault.max_bytes < size) size = fault.max_bytes;
    const ssize_t written = next(fd, data, size);
    if (written > 0) {
        const int error = errno;
        std::lock_guard<std::mutex> guard(lock);
        tally.bytes_written += static_cast<size_t>(written);
        errno = error;
    }
    return written;
}

int fchmod(int fd, mode_t mode) {
    static const auto next = real<int (*)(int, mode_t)>("fchmod");
    if (!is_device_fd(fd)) return next(fd, mode);
    int error;
    {
        std::lock_guard<std::mutex> guard(lock);
        ++tally.fchmod;
        error = faults.fchmod_error;
    }
    if (error != 0) {
        errno = error;
        return -1;
    }
    return next(fd, mode);
}

int close(int fd) {
    static const auto next = real<int (*)(int)>("close");
    if (!is_device_fd(fd)) return next(fd);
    int error;
    {
        std::lock_guard<std::mutex> guard(lock);
        ++tally.close;
        // Forgotten before the real close: once that returns, another thread's open may receive
        // the same number, and a later erase would drop the new file's entry.
        device_fds.erase(fd);
        error = faults.close_error;
    }
    // The descriptor is really closed even when an error is injected, so a fault test leaks none.
    const int result = next(fd);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return result;
}
}
