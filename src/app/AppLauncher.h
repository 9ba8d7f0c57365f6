#pragma once
// Brings the app up as the system would: the delegate, the "Main" storyboard's window and tab
// shell, the start-up sequence, then the window shown and the app active.
//
//   if (auto problem = AppLauncher::settingsProblem()) ...   // refuse to start, before anything else
//   AppLauncher::prepareProcess();      // first thing in main() after that
//   auto app = AppLauncher::launch();   // the main loop must be set already
//
// main() and the launch benchmark use it; tests use it to start the whole app.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/AppDelegate.h"

class AppLauncher {
public:
    // The settings file, then the settings that name addresses (the two bases and the resolver's
    // address), checked: a one-line message that names the file or the first bad setting, where
    // it was set, and what is wrong with it; nothing when the file is good or none is named and
    // every address that is set is good. Every request to a bad address could only fail, so the
    // app does not start with one.
    static std::optional<std::string> settingsProblem();
    // Process-wide set-up, before anything else: the web engine's switches (the resolver's hidden
    // page must keep its script timers unthrottled), then the Qt application object, which must
    // not exist before those switches are in place.
    static void prepareProcess();
    // Makes `delegate` (a new AppDelegate when none) the application delegate and launches it,
    // after removing what writes killed part-way left in the sandbox.
    static std::shared_ptr<AppDelegate> launch(const nlohmann::json& launchOptions = nlohmann::json::object(),
                                               std::shared_ptr<AppDelegate> delegate = nullptr);
};
