#include "platform/web/WebEngine.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include "platform/base/Log.h"

namespace web {

namespace {

constexpr const char* kSandboxSwitch = "QTWEBENGINE_DISABLE_SANDBOX";

// Decided once by prepare(): the sandbox is on and this user cannot have it.
bool gDecided = false;
bool gUnusable = false;

// What the engine itself tries before it starts its helpers: a child in a user namespace of its
// own. Only system calls between fork and exit, so other threads do not matter.
bool canMakeUserNamespace() {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) _exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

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

    if (gDecided) return;
    gDecided = true;
    // The engine counts its switch as set whatever its value, so an empty one is left alone too.
    const bool switchedOff = std::getenv(kSandboxSwitch) != nullptr;
    if (::geteuid() == 0) {
        if (!switchedOff) setenv(kSandboxSwitch, "1", 1);
        base::log("web engine: running as root, so its sandbox is off");
        return;
    }
    gUnusable = !switchedOff && !canMakeUserNamespace();
    if (gUnusable) base::log("web engine: its sandbox cannot run for this user (no user namespaces); web pages are off");
}

bool WebEngine::available() { return QCoreApplication::instance() != nullptr && !gUnusable; }

}  // namespace web
