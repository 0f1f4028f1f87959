// SPDX-License-Identifier: Apache-2.0
// otptool run: the camera stack's road through the plug-in, emulated on the host.
//
// Load the plug-in by its soname, open it, check the descriptor, power the EEPROM and read it
// as the read plan says, hand the bytes over in a control block, call slot 1 (the calibration
// pass), slot 0 (the calibration items) and slots 2 to 4 (the utility library), and collect
// what came back.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "eeprom_lib.h"
#include "io/image_file.h"
#include "property_log.h"
#include "run/descriptor_check.h"
#include "run/emulated_eeprom.h"

namespace otptool {

extern const char* const status_properties[3];  // vendor, status, status value

using testkit::PropertyWrite;

// A line logged in this process, with the camera stack's call that was running.
struct LogEntry {
    std::string phase;
    int priority;
    std::string tag;
    std::string text;
};

struct RunOptions {
    std::string image;       // the EEPROM's content
    ImageWindow window;      // where the image lies in a whole-EEPROM dump
    std::string plugin_dir;  // where the plug-in is loaded from
    // The existing host folder that stands for the device's /data, locked for the run; empty
    // for a fresh folder of the run's own, removed after it.
    std::string data_root;
    bool camera_folder = true;  // make misc/camera in the data root, as the device has it
    bool short_read = false;
};

// What lay at the export file's host path, not following a symlink.
struct FileState {
    enum class Kind { absent, regular, symlink, other } kind = Kind::absent;
    uint64_t size = 0;
    std::string sha256;  // of a regular file
    bool operator==(const FileState& other) const {
        return kind == other.kind && size == other.size && sha256 == other.sha256;
    }
};

struct ExportFile {
    std::string device_path;
    std::string host_path;         // under the data root as shown in the report
    bool written_by_pass = false;  // bytes of this pass reached the file
    bool open_refused = false;     // the pass tried to open it and was refused
    std::string open_error;        // why, when refused
    int opens = 0, writes = 0, fchmods = 0, closes = 0;
    uint64_t bytes_written = 0;
    FileState before, after;
    bool exists = false;  // a regular file is there after the pass
    uint64_t size = 0;
    mode_t mode = 0;
    std::string sha256;
    bool matches_payload = false;  // its first 2048 bytes are the image's dual-camera payload
};

struct RunResult {
    std::string image_path;
    std::string data_root;  // as shown: the folder given, or a note for a fresh one
    size_t image_size = 0;
    std::string plugin_path;
    eeprom_lib_descriptor descriptor{};
    std::vector<DescriptorCheck> checks;
    std::vector<EepromRead> reads;
    int32_t otp_num_bytes = 0;
    std::vector<LogEntry> log;
    std::unique_ptr<eeprom_ctrl> ctrl;
    std::vector<PropertyWrite> properties;
    std::vector<std::pair<std::string, std::string>> store;  // the status properties afterwards
    ExportFile export_file;
    std::string status;       // "ok", "fail", or "" when the pass published none
    uint32_t error_mask = 0;  // as published
};

// How the report names a fresh data root, the same in every run.
constexpr char fresh_data_root[] = "(a fresh folder for this run, removed after it)";

// Bad input (the image, a read beyond it, a data root that is not a folder) is an IoError
// raised before anything is written;
// a plug-in that does not load or whose descriptor fails a check is a PluginError.
RunResult run_camera_stack(const RunOptions& options);

}  // namespace otptool
