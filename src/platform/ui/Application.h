#pragma once
// The Qt application object behind the UI layer, made on first need.
//
// Text measurement, images and painting need a QGuiApplication; tests use them before (or
// without) any window, so every entry point calls Application::ensure(). It also loads the
// Chinese-capable system font and puts LC_NUMERIC back to "C" (the media player needs it).

#include <functional>
#include <string>

namespace ui {

class Application {
public:
    // Makes the Qt application when none exists (QT_QPA_PLATFORM decides the platform).
    static void ensure();
    // The family every system font uses.
    static std::string systemFontFamily();

    // What the running app hears from the windowing system. The window gaining and losing focus
    // stands for the app coming to and leaving the foreground.
    struct Lifecycle {
        std::function<void()> lastWindowClosed;
        std::function<void()> didBecomeActive;   // after the shared application turned active
        std::function<void()> willResignActive;  // before it turns inactive
    };
    // Replaces the lifecycle, and connects it to the windowing system the first time.
    static void observe(Lifecycle lifecycle);
    // The window system closed the last open window (the window manager's close): tells the
    // lifecycle. The window host calls it; Qt's own signal comes only inside QApplication's
    // exec, which the app's run loop does not use.
    static void allWindowsClosed();
    // The app came to (true) or left (false) the foreground: moves the shared application's
    // state and tells the lifecycle. A repeat of the current state does nothing.
    static void activationChanged(bool active);
};

}  // namespace ui
