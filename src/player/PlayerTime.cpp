/*
 * Arithmetic behind the player's clock labels, slider values, seek targets and stored resume
 * positions, with no state of its own. Every function that divides by a length checks it with
 * isKnown first, so an unknown length gives a neutral result instead of NaN: 0, the unchanged
 * value, or no target.
 */
#include "player/PlayerTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/base/Numbers.h"

bool PlayerTime::isKnown(double length) { return std::isfinite(length) && length > 0; }

std::string PlayerTime::text(double seconds) {
    if (std::isnan(seconds)) return kUnknownText;
    if (std::isinf(seconds)) return seconds < 0 ? "00:00" : kUnknownText;
    // Negative times are raised to 0 before flooring, and clamped keeps a huge finite value within
    // int64_t. For example, 3725.9 floors to 3725, which gives 1 hour, 2 minutes and 5 seconds and
    // prints as 1:02:05.
    const auto whole = base::Numbers::clamped<int64_t>(std::floor(std::max(seconds, 0.0)));
    const int64_t hours = whole / 3600;
    const int64_t minutes = whole % 3600 / 60;
    const int64_t secs = whole % 60;
    char buffer[48];
    if (hours >= 1) {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(secs));
    } else {
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", static_cast<long long>(minutes),
                      static_cast<long long>(secs));
    }
    return buffer;
}

float PlayerTime::fraction(double seconds, double length) {
    if (!isKnown(length) || !std::isfinite(seconds)) return 0;
    const double f = seconds / length;
    return static_cast<float>(std::clamp(f, 0.0, 1.0));
}

float PlayerTime::movedBy(float value, double seconds, double length) {
    if (!isKnown(length) || !std::isfinite(seconds)) return value;
    // A tiny length puts the quotient beyond a float's range.
    return base::Numbers::clamped<float>(value + seconds / length, value);
}

std::optional<int64_t> PlayerTime::seekTarget(double length, float value) {
    if (!isKnown(length)) return std::nullopt;
    const float v = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
    double t = std::floor(length * v);
    // For example, length 100.4 with value 1 gives t = 100, which leaves only 0.4 s, so t becomes
    // 98.4. A length under 2 gives a negative t here, which the next check raises to 0.
    if (length - t < 1) t = length - 2;
    if (t < 0) t = 0;
    return base::Numbers::clamped<int64_t>(t);
}

float PlayerTime::resumePosition(float value, double length, double fullLength) {
    if (!isKnown(length) || !std::isfinite(value)) return 0;
    // The sum of a local playlist's entries may lie beyond a float's range (an entry of 1e300).
    const float p = std::clamp(value, 0.0f, 1.0f) * base::Numbers::clamped<float>(length);
    const double whole = isKnown(fullLength) ? std::max(fullLength, length) : length;
    if (whole - p < kResumeTailSeconds) return 0;
    return p;
}
