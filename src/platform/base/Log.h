#pragma once
// The system log. Lines go to standard error with a time stamp; tests can watch them.

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

namespace base {

// printf-style, like the platform's own log call.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logLine(const std::string& line);

// Lets a test see every line written while it lives; lines still reach standard error.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& fragment) const;
    void clear();

private:
    int token_;
};

}  // namespace base
