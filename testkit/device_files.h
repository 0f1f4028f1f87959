// SPDX-License-Identifier: Apache-2.0
// The device's /data folder mapped onto a host folder, for executables that run the plug-in.
//
// Linking device_files.cpp into an executable (with its symbols exported) puts wrappers of open,
// write, fchmod and close ahead of libc's: a path under "/data/" is rewritten onto the data root,
// and faults can be injected into the calls made on such files. Other paths and descriptors pass
// straight through. Without a data root, device paths fail with EACCES, so nothing is ever
// written to the host's own /data.
#pragma once

#include <sys/types.h>

#include <string>
#include <system_error>
#include <vector>

#include "otp_status.h"
#include "temp_folder.h"

namespace devicefs {

// The folder that stands for the device's /data; empty unmaps it.
void set_data_root(const std::string& root);
const std::string& data_root();
// Maps the device's /data onto folder (made absolute), with its "misc/camera" folder made when
// camera_folder is set, as the device has it, and clears faults and counts.
std::error_code map_data_root(const std::string& folder, bool camera_folder = true);
// The host path that stands for a device path, or the path itself when it is not under /data/.
std::string host_path(const std::string& device_path);

// One write call on a device file: fail with error (when non-zero), or write at most max_bytes,
// or, with no_progress, write nothing and return 0.
struct WriteFault {
    int error = 0;
    size_t max_bytes = 0;
    bool no_progress = false;
};

struct Faults {
    int open_error = 0;              // open of a device path fails with this errno
    std::vector<WriteFault> writes;  // consumed one per write; later writes are untouched
    int fchmod_error = 0;
    int close_error = 0;  // close still releases the descriptor
};

void set_faults(const Faults& faults);

struct Counts {
    int open = 0;    // calls, whether they succeeded or not
    int opened = 0;  // calls that returned a descriptor
    int write = 0;
    size_t bytes_written = 0;  // what write calls reported as written
    int fchmod = 0;
    int close = 0;
    int last_open_flags = 0;
    mode_t last_open_mode = 0;
    int last_open_error = 0;  // errno of the last open that failed
};

// Calls made on device paths and their descriptors since the last reset.
Counts counts();
// Clears faults and counts; the data root stays.
void reset();

// Where the plug-in writes the dual-camera export.
constexpr char export_device_path[] = OTP_EXPORT_PATH;

// A fresh temporary folder that stands for the device's /data while it lives (see
// map_data_root); unmapped and removed afterwards.
class DataRoot {
  public:
    explicit DataRoot(bool camera_folder = true);
    ~DataRoot();
    DataRoot(const DataRoot&) = delete;
    DataRoot& operator=(const DataRoot&) = delete;

    const std::string& path() const { return folder_.path(); }
    // The host file that stands for the export file.
    std::string export_file() const { return host_path(export_device_path); }

  private:
    testkit::TempFolder folder_{"otp-data"};
};

}  // namespace devicefs
