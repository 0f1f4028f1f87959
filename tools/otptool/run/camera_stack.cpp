#include "run/camera_stack.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "device_files.h"
#include "io/errors.h"
#include "io/file_io.h"
#include "io/image_file.h"
#include "io/sha256.h"
#include "run/plugin_loader.h"

namespace otptool {

const char* const status_properties[3] = {"persist.camera.otp.vendor",
                                          "persist.camera.otp.main.status",
                                          "persist.camera.otp.main.status.value"};

namespace {

// The export file holds the 2048-byte payload; a file left much longer by something else is not
// worth reading whole.
constexpr uint64_t max_export_size = 1024 * 1024;

// The export file as the pass left it, against the payload of the image that was read.
ExportFile inspect_export(const std::vector<uint8_t>& otp) {
    ExportFile file;
    file.device_path = export_device_path;
    file.host_path = devicefs::host_path(export_device_path);
    const devicefs::Counts counts = devicefs::counts();
    file.opens = counts.open;
    file.writes = counts.write;
    file.fchmods = counts.fchmod;
    file.closes = counts.close;
    file.written_by_pass = counts.open > 0;
    struct stat status {};
    if (stat(file.host_path.c_str(), &status) != 0) return file;
    file.exists = true;
    file.size = static_cast<uint64_t>(status.st_size);
    file.mode = status.st_mode & 07777;
    const std::vector<uint8_t> bytes =
        read_file(file.host_path, max_export_size, "what otptool reads of an export file");
    file.sha256 = sha256_hex(bytes.data(), bytes.size());
    const uint32_t payload = otp_fields[OTP_FIELD_DUALCAM_PAYLOAD].offset;
    file.matches_payload =
        otp.size() >= payload + OTP_DUALCAM_PAYLOAD_SIZE &&
        bytes.size() >= OTP_DUALCAM_PAYLOAD_SIZE &&
        std::memcmp(bytes.data(), otp.data() + payload, OTP_DUALCAM_PAYLOAD_SIZE) == 0;
    return file;
}

void prepare_data_root(const std::string& root) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = fs::absolute(root, error);
    // The device has its camera folder; the mapped one is made the first time.
    fs::create_directories(folder / "misc" / "camera", error);
    if (error) throw InputError(root + ": cannot make the data folder: " + error.message());
    devicefs::set_data_root(folder.string());
    devicefs::reset();
}

void published_status(RunResult& result) {
    std::string value;
    for (const PropertyWrite& write : result.properties) {
        if (write.result < 0) continue;
        if (write.name == status_properties[1]) result.status = write.value;
        if (write.name == status_properties[2]) value = write.value;
    }
    if (result.status == "fail" && !value.empty()) {
        result.error_mask = static_cast<uint32_t>(std::stoul(value));
    }
}

}  // namespace

RunResult run_camera_stack(const RunOptions& options) {
    RunResult result;
    result.image_path = options.image;
    // The image first: bad input must stop the run before anything is written.
    const otp::Image image = load_image(options.image);
    result.image_size = image.size();
    EmulatedEeprom eeprom(image.bytes());

    LoadedPlugin plugin(options.plugin_dir);
    result.plugin_path = plugin.path();
    const auto open_lib = reinterpret_cast<void* (*)()>(plugin.symbol(plugin_entry));
    if (open_lib == nullptr) {
        throw PluginError(std::string("the plug-in has no ") + plugin_entry);
    }

    LogTap tap;
    tap.set_phase("open_lib");
    const auto* descriptor = static_cast<const eeprom_lib_descriptor*>(open_lib());
    if (descriptor == nullptr) throw PluginError(std::string(plugin_entry) + " returned null");
    result.descriptor = *descriptor;
    result.checks = check_descriptor(*descriptor, plugin);
    for (const DescriptorCheck& check : result.checks) {
        if (!check.ok) throw PluginError("descriptor: " + check.what + ": " + check.detail);
    }

    // Power up, read as the plan says, power down (the power steps need nothing emulated).
    const std::vector<uint8_t> otp = eeprom.read_plan(*descriptor, options.short_read);
    result.reads = eeprom.reads();
    prepare_data_root(options.data_root);

    result.ctrl = std::make_unique<eeprom_ctrl>();
    eeprom_ctrl& ctrl = *result.ctrl;
    ctrl.otp_buffer = otp.data();
    ctrl.otp_num_bytes = static_cast<int32_t>(otp.size());
    result.otp_num_bytes = ctrl.otp_num_bytes;
    take_property_writes();

    const eeprom_operations& ops = descriptor->operations;
    tap.set_phase("slot 1");
    ops.format_calibration_data(&ctrl);
    tap.set_phase("slot 0");
    ops.get_calibration_items(&ctrl);
    tap.set_phase("slot 2");
    ops.autofocus_calibration(&ctrl);
    tap.set_phase("slot 3");
    ops.whitebalance_calibration(&ctrl);
    tap.set_phase("slot 4");
    ops.lensshading_calibration(&ctrl);
    ctrl.otp_buffer = nullptr;  // the buffer does not outlive this call

    result.log = tap.take();
    result.properties = take_property_writes();
    for (const char* name : status_properties)
        result.store.emplace_back(name, property_value(name));
    published_status(result);
    result.export_file = inspect_export(otp);
    return result;
}

}  // namespace otptool
