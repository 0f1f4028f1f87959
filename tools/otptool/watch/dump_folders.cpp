// SPDX-License-Identifier: Apache-2.0
#include "watch/dump_folders.h"

#include <fnmatch.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include "io/errors.h"
#include "io/names.h"
#include "otp_image_map.h"

namespace otptool {

namespace fs = std::filesystem;

namespace {

// Finds the files in a set of folder trees that are ready to be read and hands them out sorted by
// age. Scans and inotify events only add paths to one map of candidates; whether a candidate is
// ready is decided apart, by checking its size and times again on each pass of the wait loop. The
// constructor makes the first scan and chooses inotify or polling for each root, and the loop then
// sleeps until an event, the next look or the next rescan. Once a watch is refused, all roots are
// polled.
constexpr uint32_t watched_events =
        IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_ONLYDIR;

double monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Real time, because it is compared with the modification times of files. The waits use the
// monotonic clock, which setting the system's date does not move.
int64_t wall_now_ns() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// File systems whose changes on other machines inotify does not see.
bool is_network_file_system(const std::string& folder) {
    struct statfs status {};
    // A folder whose file system cannot be asked counts as a local one.
    if (statfs(folder.c_str(), &status) != 0) return false;
    switch (static_cast<uint64_t>(status.f_type)) {
        case 0x6969:      // NFS
        case 0x517b:      // SMB
        case 0xff534d42:  // CIFS
        case 0xfe534d42:  // SMB2
        case 0x65735546:  // FUSE (sshfs and the like)
        case 0x01021997:  // 9p
        case 0x00c36400:  // Ceph
        case 0x5346414f:  // AFS
            return true;
        default:
            return false;
    }
}

}  // namespace

DumpFolders::DumpFolders(const FollowOptions& options, std::function<bool(const std::string&)> taken)
    : options_(options), taken_(std::move(taken)) {
    for (const std::string& folder : options.folders) {
        std::error_code error;
        const fs::path path = fs::canonical(folder, error);
        if (error || !fs::is_directory(path, error)) {
            throw IoError(printable_name(folder) + ": not a folder to follow" +
                          (error ? ": " + error.message() : ""));
        }
        roots_.push_back({path.string(), options.force_poll || is_network_file_system(path)});
    }
    const bool any_watched = std::any_of(roots_.begin(), roots_.end(),
                                         [](const Root& root) { return !root.polled; });
    // With once the descriptor stays -1, which the other methods read as no inotify at all:
    // nothing is watched and no events are read.
    if (any_watched && !options.once) {
        inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ < 0) {
            for (Root& root : roots_) root.polled = true;
        }
    }
    // This first scan picks up the files already there, whose arrival inotify will not report.
    for (const Root& root : roots_) scan(root.path, !root.polled && inotify_ >= 0);
    last_poll_ = monotonic_now();
}

DumpFolders::~DumpFolders() {
    if (inotify_ >= 0) close(inotify_);
}

std::vector<std::pair<std::string, std::string>> DumpFolders::how_followed() const {
    std::vector<std::pair<std::string, std::string>> how;
    for (const Root& root : roots_) {
        // Worked out at each call, since a watch refused later, for a new folder, changes the
        // answer for every root.
        const bool polled = root.polled || inotify_ < 0 || inotify_failed_;
        how.emplace_back(printable_name(root.path), options_.once ? "one look"
                                                    : polled      ? "polled"
                                                                  : "inotify");
    }
    return how;
}

std::vector<std::string> DumpFolders::take_warnings() {
    return std::exchange(warnings_, {});
}

void DumpFolders::scan(const std::string& top, bool watch) {
    std::vector<std::string> folders = {top};
    while (!folders.empty()) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        // The watch is set before the folder is listed: a file that arrives between the two then
        // shows up in the listing, in an event or in both, and consider() drops the duplicate. The
        // other order could miss it.
        if (watch) {
            // A folder watched again keeps its descriptor.
            const int descriptor = inotify_add_watch(inotify_, folder.c_str(), watched_events);
            if (descriptor >= 0) {
                watched_[descriptor] = folder;
            } else if (!inotify_failed_) {
                // Out of watches (fs.inotify.max_user_watches): every folder is polled from now.
                warnings_.push_back(printable_name(folder) + ": cannot watch with inotify (" +
                                    std::strerror(errno) + "); the folders are polled");
                inotify_failed_ = true;
            }
        }
        std::error_code error;
        fs::directory_iterator it(folder, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            std::error_code type_error;
            // A link to a folder is not entered, so a loop of links cannot trap the walk; it is
            // considered like a file instead.
            if (it->is_directory(type_error) && !it->is_symlink(type_error)) {
                folders.push_back(it->path().string());
            } else {
                consider(it->path().string());
            }
        }
        // The last outcome is kept by folder, so one that stays unreadable warns once, and a good
        // scan in between arms the warning again. An error half-way through the listing counts as
        // a failure too.
        bool& failing = failing_[folder];
        if (error && !failing) {
            warnings_.push_back(printable_name(folder) +
                                ": cannot read the folder: " + error.message());
        }
        failing = static_cast<bool>(error);
    }
}

void DumpFolders::consider(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    if (name.empty() || name[0] == '.' || fnmatch(options_.name.c_str(), name.c_str(), 0) != 0) {
        return;
    }
    // A known candidate keeps its Seen, so a rescan does not restart its settle time. complete()
    // forgets a path when it hands it out; from then on only taken_ keeps a scan from offering it
    // again.
    if (candidates_.count(path) != 0 || taken_(path)) return;
    // The size of -1 in a fresh Seen matches no file, so the first look counts as a change and
    // starts the clock.
    candidates_[path] = Seen{};
}

