#pragma once
// Process-wide set-up of the web engine, done once before the application object is made.
//
// A page that is never shown counts as hidden to the engine, which throttles its script timers
// to about one a second; the resolver's pages rely on their own timers, so throttling is switched
// off here. The engine's sandbox is left alone: switching it off is the environment's decision
// (QTWEBENGINE_DISABLE_SANDBOX, needed when running as root).

namespace web {

class WebEngine {
public:
    // Call before the Qt application object exists; later calls do nothing useful.
    static void prepare();
    // Whether an application object exists, so views can be made.
    static bool available();
};

}  // namespace web
