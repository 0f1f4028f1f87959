// SPDX-License-Identifier: Apache-2.0
#include "log_capture.h"

#include <android/log.h>

namespace testkit {
namespace {

std::vector<LogLine> captured;

void keep(int priority, const char* tag, const char* text) {
    captured.push_back({priority, tag != nullptr ? tag : "", text != nullptr ? text : ""});
}

#if defined(__ANDROID__)
// The device's liblog hands the logger one message record.
void capture(const struct __android_log_message* message) {
    keep(message->priority, message->tag, message->message);
}
#else
// Debian's liblog still has the earlier hook with a separate text argument.
void capture(const struct __android_logger_data* data, const char* message) {
    keep(data->priority, data->tag, message);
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

const std::vector<LogLine>& LogCapture::lines() const {
    return captured;
}

std::vector<LogLine> LogCapture::take() {
    std::vector<LogLine> taken;
    taken.swap(captured);
    return taken;
}

void LogCapture::clear() {
    captured.clear();
}

}  // namespace testkit
