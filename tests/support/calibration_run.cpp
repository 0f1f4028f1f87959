// SPDX-License-Identifier: Apache-2.0
#include "calibration_run.h"

#include <cstring>
#include <regex>
#include <stdexcept>

namespace test {

// The fill overwrites the whole object, padding included, so two blocks made with the same fill
// can be compared byte by byte.
std::unique_ptr<eeprom_ctrl> new_ctrl(uint8_t fill) {
    auto ctrl = std::make_unique<eeprom_ctrl>();
    std::memset(static_cast<void*>(ctrl.get()), fill, sizeof(eeprom_ctrl));
    return ctrl;
}

// The control block is left pointing into the image's own bytes, so the image must outlive any
// later use of that pointer.
PassResult run_pass(const Plugin& plugin, eeprom_ctrl& ctrl, const otp::Image& image) {
    return run_pass(plugin, ctrl, image.bytes().data(), static_cast<int32_t>(image.size()));
}

PassResult run_pass(const Plugin& plugin, eeprom_ctrl& ctrl, const uint8_t* buffer, int32_t count) {
    ctrl.otp_buffer = buffer;
    ctrl.otp_num_bytes = count;
    PassResult result;
    {
        // The inner scope ends the capture with the pass, so nothing logged afterwards reaches the
        // result.
        LogCapture capture;
        plugin.format_calibration_data(&ctrl);
        result.lines = capture.lines();
        result.log = texts(result.lines);
    }
    result.properties = properties();
    return result;
}

// Throws when no status was published, so a pass that never reached its end is not mistaken for a
// mask of 0. The value is read as decimal: "32" gives 0x20.
uint32_t published_mask(const PassResult& result) {
    const auto status = result.properties.find(status_property);
    if (status == result.properties.end()) throw std::runtime_error("no status published");
    if (status->second == "ok") return 0;
    return static_cast<uint32_t>(std::stoul(result.properties.at(value_property)));
}

// With the 0x77 fill, a word the report fails to write reads 0x77777777, which matches neither 0
// nor 1.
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

// Recomputes the checksum independently of the plug-in. Both first and last are included, and the
// stored value is two bytes, high byte first. A sum of 70000 gives 70000 % 65535 + 1 = 4466,
// stored as 17 and 114. The result lies between 1 and 65535, so a stored 0 never matches.
std::vector<std::string> checksum_lines(const uint8_t* image, uint32_t first, uint32_t last,
                                        uint32_t pos) {
    uint32_t sum = 0;
    for (uint32_t i = first; i <= last; ++i) sum += image[i];
    const uint32_t stored = image[pos] * 256u + image[pos + 1];
    const int s = static_cast<int>(sum);
    const int p = static_cast<int>(pos);
    return {
            line(fn::checksum, "Enter\n"),
            line(fn::checksum,
                 strprintf("s5k2l9_Checksum, pos:%d, sum:%d,buf: %d\n", p, s, image[pos])),
            sum % 65535 + 1 == stored
                    ? line(fn::checksum,
                           strprintf("s5k2l9_eeprom_Checksum good, pos:%d, sum:%d buf: %d\n", p, s,
                                     image[pos]))
                    : line(fn::checksum, strprintf("s5k2l9_eeprom_Checksum faild, pos:%d, sum:%d "
                                                   "buf0: %d,buf1: %d\n",
                                                   p, s, image[pos], image[pos + 1])),
            line(fn::checksum, "Exit\n"),
    };
}

// An index equal to the log's size means that no line has matched yet, and the result is then
// empty. With matches at entries 1 and 3, entry 2 is returned too, whatever it says.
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

// Compares whole entries, so the text must carry its prefix and its trailing newline.
bool contains(const std::vector<std::string>& log, const std::string& text) {
    for (const std::string& entry : log) {
        if (entry == text) return true;
    }
    return false;
}

std::vector<std::string> texts(const std::vector<LogLine>& lines) {
    std::vector<std::string> texts;
    for (const LogLine& line : lines) texts.push_back(without_line_number(line.text));
    return texts;
}

// Only the number in the line's prefix is replaced; numbers in the message stay, as tests compare
// them. Text in neither form comes back unchanged.
std::string without_line_number(const std::string& text) {
    static const std::regex long_form(R"(^(<SENSOR><ERROR> \w+: )\d+(: ))");
    static const std::regex short_form(R"(^(\w+:)\d+(,))");
    if (std::regex_search(text, long_form)) return std::regex_replace(text, long_form, "$1N$2");
    return std::regex_replace(text, short_form, "$1N$2");
}

}  // namespace test
