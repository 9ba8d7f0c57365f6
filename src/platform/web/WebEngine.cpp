#include "platform/web/WebEngine.h"

#include <cstdlib>
#include <string>

#include <QCoreApplication>

namespace web {

void WebEngine::prepare() {
    // The engine shares GL contexts with the widgets; it warns unless told before the app exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    std::string flags;
    if (const char* current = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) flags = current;
    for (const char* flag : {"--disable-background-timer-throttling", "--disable-renderer-backgrounding"}) {
        if (flags.find(flag) != std::string::npos) continue;
        if (!flags.empty()) flags += ' ';
        flags += flag;
    }
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}

bool WebEngine::available() { return QCoreApplication::instance() != nullptr; }

}  // namespace web
