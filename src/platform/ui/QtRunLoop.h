#pragma once
// The main run loop of the app, carried by Qt's event loop.
//
// Posted and delayed tasks run on the Qt thread between Qt's own events: a post from any thread
// wakes the loop through a queued call, and one single-shot QTimer waits for the earliest
// delayed task. The clock is the steady clock. Make it on the thread that runs Qt, after or
// instead of the Qt application (it makes one when there is none).

#include <atomic>
#include <chrono>
#include <memory>

#include "platform/base/RunLoop.h"

class QObject;
class QTimer;
class QEventLoop;

namespace ui {

class QtRunLoop : public base::RunLoop {
public:
    QtRunLoop();
    ~QtRunLoop() override;

    double now() const override;
    // Runs Qt's event loop (and with it this loop's tasks) until quit().
    void run();

protected:
    void wakeUp() override;

private:
    void service();
    void schedule();

    std::chrono::steady_clock::time_point origin_;
    QObject* context_ = nullptr;
    QTimer* timer_ = nullptr;
    QEventLoop* running_ = nullptr;
    std::atomic<bool> wakePending_{false};
};

}  // namespace ui
