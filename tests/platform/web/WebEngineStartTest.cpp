// Starting the web engine in a fresh process, as the app does, for each kind of user: the engine's
// sandbox switch is decided before the application object exists, so each case needs a process
// of its own (tests/platform/webprobe/WebEngineProbe.cpp).

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TestSandbox.h"

namespace {

struct ProbeRun {
    int status = -1;      // the exit status, or 128 + the signal that ended it
    std::string out;      // the probe's facts, one a line
    std::string log;      // its standard error: the app's log and the engine's own
    bool has(const std::string& line) const { return ("\n" + out).find("\n" + line + "\n") != std::string::npos; }
    int logCount(const std::string& fragment) const {
        int n = 0;
        for (size_t at = log.find(fragment); at != std::string::npos; at = log.find(fragment, at + 1)) ++n;
        return n;
    }
};

// Runs the probe headless with the sandbox switch unset, as a user's shell starts the app.
ProbeRun runProbe(const std::string& args, const std::string& env = "") {
    testing_support::TestSandbox scratch;
    const std::string errors = scratch.root() + "/probe.err";
    const std::string command = "env -u QTWEBENGINE_DISABLE_SANDBOX QT_QPA_PLATFORM=offscreen HOME=/tmp " + env + " " +
                                APP_WEB_ENGINE_PROBE + " " + args + " 2>" + errors;
    ProbeRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.out += buffer;
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(errors);
    std::stringstream text;
    text << in.rdbuf();
    run.log = text.str();
    return run;
}

constexpr const char* kRootLine = "web engine: running as root, so its sandbox is off";

bool isRoot() { return ::geteuid() == 0; }

}  // namespace

TEST(WebEngineStart, AsRootTheSandboxIsSwitchedOffOnceAndPagesRun) {
    if (!isRoot()) GTEST_SKIP() << "needs root";
    const auto run = runProbe("");
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(run.has("sandbox=1")) << run.out;
    EXPECT_TRUE(run.has("script=42")) << run.out << run.log;
    // The probe prepares the engine twice; the log says it once.
    EXPECT_EQ(run.logCount(kRootLine), 1) << run.log;
}

TEST(WebEngineStart, AsAnotherUserTheSandboxStaysOn) {
    // As root the probe turns into an unprivileged user first; otherwise it is one already.
    const auto run = runProbe(isRoot() ? "--as-user" : "");
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(run.has("sandbox=unset")) << run.out;
    EXPECT_EQ(run.logCount(kRootLine), 0) << run.log;
    // Where this user may make namespaces the sandboxed engine runs pages; where not, none is made.
    if (run.has("namespaces=yes")) EXPECT_TRUE(run.has("script=42")) << run.out << run.log;
    else EXPECT_TRUE(run.has("view=none")) << run.out << run.log;
}

TEST(WebEngineStart, AUserWhoseSandboxCannotRunGetsNoPagesAndTheProcessLives) {
    if (!isRoot()) GTEST_SKIP() << "needs root to take user namespaces away";
    const auto run = runProbe("--without-namespaces");
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(run.has("namespaces=no")) << run.out;
    EXPECT_TRUE(run.has("sandbox=unset")) << run.out;
    EXPECT_TRUE(run.has("view=none")) << run.out << run.log;
    EXPECT_EQ(run.logCount("web engine: its sandbox cannot run for this user"), 1) << run.log;
}

TEST(WebEngineStart, ARendererThatCannotStartFailsTheLoadAndTheProcessLives) {
    const auto run = runProbe("", "QTWEBENGINE_CHROMIUM_FLAGS=--renderer-cmd-prefix=/bin/false");
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(run.has("load=failed")) << run.out << run.log;
    EXPECT_GE(run.logCount("web view: the page's renderer ended"), 1) << run.log;
}
