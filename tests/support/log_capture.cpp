/*
 * Collects the lines liblog passes to its logger hook and hands them out raw or with source line
 * numbers replaced by "N". Constructing a capture empties one vector shared by the whole file and
 * installs the hook; destroying it puts the platform's default logger back. Because of that shared
 * vector, two captures must not overlap.
 */
#include "log_capture.h"

#include <android/log.h>

#include <regex>

namespace test {
namespace {

std::vector<LogLine> captured;

#if defined(__ANDROID__)
// The device's liblog hands the logger one message record.
void capture(const struct __android_log_message* message) {
    // A null tag becomes an empty string, since a std::string cannot be built from null.
    captured.push_back({message->priority, message->tag ? message->tag : "", message->message});
}
#else
// Debian's liblog still has the earlier hook with a separate text argument.
void capture(const struct __android_logger_data* data, const char* message) {
    captured.push_back({data->priority, data->tag ? data->tag : "", message});
}
#endif

}  // namespace

LogCapture::LogCapture() {
    captured.clear();
    __android_log_set_logger(capture);
}

LogCapture::~LogCapture() {
#if defined(__ANDROID__)
    __android_log_set_logger(__android_log_logd_logger);
#else
    __android_log_set_logger(__android_log_stderr_logger);
#endif
}

// The reference is to the shared vector, so the next capture or clear() empties what it shows.
const std::vector<LogLine>& LogCapture::lines() const { return captured; }

std::vector<std::string> LogCapture::texts() const {
    std::vector<std::string> texts;
    for (const LogLine& line : captured) texts.push_back(without_line_number(line.text));
    return texts;
}

void LogCapture::clear() { captured.clear(); }

std::string without_line_number(const std::string& text) {
    static const std::regex long_form(R"(^(<SENSOR><ERROR> \w+: )\d+(: ))");
    static const std::regex short_form(R"(^(\w+:)\d+(,))");
    if (std::regex_search(text, long_form)) return std::regex_replace(text, long_form, "$1N$2");
    return std::regex_replace(text, short_form, "$1N$2");
}

}  // namespace test
