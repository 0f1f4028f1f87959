// SPDX-License-Identifier: Apache-2.0
#include "run/camera_stack.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "device_files.h"
#include "io/errors.h"
#include "io/file_io.h"
#include "io/image_file.h"
#include "io/sha256.h"
#include "log_capture.h"
#include "otp_status.h"
#include "plugin_loader.h"

namespace otptool {

const char* const status_properties[3] = {OTP_VENDOR_PROPERTY, OTP_STATUS_PROPERTY,
                                          OTP_STATUS_VALUE_PROPERTY};

namespace {

// The export file holds the 2048-byte payload; a file left much longer by something else is not
// worth reading whole.
constexpr uint64_t max_export_size = uint64_t{1024} * 1024;

FileState file_state(const std::string& path) {
    FileState state;
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return state;
    state.size = static_cast<uint64_t>(status.st_size);
    if (S_ISLNK(status.st_mode)) {
        state.kind = FileState::Kind::symlink;
    } else if (!S_ISREG(status.st_mode)) {
        state.kind = FileState::Kind::other;
    } else {
        state.kind = FileState::Kind::regular;
        const std::vector<uint8_t> bytes =
                read_file(path, max_export_size, "what otptool reads of an export file");
        state.sha256 = sha256_hex(bytes.data(), bytes.size());
    }
    return state;
}

// The export file as the pass left it, against what was there before and the payload of the
// image that was read. Only bytes that reached the file make it "written by this pass".
ExportFile inspect_export(const std::vector<uint8_t>& otp, const FileState& before,
                          const std::string& shown_root) {
    ExportFile file;
    file.device_path = devicefs::export_device_path;
    const std::string host_path = devicefs::host_path(devicefs::export_device_path);
    file.host_path = shown_root + host_path.substr(devicefs::data_root().size());
    const devicefs::Counts counts = devicefs::counts();
    file.opens = counts.open;
    file.writes = counts.write;
    file.fchmods = counts.fchmod;
    file.closes = counts.close;
    file.bytes_written = counts.bytes_written;
    file.written_by_pass = counts.bytes_written > 0;
    file.open_refused = counts.open > 0 && counts.opened == 0;
    if (file.open_refused) file.open_error = std::strerror(counts.last_open_error);
    file.before = before;
    file.after = file_state(host_path);
    if (file.after.kind != FileState::Kind::regular) return file;
    struct stat status {};
    if (stat(host_path.c_str(), &status) != 0) return file;
    file.exists = true;
    file.size = file.after.size;
    file.mode = status.st_mode & 07777;
    file.sha256 = file.after.sha256;
    const std::vector<uint8_t> bytes =
            read_file(host_path, max_export_size, "what otptool reads of an export file");
    const uint32_t payload = otp_fields[OTP_FIELD_DUALCAM_PAYLOAD].offset;
    file.matches_payload =
            otp.size() >= payload + OTP_DUALCAM_PAYLOAD_SIZE &&
            bytes.size() >= OTP_DUALCAM_PAYLOAD_SIZE &&
            std::memcmp(bytes.data(), otp.data() + payload, OTP_DUALCAM_PAYLOAD_SIZE) == 0;
    return file;
}

// The data root of one run: the user's folder, locked so that parallel runs on it take turns,
// or a fresh folder of the run's own.
class DataRoot {
  public:
    DataRoot(const std::string& given, bool camera_folder) {
        if (given.empty()) {
            fresh_ = std::make_unique<devicefs::DataRoot>(camera_folder);
            shown_ = fresh_data_root;
            return;
        }
        shown_ = given;
        struct stat status {};
        const bool found = stat(given.c_str(), &status) == 0;
        if (!found || !S_ISDIR(status.st_mode)) {
            throw IoError(given + ": " + (found ? "not a folder" : std::strerror(errno)) +
                          "; the data root must be an existing folder (leave --data-root out "
                          "for a fresh one)");
        }
        lock_ = ::open(given.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (lock_ < 0 || flock(lock_, LOCK_EX) != 0) {
            throw IoError(given + ": cannot lock the data root: " + std::strerror(errno));
        }
        map(given, camera_folder, given);
    }
    ~DataRoot() {
        if (fresh_ == nullptr) devicefs::set_data_root("");
        if (lock_ >= 0) ::close(lock_);
    }
    DataRoot(const DataRoot&) = delete;
    DataRoot& operator=(const DataRoot&) = delete;

    const std::string& shown() const { return shown_; }

  private:
    static void map(const std::string& folder, bool camera_folder, const std::string& name) {
        if (const std::error_code error = devicefs::map_data_root(folder, camera_folder)) {
            throw IoError(name + ": cannot make the camera folder: " + error.message());
        }
    }

    std::unique_ptr<devicefs::DataRoot> fresh_;  // unmaps and removes itself
    int lock_ = -1;
    std::string shown_;
};

// The camera stack's calls, each with the lines it logged.
class PhasedLog {
  public:
    void start(const std::string& phase) {
        close();
        phase_ = phase;
    }
    std::vector<LogEntry> take() {
        close();
        return std::move(entries_);
    }