void DumpFolders::read_events() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = read(inotify_, buffer, sizeof buffer);
        // The descriptor is non-blocking, so an empty queue ends the loop here instead of holding
        // up next().
        if (got <= 0) return;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // Events were lost, so the watched roots are scanned anew, which also watches folders
            // whose creation was missed. The test must precede the lookup: this event's descriptor
            // is -1, which watched_ does not hold.
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                for (const Root& root : roots_) {
                    if (!root.polled) scan(root.path, true);
                }
                continue;
            }
            const auto folder = watched_.find(event->wd);
            if (folder == watched_.end()) continue;
            // The kernel has dropped this watch, for instance because the folder was removed.
            if ((event->mask & IN_IGNORED) != 0) {
                watched_.erase(folder);
                continue;
            }
            // Without a name the event is about the watched folder itself.
            if (event->len == 0) continue;
            const std::string path = folder->second + "/" + event->name;
            if ((event->mask & IN_ISDIR) != 0) {
                // Files may have landed in a new folder before its watch exists, so it is scanned
                // whole at once.
                if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) scan(path, true);
            } else {
                consider(path);
            }
        }
    }
}

std::vector<Dump> DumpFolders::complete() {
    const double now = monotonic_now();
    const int64_t wall = wall_now_ns();
    std::vector<Dump> dumps;
    for (auto it = candidates_.begin(); it != candidates_.end();) {
        const std::string& path = it->first;
        Seen& seen = it->second;
        struct stat status {};
        // lstat() looks at the name itself, so a dangling link still counts as present; stat()
        // below follows the link.
        if (lstat(path.c_str(), &status) != 0) {  // gone: renamed or removed
            it = candidates_.erase(it);
            continue;
        }
        const bool readable_file = stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        const int64_t mtime =
                static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        bool done = !readable_file;
        if (readable_file) {
            const bool changed = status.st_size != seen.size || mtime != seen.mtime_ns;
            // A change resets the count to one look, so a followed file needs a second, unchanged
            // look before it can be settled.
            if (changed) seen = Seen{status.st_size, mtime, now, 1};
            if (!changed) ++seen.looks;
            // A share's clock may run behind this one's: its files then look older than they
            // are, so a followed folder's dump must also have been seen once unchanged.
            const double quiet =
                    std::max(static_cast<double>(wall - mtime) * 1e-9, now - seen.since);
            const bool settled = options_.once || seen.looks >= 2;
            // With the default times, a file of the full size is done after 5 s of quiet and one
            // of any other size after 60 s.
            done = settled && ((status.st_size == static_cast<off_t>(OTP_IMAGE_SIZE) &&
                                quiet >= options_.settle) ||
                               quiet >= options_.give_up);
            // A full-size file quiet for 2 s of a 5 s settle time is due again in 3 s. One quiet
            // for an hour has a negative wait, and the floor of min(0.2, 2.5) = 0.2 s spaces its
            // second look without a busy loop.
            const double wait = status.st_size == static_cast<off_t>(OTP_IMAGE_SIZE)
                                        ? options_.settle - quiet
                                        : options_.give_up - quiet;
            seen.due = now + std::max(std::min(0.2, options_.settle / 2), wait);
        }
        if (done) {
            dumps.push_back({path, mtime});
            it = candidates_.erase(it);
        } else {
            ++it;
        }
    }
    std::sort(dumps.begin(), dumps.end(), [](const Dump& a, const Dump& b) {
        return a.mtime_ns != b.mtime_ns ? a.mtime_ns < b.mtime_ns : a.path < b.path;
    });
    return dumps;
}

double DumpFolders::until_next_look() const {
    const double now = monotonic_now();
    // The cap of an hour also keeps the milliseconds passed to poll() within an int.
    double next = 3600;
    for (const auto& candidate : candidates_) next = std::min(next, candidate.second.due - now);
    const bool any_polled =
            inotify_ < 0 || inotify_failed_ ||
            std::any_of(roots_.begin(), roots_.end(), [](const Root& root) { return root.polled; });
    if (any_polled) next = std::min(next, last_poll_ + options_.poll - now);
    return std::max(0.0, next);
}

std::vector<Dump> DumpFolders::next(double wait, const volatile std::sig_atomic_t& stop) {
    const double deadline = monotonic_now() + wait;
    for (;;) {
        if (inotify_ >= 0) read_events();
        const double now = monotonic_now();
        if (now - last_poll_ >= options_.poll) {
            for (const Root& root : roots_) {
                if (root.polled || inotify_ < 0 || inotify_failed_) scan(root.path, false);
            }
            last_poll_ = now;
        }
        // The look comes before the tests for the end, so a wait of 0 still makes one.
        std::vector<Dump> dumps = complete();
        if (!dumps.empty() || stop != 0 || options_.once || monotonic_now() >= deadline)
            return dumps;
        const double timeout = std::min(deadline - monotonic_now(), until_next_look());
        // Without inotify no descriptor is passed and poll() is a plain sleep. The timeout is
        // rounded up, as 0.4 ms cut to 0 would make the loop spin until the time is reached.
        pollfd events{inotify_, POLLIN, 0};
        // A signal ends the wait early (EINTR), and the loop looks at stop.
        poll(&events, inotify_ >= 0 ? 1 : 0,
             static_cast<int>(std::ceil(std::max(0.0, timeout) * 1000)));
    }
}

}  // namespace otptool
