// SPDX-License-Identifier: Apache-2.0
// The folders otptool watch follows, and the dumps in them once complete.
//
// A folder is followed with inotify where the kernel sees its changes, and polled where it does
// not (a network share: NFS, SMB, FUSE, 9p, Ceph, AFS; or with --poll), each with its folders
// inside, new ones too. A dump is a file whose name matches the pattern and does not begin with
// a dot (a station's temporary name is not one until it is renamed). It is taken once complete:
// it has the image's full size and has not changed for the settle time (by its modification time,
// or, where the clocks of a share disagree, since it was last seen to change), or it has not
// changed for the give-up time whatever its size (a station that stopped half-way: a failed
// module). Anything else at a dump's name (a FIFO, a dangling link) is taken at once, to be read
// as bad input without waiting on it.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace otptool {

struct FollowOptions {
    std::vector<std::string> folders;
    std::string name = "*.bin";  // a glob, as the shell's
    double settle = 5;           // seconds
    double give_up = 60;         // seconds
    double poll = 2;             // seconds between two looks at a polled folder
    bool force_poll = false;     // poll every folder
    bool once = false;           // one look: a dump's age is its modification time's alone
};

struct Dump {
    std::string path;  // absolute
    int64_t mtime_ns = 0;
};

class DumpFolders {
  public:
    // Each folder must be one now (an unmounted share is an IoError); `taken` says whether a
    // dump's path has been taken before.
    DumpFolders(const FollowOptions& options, std::function<bool(const std::string&)> taken);
    ~DumpFolders();
    DumpFolders(const DumpFolders&) = delete;
    DumpFolders& operator=(const DumpFolders&) = delete;

    // The dumps complete now, oldest first (by modification time, then name), waiting up to
    // `wait` seconds for the first of them; fewer when stop is set.
    std::vector<Dump> next(double wait, const volatile std::sig_atomic_t& stop);
    // How each folder is followed: "inotify", "polled" or "one look" (--once), by folder.
    std::vector<std::pair<std::string, std::string>> how_followed() const;
    // A folder that could not be read since the last call, with why, once each time it fails.
    std::vector<std::string> take_warnings();

  private:
    struct Root {
        std::string path;
        bool polled = false;
    };
    struct Seen {
        int64_t size = -1, mtime_ns = 0;
        double since = 0;  // the monotonic time it was last seen to change
        int looks = 0;     // the looks that found it so
        double due = 0;    // the monotonic time of its next look
    };
    // The folder and those in it: their dumps considered, each folder watched when asked.
    void scan(const std::string& top, bool watch);
    void consider(const std::string& path);
    void read_events();
    std::vector<Dump> complete();
    double until_next_look() const;

    FollowOptions options_;
    std::function<bool(const std::string&)> taken_;
    std::vector<Root> roots_;
    int inotify_ = -1;
    bool inotify_failed_ = false;         // a folder could not be watched
    std::map<int, std::string> watched_;  // inotify's watch descriptors
    std::map<std::string, Seen> candidates_;
    double last_poll_ = 0;
    std::vector<std::string> warnings_;
    std::map<std::string, bool> failing_;  // folders that failed at their last look
};

}  // namespace otptool
