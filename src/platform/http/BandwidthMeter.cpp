/*
 * Counts bytes per whole second in a ring of kWindowSeconds buckets, indexed by the second modulo
 * the window. record reuses a bucket once it holds a stale second, and averagePerSecond sums only
 * the buckets whose second lies in the window. Both lock one mutex, so transfer threads and
 * readers may call at once.
 */
#include "platform/http/BandwidthMeter.h"

#include <chrono>
#include <cmath>

namespace http {

BandwidthMeter& BandwidthMeter::shared() {
    static BandwidthMeter meter;
    return meter;
}

double BandwidthMeter::steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BandwidthMeter::record(int64_t bytes, double nowSeconds) {
    if (bytes <= 0) return;
    const auto second = static_cast<int64_t>(std::floor(nowSeconds));
    std::lock_guard<std::mutex> lock(mutex_);
    // Seconds 7 and 12 share bucket 2; the first record in second 12 drops second 7's count.
    Bucket& bucket = buckets_[static_cast<size_t>(second % kWindowSeconds)];
    if (bucket.second != second) {
        bucket.second = second;
        bucket.bytes = 0;
    }
    bucket.bytes += bytes;
}

int64_t BandwidthMeter::averagePerSecond(double nowSeconds) const {
    const auto second = static_cast<int64_t>(std::floor(nowSeconds));
    int64_t total = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Bucket& bucket : buckets_) {
        if (bucket.second > second - kWindowSeconds && bucket.second <= second) total += bucket.bytes;
    }
    // Divides by the full window even when fewer seconds have data: 500 bytes in the current
    // second alone average to 100.
    return total / kWindowSeconds;
}

}  // namespace http