  private:
    void close() {
        for (testkit::LogLine& line : capture_.take()) {
            entries_.push_back({phase_, line.priority, std::move(line.tag), std::move(line.text)});
        }
    }

    testkit::LogCapture capture_;
    std::string phase_;
    std::vector<LogEntry> entries_;
};

void published_status(RunResult& result) {
    std::string value;
    for (const PropertyWrite& write : result.properties) {
        if (write.result < 0) continue;
        if (write.name == OTP_STATUS_PROPERTY) result.status = write.value;
        if (write.name == OTP_STATUS_VALUE_PROPERTY) value = write.value;
    }
    if (result.status == OTP_STATUS_FAIL && !value.empty()) {
        result.error_mask = static_cast<uint32_t>(std::stoul(value));
    }
}

}  // namespace

RunResult run_camera_stack(const RunOptions& options) {
    RunResult result;
    result.image_path = options.image;
    // The image first: bad input must stop the run before anything is written.
    const otp::Image image = load_image(options.image, options.window);
    result.image_size = image.size();
    EmulatedEeprom eeprom(image.bytes());

    std::unique_ptr<testkit::Plugin> plugin;
    try {
        plugin = std::make_unique<testkit::Plugin>(options.plugin_dir);
    } catch (const testkit::LoadError& error) {
        throw PluginError(error.what());
    }
    // otptool does not link the property stand-in (its other commands start without it): the
    // property log reaches the one the plug-in loaded.
    if (!testkit::share_plugin_property_store()) {
        throw PluginError(std::string("the plug-in loaded no ") + testkit::cutils_soname);
    }
    result.plugin_path = plugin->path();

    PhasedLog log;
    log.start("open_lib");
    const auto* descriptor = static_cast<const eeprom_lib_descriptor*>(plugin->open_lib());
    if (descriptor == nullptr)
        throw PluginError("vorna_s5k2l9_kelmor_eeprom_open_lib returned null");
    result.descriptor = *descriptor;
    result.checks = check_descriptor(*descriptor, *plugin);
    for (const DescriptorCheck& check : result.checks) {
        if (!check.ok) throw PluginError("descriptor: " + check.what + ": " + check.detail);
    }

    // Power up, read as the plan says, power down (the power steps need nothing emulated).
    std::vector<uint8_t> otp;
    try {
        otp = eeprom.read_plan(*descriptor, options.short_read);
    } catch (const IoError& error) {
        // The read plan is the plug-in's; the image it does not fit is the user's file.
        throw IoError(input_name(options.image) + ": " + error.what());
    }
    result.reads = eeprom.reads();
    const DataRoot data_root(options.data_root, options.camera_folder);
    result.data_root = data_root.shown();
    const FileState before = file_state(devicefs::host_path(devicefs::export_device_path));

    result.ctrl = std::make_unique<eeprom_ctrl>();
    eeprom_ctrl& ctrl = *result.ctrl;
    ctrl.otp_buffer = otp.data();
    ctrl.otp_num_bytes = static_cast<int32_t>(otp.size());
    result.otp_num_bytes = ctrl.otp_num_bytes;
    testkit::PropertyLog property_log;

    const eeprom_operations& ops = descriptor->operations;
    log.start("slot 1");
    ops.format_calibration_data(&ctrl);
    log.start("slot 0");
    ops.get_calibration_items(&ctrl);
    log.start("slot 2");
    ops.autofocus_calibration(&ctrl);
    log.start("slot 3");
    ops.whitebalance_calibration(&ctrl);
    log.start("slot 4");
    ops.lensshading_calibration(&ctrl);
    ctrl.otp_buffer = nullptr;  // the buffer does not outlive this call

    result.log = log.take();
    result.properties = property_log.take();
    for (const char* name : status_properties)
        result.store.emplace_back(name, testkit::property_value(name));
    published_status(result);
    result.export_file = inspect_export(otp, before, data_root.shown());
    return result;
}

}  // namespace otptool
