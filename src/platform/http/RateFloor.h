#pragma once
// Whether a transfer keeps up a minimum rate: fed the bytes moved so far (either way) and the
// time, now and then, it tells when fewer than floor × window bytes came during the last window.
// A transfer that has not lasted one window yet always keeps up.
//
// A few samples of (time, bytes) a fraction of the window apart slide along with the transfer,
// so a burst long ago does not hide a trickle now: the verdict comes within the window plus a
// sample's spacing (and the caller's own spacing) of the rate dropping. Time is passed in, so
// tests can drive it.

#include <cstdint>
#include <deque>

namespace http {

class RateFloor {
public:
    RateFloor(double windowSeconds, int64_t bytesPerSecond, double startedAt);

    // False once the last window brought fewer bytes than the floor asks for.
    bool keepsUp(int64_t bytesSoFar, double now);
    // Counts from `startedAt` again, with nothing moved yet.
    void restart(double startedAt);

private:
    struct Sample {
        double at = 0;
        int64_t bytes = 0;
    };

    double window_;
    double need_;
    double spacing_;
    std::deque<Sample> samples_;
};

}  // namespace http
