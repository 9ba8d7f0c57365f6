// A fresh process that starts the web engine the way the app does, with the environment it was
// given (not the one the test programs' entry point sets), loads a page, runs a script in it and
// prints what happened, one fact a line:
//
//   namespaces=yes|no          whether this process may make a user namespace
//   sandbox=<value>|unset      the engine's sandbox switch after set-up
//   view=none                  no web view could be made
//   script=<value>             the page loaded and the script gave this value
//   load=failed                the page's load failed
//   timeout                    nothing of the above within the time allowed
//
// Run as root, `--as-user` first becomes the unprivileged user 65534, and `--without-namespaces`
// becomes that user in a user namespace whose own children may not make user namespaces.

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/QtRunLoop.h"
#include "platform/web/WebEngine.h"
#include "platform/web/WebView.h"

namespace {

constexpr uid_t kUnprivileged = 65534;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "probe: %s: %s\n", what, std::strerror(errno));
    std::_Exit(2);
}

void writeFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) fail(path.c_str());
    ::close(fd);
}

void becomeUnprivileged() {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivileged) != 0 || ::setuid(kUnprivileged) != 0) fail("drop");
}

bool canMakeUserNamespace() {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) std::_Exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The rest of the probe runs in a child inside a new user namespace that maps the usual ids, where
// no further user namespace may be made; this process waits for it and exits as it does.
void continueWithoutNamespaces() {
    int ready[2], mapped[2];
    if (::pipe(ready) != 0 || ::pipe(mapped) != 0) fail("pipe");
    const pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    char byte = 0;
    if (pid == 0) {
        if (::unshare(CLONE_NEWUSER) != 0) fail("unshare");
        if (::write(ready[1], "r", 1) != 1 || ::read(mapped[0], &byte, 1) != 1) fail("handshake");
        writeFile("/proc/sys/user/max_user_namespaces", "0");
        becomeUnprivileged();
        return;
    }
    if (::read(ready[0], &byte, 1) != 1) fail("handshake");
    const std::string proc = "/proc/" + std::to_string(pid);
    writeFile(proc + "/uid_map", "0 0 65536\n");
    writeFile(proc + "/gid_map", "0 0 65536\n");
    if (::write(mapped[1], "m", 1) != 1) fail("handshake");
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) fail("waitpid");
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

struct Recorder : web::WebViewDelegate {
    std::function<void(bool)> ended;
    void webViewDidFinishLoad(web::WebView&) override { ended(true); }
    void webView(web::WebView&, const base::Error&) override { ended(false); }
};

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--as-user") becomeUnprivileged();
        else if (arg == "--without-namespaces") continueWithoutNamespaces();
    }
    say(std::string("namespaces=") + (canMakeUserNamespace() ? "yes" : "no"));

    // Twice, as a test fixture and the app's start-up may both do it.
    web::WebEngine::prepare();
    web::WebEngine::prepare();
    const char* sandbox = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
    say(std::string("sandbox=") + (sandbox ? sandbox : "unset"));

    ui::Application::ensure();
    auto loop = std::make_shared<ui::QtRunLoop>();
    base::RunLoop::setMain(loop);

    auto view = web::WebView::make();
    if (!view) {
        say("view=none");
        return 0;
    }
    auto recorder = std::make_shared<Recorder>();
    recorder->ended = [&](bool ok) {
        if (!ok) {
            say("load=failed");
            loop->quit();
            return;
        }
        view->evaluateJavaScript("6 * 7", [&](const std::string& value) {
            say("script=" + value);
            loop->quit();
        });
    };
    view->setDelegate(recorder);
    view->loadHTMLString("<!DOCTYPE html><html><body>probe</body></html>", std::nullopt);
    loop->postDelayed(60, [&] {
        say("timeout");
        loop->quit();
    });
    loop->run();
    // The question was how the engine starts; how a process with a leaked application object tears
    // it down at exit is another one (it has been seen to abort there), so the probe leaves at once.
    std::fflush(stdout);
    std::_Exit(0);
}
