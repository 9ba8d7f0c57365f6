#include "platform/http/RateFloor.h"

#include <algorithm>

namespace http {

namespace {

// Samples per window: the verdict is late by at most an eighth of the window.
constexpr double kSamplesPerWindow = 8;

}  // namespace

RateFloor::RateFloor(double windowSeconds, int64_t bytesPerSecond, double startedAt)
    : window_(std::max(windowSeconds, 0.001)),
      need_(static_cast<double>(std::max<int64_t>(bytesPerSecond, 0)) * window_),
      spacing_(window_ / kSamplesPerWindow) {
    samples_.push_back({startedAt, 0});
}

void RateFloor::restart(double startedAt) {
    samples_.clear();
    samples_.push_back({startedAt, 0});
}

bool RateFloor::keepsUp(int64_t bytesSoFar, double now) {
    if (now - samples_.back().at >= spacing_) samples_.push_back({now, bytesSoFar});
    // The newest sample at least a window old is the base; older ones are of no more use.
    while (samples_.size() >= 2 && samples_[1].at <= now - window_) samples_.pop_front();
    const Sample& base = samples_.front();
    if (now - base.at < window_) return true;
    return static_cast<double>(bytesSoFar - base.bytes) >= need_;
}

}  // namespace http
