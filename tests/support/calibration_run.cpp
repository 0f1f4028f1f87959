#include "calibration_run.h"

#include <cutils/properties_host.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "device_files.h"

namespace test {

std::unique_ptr<eeprom_ctrl> new_ctrl(uint8_t fill) {
    auto ctrl = std::make_unique<eeprom_ctrl>();
    std::memset(static_cast<void*>(ctrl.get()), fill, sizeof(eeprom_ctrl));
    return ctrl;
}

std::map<std::string, std::string> properties() {
    std::map<std::string, std::string> store;
    property_store_list(
        [](const char* key, const char* value, void* cookie) {
            (*static_cast<std::map<std::string, std::string>*>(cookie))[key] = value;
        },
        &store);
    return store;
}

PassResult run_pass(const Plugin& plugin, eeprom_ctrl& ctrl, const otp::Image& image) {
    return run_pass(plugin, ctrl, image.bytes().data(), static_cast<int32_t>(image.size()));
}

PassResult run_pass(const Plugin& plugin, eeprom_ctrl& ctrl, const uint8_t* buffer, int32_t count) {
    ctrl.otp_buffer = buffer;
    ctrl.otp_num_bytes = count;
    PassResult result;
    {
        LogCapture capture;
        plugin.format_calibration_data(&ctrl);
        result.lines = capture.lines();
        result.log = capture.texts();
    }
    result.properties = properties();
    return result;
}

uint32_t published_mask(const PassResult& result) {
    const auto status = result.properties.find(status_property);
    if (status == result.properties.end()) throw std::runtime_error("no status published");
    if (status->second == "ok") return 0;
    return static_cast<uint32_t>(std::stoul(result.properties.at(value_property)));
}

Availability availability(const Plugin& plugin) {
    auto ctrl = new_ctrl(0x77);
    plugin.get_calibration_items(ctrl.get());
    const eeprom_calibration_items& items = ctrl->calibration_items;
    return {items.is_wbc, items.is_afc, items.is_lsc};
}

std::string line(const std::string& function, const std::string& message) {
    return "<SENSOR><ERROR> " + function + ": N: " + message;
}

std::string short_line(const std::string& function, const std::string& message) {
    return function + ":N," + message;
}

std::string format(const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    return text;
}

std::vector<std::string> checksum_lines(const uint8_t* image, uint32_t first, uint32_t last,
                                        uint32_t pos) {
    uint32_t sum = 0;
    for (uint32_t i = first; i <= last; ++i) sum += image[i];
    const uint32_t stored = image[pos] * 256u + image[pos + 1];
    const int s = static_cast<int>(sum);
    const int p = static_cast<int>(pos);
    return {
        line(fn::checksum, "Enter\n"),
        line(fn::checksum, format("s5k2l9_Checksum, pos:%d, sum:%d,buf: %d\n", p, s, image[pos])),
        sum % 65535 + 1 == stored
            ? line(fn::checksum, format("s5k2l9_eeprom_Checksum good, pos:%d, sum:%d buf: %d\n", p,
                                        s, image[pos]))
            : line(fn::checksum,
                   format("s5k2l9_eeprom_Checksum faild, pos:%d, sum:%d buf0: %d,buf1: %d\n", p, s,
                          image[pos], image[pos + 1])),
        line(fn::checksum, "Exit\n"),
    };
}

std::vector<std::string> lines_of(const std::vector<std::string>& log, const std::string& name) {
    size_t first = log.size();
    size_t last = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].find(name) == std::string::npos) continue;
        if (first == log.size()) first = i;
        last = i;
    }
    if (first == log.size()) return {};
    return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(first),
                                    log.begin() + static_cast<std::ptrdiff_t>(last) + 1);
}

bool contains(const std::vector<std::string>& log, const std::string& text) {
    for (const std::string& entry : log) {
        if (entry == text) return true;
    }
    return false;
}

DataRoot::DataRoot(bool camera_folder) {
    // TMPDIR, else the platform's own temporary folder (/tmp, or /data/local/tmp on a device).
    std::string folder = (std::filesystem::temp_directory_path() / "otp-data-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = folder;
    if (camera_folder) std::filesystem::create_directories(root_ + "/misc/camera");
    devicefs::set_data_root(root_);
    devicefs::reset();
}

DataRoot::~DataRoot() {
    devicefs::set_data_root("");
    devicefs::reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string DataRoot::export_file() const {
    return devicefs::host_path(export_path);
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace test
