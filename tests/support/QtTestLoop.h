#pragma once
// The real web engine in a test: the Qt application object (made once per process) and a manual
// main loop that is pumped together with Qt's events.
//
//   QtTestLoop qt;                         // a ScopedManualMainLoop plus the Qt application
//   qt.pumpUntil([&] { return done; });    // Qt events and main-loop tasks, real time, clock still
//   qt.tickUntil([&] { return done; }, 40) // moves the clock 1 s at a time, giving the engine a
//                                          // short slice of real time after each second
//
// Header only: the support library is built without Qt, and only the programs that link the
// web engine include this.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include <QCoreApplication>
#include <QEventLoop>

#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/web/WebEngine.h"

namespace testing_support {

class QtTestLoop {
public:
    QtTestLoop() {
        if (!QCoreApplication::instance()) {
            // The engine refuses to run as root with its sandbox on; tests run as root here.
            if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
            if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
            web::WebEngine::prepare();
        }
        ui::Application::ensure();
    }

    base::ManualRunLoop& loop() { return main_.loop(); }

    // Runs Qt's events and the main loop's due tasks until `done` or the real timeout; the
    // virtual clock stands still. Returns whether `done` became true.
    bool pumpUntil(const std::function<bool()>& done, double realTimeoutSeconds = 10.0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realTimeoutSeconds);
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            // Waits a few milliseconds for tasks posted by other threads (HTTP replies) and runs them.
            loop().waitUntil(done, 0.005);
            if (done()) return true;
        }
    }

    // Pumps for a while in real time.
    void pumpFor(double realSeconds) {
        pumpUntil([] { return false; }, realSeconds);
    }

    // Moves the virtual clock one second at a time, up to `maxSeconds`, pumping for at most
    // `realSlice` seconds after each step. Returns whether `done` became true.
    bool tickUntil(const std::function<bool()>& done, int maxSeconds, double realSlice = 0.15) {
        for (int i = 0; i < maxSeconds; ++i) {
            if (done()) return true;
            loop().advance(1.0);
            pumpUntil(done, realSlice);
        }
        return done();
    }

private:
    base::ScopedManualMainLoop main_;
};

}  // namespace testing_support
