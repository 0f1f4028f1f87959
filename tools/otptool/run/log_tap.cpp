#include "run/log_tap.h"

#include <android/log.h>

namespace otptool {

namespace {

std::vector<LogEntry> entries;
std::string current_phase;

// Debian's liblog has the earlier hook, with the text as a separate argument.
void tap(const struct __android_logger_data* data, const char* message) {
    entries.push_back(
        {current_phase, data->priority, data->tag ? data->tag : "", message ? message : ""});
}

}  // namespace

LogTap::LogTap() {
    entries.clear();
    current_phase.clear();
    __android_log_set_logger(tap);
}

LogTap::~LogTap() {
    __android_log_set_logger(__android_log_stderr_logger);
}

void LogTap::set_phase(const std::string& phase) {
    current_phase = phase;
}

std::vector<LogEntry> LogTap::take() {
    std::vector<LogEntry> taken;
    taken.swap(entries);
    return taken;
}

}  // namespace otptool
