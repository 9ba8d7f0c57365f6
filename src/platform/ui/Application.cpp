/*
 * Creates the Qt application lazily, loads the font family once and forwards the windowing
 * system's lifecycle to the shared application. ensure builds a QApplication from a fixed argv,
 * resets the numeric locale and then loads fonts; systemFontFamily and observe call it first.
 * observe stores the callbacks and connects Qt's applicationStateChanged signal only once, routing
 * it to activationChanged, which moves SharedApplication's state and calls the matching callback.
 */
#include "platform/ui/Application.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <clocale>
#include <cstdlib>

#include "platform/base/Log.h"
#include "platform/ui/SharedApplication.h"

namespace ui {

namespace {
const char* kFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
// Family name taken from the loaded font file, else the default application font's family.
QString gFamily;
bool gFontsLoaded = false;
Application::Lifecycle gLifecycle;
bool gObserving = false;

void loadFonts() {
    if (gFontsLoaded) return;
    // Set before trying, so a failed load is not retried on every call.
    gFontsLoaded = true;
    // Loaded explicitly: left to fontconfig, Chinese may come out as boxes or in a brush face.
    const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(kFontFile));
    if (id >= 0) {
        const auto families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) gFamily = families.front();
    }
    if (gFamily.isEmpty()) {
        base::log("ui: font %s not loaded; Chinese text may not draw", kFontFile);
        gFamily = QGuiApplication::font().family();
    }
}
}  // namespace

void Application::ensure() {
    if (!QCoreApplication::instance()) {
        // Static because QApplication keeps references to argc and argv, so they must outlive this
        // function.
        static int argc = 1;
        static char name[] = "app";
        static char* argv[] = {name, nullptr};
        // Web views share GL contexts; the flag must be set before the application exists.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        new QApplication(argc, argv);
        // The C locale keeps '.' as the decimal point for numeric formatting and parsing once the
        // application exists.
        std::setlocale(LC_NUMERIC, "C");
    }
    loadFonts();
}

std::string Application::systemFontFamily() {
    ensure();
    return gFamily.toStdString();
}

void Application::observe(Lifecycle lifecycle) {
    ensure();
    gLifecycle = std::move(lifecycle);
    // Only the first call connects the signal; later calls just swap the callbacks, which the
    // lambda reaches through gLifecycle.
    if (gObserving) return;
    gObserving = true;
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged,
                     [](Qt::ApplicationState state) { activationChanged(state == Qt::ApplicationActive); });
}

void Application::allWindowsClosed() {
    if (gLifecycle.lastWindowClosed) gLifecycle.lastWindowClosed();
}

void Application::activationChanged(bool active) {
    auto& application = SharedApplication::shared();
    if (active) {
        // A repeat of the active state is ignored, so didBecomeActive fires once per switch.
        if (application.isActive()) return;
        application.setApplicationState(ApplicationState::Active);
        if (gLifecycle.didBecomeActive) gLifecycle.didBecomeActive();
    } else if (application.isActive()) {
        // willResignActive runs while the state still reads Active, mirroring didBecomeActive,
        // which runs after the state turned Active.
        if (gLifecycle.willResignActive) gLifecycle.willResignActive();
        application.setApplicationState(ApplicationState::Inactive);
    }
}

}  // namespace ui
