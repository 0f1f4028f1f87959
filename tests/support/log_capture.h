// Log lines captured through liblog's own logger hook, so the real formatting is what is tested.
#pragma once

#include <string>
#include <vector>

namespace test {

struct LogLine {
    int priority;
    std::string tag;
    std::string text;
};

// Captures every line logged while it lives (one at a time).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& lines() const;
    // The texts with each source line number replaced by "N", for comparison with quoted lines.
    std::vector<std::string> texts() const;
    void clear();
};

// "<SENSOR><ERROR> fn: 123: msg" -> "<SENSOR><ERROR> fn: N: msg"; "fn:123,msg" -> "fn:N,msg".
std::string without_line_number(const std::string& text);

}  // namespace test
