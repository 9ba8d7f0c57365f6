#pragma once
// The real web engine under a screen test's manual main loop.
//
//   static void SetUpTestSuite() { testing_support::prepareWebEngine(); ScreenFixture::SetUpTestSuite(); }
//   pumpEngineUntil([&] { return loaded; }, [&] { advance(1); }, 40);
//
// Header only: the support library is built without Qt.

#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QEventLoop>

#include "platform/base/RunLoop.h"
#include "platform/web/WebEngine.h"

namespace testing_support {

// The engine must be set up before the Qt application exists.
inline void prepareWebEngine() {
    if (!QCoreApplication::instance()) web::WebEngine::prepare();
}

// Qt's events and the main loop's tasks, half a second of real time per virtual second; between
// seconds `tick` moves the clock on (timers such as a page resolver's poll). True once `done`.
inline bool pumpEngineUntil(const std::function<bool()>& done, const std::function<void()>& tick, int seconds) {
    for (int i = 0; i < seconds; ++i) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (auto loop = base::RunLoop::main()) {
                if (auto manual = std::dynamic_pointer_cast<base::ManualRunLoop>(loop)) manual->runUntilIdle();
            }
            if (done()) return true;
        }
        tick();
    }
    return done();
}

}  // namespace testing_support
