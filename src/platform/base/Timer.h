#pragma once
// A one-shot or repeating timer on the main run loop.
//
// The callback runs on the main loop; invalidate() guarantees it never runs again, even when its
// turn is already queued. Owners keep the shared_ptr; a timer whose last owner lets go stops.

#include <functional>
#include <memory>

#include "platform/base/RunLoop.h"

namespace base {

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    // Schedules a timer that first fires after `interval` seconds.
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Callback callback);
    ~Timer();

    void invalidate();
    bool isValid() const { return valid_; }
    double interval() const { return interval_; }
    // Fires now (outside the schedule), as a manual fire would; a one-shot timer then stops.
    void fire();

private:
    Timer(double interval, bool repeats, Callback callback);
    void schedule();

    double interval_;
    bool repeats_;
    Callback callback_;
    bool valid_ = true;
    TaskId pending_ = 0;
    std::weak_ptr<RunLoop> loop_;
};

}  // namespace base
