#pragma once
// The real web engine in a test: the Qt application object (made once per process) and a manual
// main loop that is pumped together with Qt's events.
//
//   QtTestLoop qt;                         // a ScopedManualMainLoop plus the Qt application
//   qt.pumpUntil([&] { return done; });    // Qt events and main-loop tasks, real time, clock still
//   qt.tickUntil([&] { return done; }, 40) // the clock moves a second per short slice of real time
//
// Every wait is a LiveWait (support/LiveWait.h): the condition is asked once a round, and the
// engine gets at least as long as each asking took.
//
// Header only: the support library is built without Qt, and only the programs that link the
// web engine include this.

#include <unistd.h>

#include <cstdlib>
#include <functional>

#include <QCoreApplication>

#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/web/WebEngine.h"
#include "support/LiveWait.h"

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
        return LiveWait{&loop()}.until(done, realTimeoutSeconds);
    }

    // Pumps for a while in real time.
    void pumpFor(double realSeconds) { LiveWait{&loop()}.run(realSeconds); }

    // Moves the virtual clock a second per `realSlice` of real time, up to `maxSeconds` of it, with
    // Qt's events and the main loop's tasks running. Returns whether `done` became true.
    bool tickUntil(const std::function<bool()>& done, int maxSeconds, double realSlice = 0.15) {
        LiveWait wait{&loop()};
        wait.clockRate = 1.0 / realSlice;
        wait.clockStep = 1.0;
        return wait.until(done, maxSeconds * realSlice);
    }

    // Qt's events only, until `done` or the real timeout: the main loop's tasks (a view's notices
    // among them) wait.
    static bool qtEventsUntil(const std::function<bool()>& done, double realTimeoutSeconds = 60.0) {
        return LiveWait{}.until(done, realTimeoutSeconds);
    }

private:
    base::ScopedManualMainLoop main_;
};

}  // namespace testing_support
