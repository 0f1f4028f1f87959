// SPDX-License-Identifier: Apache-2.0
// Log lines captured through liblog's own logger hook, so the plug-in's real formatting is what
// is seen.
#pragma once

#include <string>
#include <vector>

namespace testkit {

struct LogLine {
    int priority;
    std::string tag;
    std::string text;
};

// Captures every line logged in this process while it lives (one at a time); lines go back to
// the platform's logger afterwards.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& lines() const;
    // The lines so far, and forgets them.
    std::vector<LogLine> take();
    void clear();
};

}  // namespace testkit
