// The log lines of everything running in this process, taken through liblog's logger hook, so
// the plug-in's own formatting is what is shown.
#pragma once

#include <string>
#include <vector>

namespace otptool {

struct LogEntry {
    std::string phase;  // which call of the camera stack's was running
    int priority;
    std::string tag;
    std::string text;
};

// Takes every line while it lives (one at a time); lines go back to stderr afterwards.
class LogTap {
  public:
    LogTap();
    ~LogTap();
    LogTap(const LogTap&) = delete;
    LogTap& operator=(const LogTap&) = delete;

    // Later lines are marked with this phase.
    void set_phase(const std::string& phase);
    std::vector<LogEntry> take();
};

}  // namespace otptool
