#pragma once
// Wall-clock time and time zone. Tests fix both.

#include <optional>

namespace base {

class Clock {
public:
    // Seconds since 1970-01-01 UTC.
    static double now();
    // Seconds east of UTC for the current zone (Asia/Shanghai is 28800).
    static long timeZoneOffset();

    static void setFixedNow(std::optional<double> seconds);
    static void advanceFixed(double seconds);
    static void setTimeZoneOffset(std::optional<long> secondsEast);
};

}  // namespace base
