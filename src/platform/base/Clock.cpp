/*
 * Gives wall-clock seconds and the local zone offset, each of which tests may replace with a fixed
 * value held under one mutex; while a value is fixed, the real clock or zone is not consulted.
 */
#include "platform/base/Clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>

namespace base {

namespace {
std::mutex gClockMutex;
std::optional<double> gFixedNow;
std::optional<long> gFixedZone;
}  // namespace

double Clock::now() {
    {
        std::lock_guard<std::mutex> lock(gClockMutex);
        // The lock is released before the real clock is read.
        if (gFixedNow) return *gFixedNow;
    }
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

long Clock::timeZoneOffset() {
    {
        std::lock_guard<std::mutex> lock(gClockMutex);
        if (gFixedZone) return *gFixedZone;
    }
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_gmtoff is seconds east of UTC, e.g. 28800 for UTC+8.
    return tm.tm_gmtoff;
}

void Clock::setFixedNow(std::optional<double> seconds) {
    std::lock_guard<std::mutex> lock(gClockMutex);
    gFixedNow = seconds;
}

void Clock::advanceFixed(double seconds) {
    std::lock_guard<std::mutex> lock(gClockMutex);
    // Does nothing while the clock is not fixed.
    if (gFixedNow) *gFixedNow += seconds;
}

void Clock::setTimeZoneOffset(std::optional<long> secondsEast) {
    std::lock_guard<std::mutex> lock(gClockMutex);
    gFixedZone = secondsEast;
}

}  // namespace base
