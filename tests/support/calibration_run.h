// SPDX-License-Identifier: Apache-2.0
// One calibration pass run the way the camera stack runs it, on an OTP image of the test's, and
// what came back: the log lines, the properties, the availability words and the export folder.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device_files.h"
#include "eeprom_lib.h"
#include "file_bytes.h"
#include "log_capture.h"
#include "otp_image.h"
#include "otp_status.h"
#include "plugin_loader.h"
#include "printf_string.h"
#include "property_log.h"

namespace test {

using devicefs::DataRoot;
using otp::read_file;
using otp::write_file;
using testkit::LogCapture;
using testkit::LogLine;
using testkit::Plugin;

// The names the plug-in's lines carry.
namespace fn {
constexpr char pass[] = "vorna_s5k2l9_kelmor_eeprom_format_calibration_data";
constexpr char items[] = "vorna_s5k2l9_kelmor_eeprom_get_calibration_items";
constexpr char checksum[] = "vorna_s5k2l9_checksum";
constexpr char module_info[] = "vorna_s5k2l9_kelmor_eeprom_get_module_info";
constexpr char wbdata[] = "vorna_s5k2l9_kelmor_eeprom_format_wbdata";
constexpr char lensshading[] = "vorna_s5k2l9_kelmor_eeprom_format_lensshading";
constexpr char print_matrix[] = "print_matrix";
constexpr char afdata[] = "vorna_s5k2l9_kelmor_eeprom_format_afdata";
constexpr char pdafgain[] = "vorna_s5k2l9_kelmor_eeprom_format_pdafgain";
constexpr char arcsoft[] = "vorna_s5k2l9_kelmor_eeprom_format_arcsoft";
}  // namespace fn

constexpr char vendor_property[] = OTP_VENDOR_PROPERTY;
constexpr char status_property[] = OTP_STATUS_PROPERTY;
constexpr char value_property[] = OTP_STATUS_VALUE_PROPERTY;

// A control block on the heap (it is about 76 KB), every byte set to fill.
std::unique_ptr<eeprom_ctrl> new_ctrl(uint8_t fill = 0);

// Every property of the stand-in store.
inline std::map<std::string, std::string> properties() {
    return testkit::property_store();
}

struct PassResult {
    std::vector<LogLine> lines;
    std::vector<std::string> log;                   // the texts, line numbers as "N"
    std::map<std::string, std::string> properties;  // the whole store after the pass
};

// Points ctrl at the image (the count is the image's size) and runs the pass, slot 1.
PassResult run_pass(const Plugin& plugin, eeprom_ctrl& ctrl, const otp::Image& image);
// The same with the buffer and count as given.
PassResult run_pass(const Plugin& plugin, eeprom_ctrl& ctrl, const uint8_t* buffer, int32_t count);

// The mask the pass published: 0 for "ok", else the value property.
uint32_t published_mask(const PassResult& result);

struct Availability {
    int32_t wbc, afc, lsc;
    bool operator==(const Availability& other) const {
        return wbc == other.wbc && afc == other.afc && lsc == other.lsc;
    }
};
// What the calibration-items report (slot 0) says, read from a scratch control block.
Availability availability(const Plugin& plugin);

// A quoted line in the long form "<SENSOR><ERROR> fn: N: message" and in the short form
// "fn:N,message", with the line number already replaced.
std::string line(const std::string& function, const std::string& message);
std::string short_line(const std::string& function, const std::string& message);
// printf into a std::string, for lines that carry values.
using otp::strprintf;

// The four lines of one checksum call over image[first..last] with the checksum at pos.
std::vector<std::string> checksum_lines(const uint8_t* image, uint32_t first, uint32_t last,
                                        uint32_t pos);

// The lines from the first to the last one that mention name, with whatever lies between (the
// checksum lines of a step, the matrix lines of lens shading).
std::vector<std::string> lines_of(const std::vector<std::string>& log, const std::string& name);
bool contains(const std::vector<std::string>& log, const std::string& text);

// The log texts with each source line number replaced by "N", for comparison with quoted lines.
std::vector<std::string> texts(const std::vector<LogLine>& lines);
// "<SENSOR><ERROR> fn: 123: msg" -> "<SENSOR><ERROR> fn: N: msg"; "fn:123,msg" -> "fn:N,msg".
std::string without_line_number(const std::string& text);

// Names each case of a value-parameterised test after the name field of its parameter.
struct CaseName {
    template <typename Info>
    std::string operator()(const Info& case_info) const {
        return case_info.param.name;
    }
};

}  // namespace test
