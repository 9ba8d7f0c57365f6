#pragma once
// Process-wide set-up of the web engine, done once before the application object is made.
//
// A page that is never shown counts as hidden to the engine, which throttles its script timers
// to about one a second; the resolver's pages rely on their own timers, so throttling is switched
// off here.
//
// The engine's sandbox: as root the engine refuses to start with it and takes the whole process
// down at its first page, so for root it is switched off with the engine's own switch
// (QTWEBENGINE_DISABLE_SANDBOX) and the log says so once. As any other user it stays on; when
// such a user cannot make the namespaces it needs, the engine would abort the process just the
// same, so no web view is made at all: pages and the resolver then fail the way a failed load does.

namespace web {

class WebEngine {
public:
    // Call before the Qt application object exists; later calls do nothing useful.
    static void prepare();
    // Whether web views can be made: an application object exists and the engine can start here.
    static bool available();
};

}  // namespace web
