/*
 * Writes each log line with a local time stamp to standard error, after copying it into the list
 * of every LogCapture alive at that moment. One mutex guards the capture map, the token counter
 * and the write, so lines from different threads do not interleave. A capture sees only lines
 * logged after it was constructed.
 */
#include "platform/base/Log.h"

#include "platform/base/Text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

namespace base {

namespace {
std::mutex gLogMutex;
std::map<int, std::vector<std::string>> gCaptures;
int gNextToken = 1;
// Read once, at static initialisation: any non-empty value whose first character is not '0'
// silences standard error, but captures still receive every line.
bool gQuiet = [] {
    const char* quiet = std::getenv("APP_LOG_QUIET");
    return quiet && *quiet && *quiet != '0';
}();
}  // namespace

void logLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    for (auto& [token, lines] : gCaptures) lines.push_back(line);
    if (gQuiet) return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the current second: a time 1234 ms past the epoch gives 234, printed
    // as ".234".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::fprintf(stderr, "%s.%03lld app: %s\n", stamp, static_cast<long long>(ms), line.c_str());
}

void log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Text::vformat(format, args);
    va_end(args);
    logLine(text);
}

LogCapture::LogCapture() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    token_ = gNextToken++;
    // Creates the empty list now, so logLine starts appending to it straight away.
    gCaptures[token_];
}

LogCapture::~LogCapture() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gCaptures.erase(token_);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(gLogMutex);
    // Returns a copy taken under the lock, so callers never touch the shared list.
    return gCaptures[token_];
}

bool LogCapture::contains(const std::string& fragment) const {
    auto all = lines();
    return std::any_of(all.begin(), all.end(),
                       [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gCaptures[token_].clear();
}

}  // namespace base
