#pragma once
// Bytes received per second, averaged over a short sliding window.
//
// The HTTP client feeds one process-wide meter from its transfer threads; the downloads
// screen reads the average for its speed line. Time is passed in, so tests can drive it.

#include <array>
#include <cstdint>
#include <mutex>

namespace http {

class BandwidthMeter {
public:
    static constexpr int kWindowSeconds = 5;

    // The meter every transfer of the process records into, on the steady clock.
    static BandwidthMeter& shared();
    // Seconds on the steady clock, as the shared meter uses them.
    static double steadyNow();

    void record(int64_t bytes, double nowSeconds);
    // Bytes of the last kWindowSeconds (the current second included) divided by the window.
    int64_t averagePerSecond(double nowSeconds) const;

private:
    struct Bucket {
        int64_t second = -1;
        int64_t bytes = 0;
    };
    mutable std::mutex mutex_;
    std::array<Bucket, kWindowSeconds> buckets_{};
};

}  // namespace http
