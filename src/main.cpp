// The app: the application delegate's start-up, the window, and the main loop.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/AppDelegate.h"
#include "app/AppLauncher.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/QtRunLoop.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/WindowHost.h"

namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

int main(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "app";
    // A bad address setting, or a settings file that gives none, would only make every request
    // fail once the window is up.
    if (auto problem = AppLauncher::settingsProblem()) {
        std::fprintf(stderr, "%s: %s\n", program, problem->c_str());
        return 2;
    }
    // Without a display Qt aborts with a message about plugins; say what helps instead.
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("QT_QPA_PLATFORM")) {
        std::fprintf(stderr,
                     "%s: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                     "Run it under a virtual display, for example:  xvfb-run scripts/run\n"
                     "or without a window at all:  QT_QPA_PLATFORM=offscreen scripts/run\n",
                     program);
        return 1;
    }

    AppLauncher::prepareProcess();
    auto loop = std::make_shared<ui::QtRunLoop>();
    base::RunLoop::setMain(loop);

    {
        auto app = AppLauncher::launch();
        ui::WindowHost host(app->window());
        host.show();
        ui::Application::observe({
            .lastWindowClosed = [loop] { loop->quit(); },
            .didBecomeActive = [app] { app->applicationDidBecomeActive(ui::SharedApplication::shared()); },
            .willResignActive = [app] { app->applicationWillResignActive(ui::SharedApplication::shared()); },
        });
        // Closing the window ends the loop (the platform tells the lifecycle; Qt would only
        // inside its own exec).
        loop->run();
        // Transfers still running end here, before the screens go: none of them completes later
        // on a worker thread while the process takes itself down.
        base::stopWorkers();
        ui::Application::observe({});
        AppDelegate::setShared(nullptr);
    }
    // The screens go now, while the platform under them is whole, not among the exit handlers
    // after the libraries' own statics.
    ui::SharedApplication::shared().reset();
    base::stopWorkers();
    base::RunLoop::setMain(nullptr);
    return 0;
}
