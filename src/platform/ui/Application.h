#pragma once
// The Qt application object behind the UI layer, made on first need.
//
// Text measurement, images and painting need a QGuiApplication; tests use them before (or
// without) any window, so every entry point calls Application::ensure(). It also loads the
// Chinese-capable system font and puts LC_NUMERIC back to "C" (the media player needs it).

#include <string>

namespace ui {

class Application {
public:
    // Makes the Qt application when none exists (QT_QPA_PLATFORM decides the platform).
    static void ensure();
    // The family every system font uses.
    static std::string systemFontFamily();
};

}  // namespace ui
