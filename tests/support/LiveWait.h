#pragma once
// Waiting on a condition while real work goes on beside the test: Qt's events (where the web
// engine does its main-thread work), the work other threads post to the manual main loop (HTTP,
// the player) and, where asked, the virtual clock moving along with real time.
//
//   testing_support::LiveWait wait{&main.loop()};
//   wait.clockRate = 1;                                  // timers fire as they would for a user
//   ASSERT_TRUE(wait.until([&] { return painted(); }, 30));
//
// Each round asks the condition once, gives the event loop at least as long as that asking took
// (and never less than kMinimumSlice), then moves the clock without asking again. A condition that
// costs much, such as a picture of the whole window, so never starves the engine it waits on, and
// the real-time bound holds to within one round.
//
// Header only: the support library is built without Qt.

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>

#include "platform/base/RunLoop.h"

namespace testing_support {

struct LiveWait {
    // The shortest real time the event loop gets between two askings.
    static constexpr double kMinimumSlice = 0.02;

    // The manual main loop whose posted work runs beside Qt's events; with none, Qt's events alone
    // run and the main loop's tasks wait.
    base::ManualRunLoop* loop = nullptr;
    // Virtual seconds the loop's clock moves per real second; 0 leaves it standing.
    double clockRate = 0;
    // The clock's largest single move, so a repeating timer fires once per period.
    double clockStep = 0.1;
    // Runs before each asking, once the clock has moved (a window lays itself out).
    std::function<void()> settle;

    // True once `done`; false when `realSeconds` of real time passed without it.
    bool until(const std::function<bool()>& done, double realSeconds) const {
        using Clock = std::chrono::steady_clock;
        const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
        const auto start = Clock::now();
        const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(realSeconds));
        auto clockedUpTo = start;
        for (;;) {
            if (settle) settle();
            const auto asked = Clock::now();
            if (done()) return true;
            const auto now = Clock::now();
            if (now >= deadline) return false;
            giveEvents(std::min(std::max(kMinimumSlice, seconds(now - asked)), seconds(deadline - now)));
            if (loop && clockRate > 0) {
                const auto moved = Clock::now();
                double owed = seconds(moved - clockedUpTo) * clockRate;
                clockedUpTo = moved;
                while (owed > 1e-9) {
                    const double step = std::min(owed, clockStep);
                    loop->advance(step);
                    owed -= step;
                }
            }
        }
    }

    // Lets the work run for a while in real time.
    void run(double realSeconds) const {
        until([] { return false; }, realSeconds);
    }

    // Qt's events and the loop's posted work for `realSeconds`. Between bursts of events the thread
    // sleeps a moment rather than spinning, so a loaded machine's cores go to the engine's own
    // processes.
    void giveEvents(double realSeconds) const {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(realSeconds));
        for (;;) {
            const auto left = std::chrono::duration<double, std::milli>(end - Clock::now()).count();
            QCoreApplication::processEvents(QEventLoop::AllEvents, std::max(1, static_cast<int>(left)));
            if (loop) loop->runUntilIdle();
            const auto now = Clock::now();
            if (now >= end) return;
            const auto nap = std::min<Clock::duration>(end - now, std::chrono::milliseconds(1));
            if (loop) loop->waitUntil([] { return false; }, std::chrono::duration<double>(nap).count());
            else std::this_thread::sleep_for(nap);
        }
    }
};

}  // namespace testing_support
