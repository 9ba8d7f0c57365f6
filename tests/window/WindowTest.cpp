// The built app on a virtual X display, driven the way a user drives it: pointer clicks sent
// through the X server (xdotool), the real window's pixels read back from the server, none of the
// app's code linked in. What only the window system shows is checked here: the web engine starts
// in the process as it is run (as root or as anyone else), the window turns to landscape for the
// player and the picture fills it unsqueezed, and the window turns back.
//
//   launch -> a poster -> play through the site's page (page resolver, web engine) to its end
//   -> play a direct address: a landscape window filled by the 16:9 picture -> close: portrait
//   -> cache the episode -> under 本地, in 已完成
//
// Each step waits for what it needs (the window, a line of the app's log, a request at the sample
// backend, pixels of the window, a row of the download database) within a generous bound, and says
// what it waited for when it fails. Each picture is saved as window_*.png in the test output folder.

#include <gtest/gtest.h>

#include <QImage>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/SampleBackend.h"
#include "window/XWindows.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using window_test::Picture;
using window_test::XDisplay;

// Real seconds one step may take while the machine is busy with other work.
constexpr double kStep = 90;
// Real seconds the app, its backend and the script that started them may take to end once the
// window is closed (well under a second when idle). Shorter than the splash picture's 5 s limit,
// the shortest that ends a hanging transfer by itself: an exit that waits for a transfer to end
// rather than cancelling it fails.
// In the sanitizer build each process's exit goes on after its own code: the leak check scans
// the heap and symbolises every third-party leak before it suppresses it, which grows with the
// heap and the machine's load (3 to 16 s beside other work, against 1 to 4 s without it).
// There the bound is only a hang's: the hanging transfers last minutes, the splash case counts
// the pictures asked for after the close, and the ordinary build keeps the bound under the
// splash's limit.
constexpr double kClose = APP_EXECUTABLE_SANITIZED ? kStep : 3;

// Where the app puts things, in window pixels: the phone screen is 375×667 points at scale 1, the
// landscape player 667×375.
struct Spot {
    int x, y;
};
constexpr Spot kFirstPoster{65, 440};   // home: 长河落日, first in the first row
constexpr Spot kDirectSource{88, 325};  // detail: 星光视频, the episode's own playlist address
constexpr Spot kPageSource{226, 325};   // detail: 青柠TV, an address read out of the site's page
constexpr Spot kCacheMode{252, 368};    // detail: "下 载" of the play/download switch
constexpr Spot kEpisode{187, 427};      // detail: the grid's one episode, 正片
constexpr Spot kLocalTab{234, 645};     // the tab bar's 本地
constexpr Spot kFinished{237, 42};      // 本地: "已完成"
constexpr Spot kPlayerClose{25, 42};    // player: "关闭", left in the 64-high top bar
// The player's play/pause icon: 10 right of the middle, 15 + 12 below the top of the 82-high
// bottom bar.
Spot playPauseOf(int width, int height) { return {width / 2 + 10, height - 82 + 27}; }

struct Box {
    int left, top, right, bottom;  // right and bottom exclusive
};
constexpr Box kSourceRow{50, 310, 370, 340};
constexpr Box kCacheSegment{190, 356, 315, 381};
constexpr Box kTabBadge{238, 616, 264, 642};
constexpr Box kFirstRow{10, 104, 130, 175};  // 本地: the first row's title and its info mark

int red(uint32_t p) { return (p >> 16) & 0xff; }
int green(uint32_t p) { return (p >> 8) & 0xff; }
int blue(uint32_t p) { return p & 0xff; }
bool near(uint32_t p, int r, int g, int b, int tolerance = 10) {
    return std::abs(red(p) - r) <= tolerance && std::abs(green(p) - g) <= tolerance &&
           std::abs(blue(p) - b) <= tolerance;
}
bool white(uint32_t p) { return red(p) >= 200 && green(p) >= 200 && blue(p) >= 200; }
// A strong colour: the test pattern of the sample videos is mostly made of them, the app's own
// panels over a picture never are.
bool saturated(uint32_t p) {
    return std::max({red(p), green(p), blue(p)}) - std::min({red(p), green(p), blue(p)}) >= 100;
}

int count(const Picture& picture, Box box, const std::function<bool(uint32_t)>& test) {
    int n = 0;
    for (int y = std::max(0, box.top); y < std::min(picture.height, box.bottom); ++y) {
        for (int x = std::max(0, box.left); x < std::min(picture.width, box.right); ++x) n += test(picture.at(x, y));
    }
    return n;
}
bool whiteAround(const Picture& picture, Spot spot) {
    return count(picture, {spot.x - 1, spot.y - 1, spot.x + 2, spot.y + 2}, white) == 9;
}

// Where the strong colours of a picture lie, and how much of it they cover.
struct Coverage {
    Box box{0, 0, 0, 0};
    double fraction = 0;
};
Coverage coverage(const Picture& picture) {
    Coverage c{{picture.width, picture.height, 0, 0}, 0};
    long n = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (!saturated(picture.at(x, y))) continue;
            ++n;
            c.box = {std::min(c.box.left, x), std::min(c.box.top, y), std::max(c.box.right, x + 1),
                     std::max(c.box.bottom, y + 1)};
        }
    }
    c.fraction = picture.pixels.empty() ? 0 : static_cast<double>(n) / picture.pixels.size();
    return c;
}

std::string describe(const Coverage& c) {
    std::ostringstream text;
    text << "strong colours from (" << c.box.left << ", " << c.box.top << ") to (" << c.box.right << ", "
         << c.box.bottom << "), " << static_cast<int>(c.fraction * 100) << "% of the window";
    return text.str();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::string> onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// A child process; `group` puts it (and what it starts) in a process group of its own. It dies
// with the test program, whatever ends it.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& output,
            bool group, int keepFd = -1) {
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (group) ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
    }
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keepFd) ::close(fd);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    return env;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto xvfb = onPath("Xvfb");
        xdotool_ = onPath("xdotool").value_or("");
        ASSERT_TRUE(xvfb && !xdotool_.empty()) << "the window test needs Xvfb and xdotool: run scripts/setup";
        ASSERT_EQ(::access(APP_EXECUTABLE, X_OK), 0) << APP_EXECUTABLE << " is not built";

        const char* outputDir = std::getenv("APP_TEST_OUTPUT");
        output_ = outputDir && *outputDir ? outputDir : ".";
        std::filesystem::create_directories(output_);
        std::string temp = (std::filesystem::temp_directory_path() / "window-test-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(temp.data())) << std::strerror(errno);
        temp_ = temp;
        for (const char* dir : {"sandbox", "home", "run"}) std::filesystem::create_directory(temp_ + "/" + dir);
        ::chmod((temp_ + "/run").c_str(), 0700);

        // The server picks a free display and names it on the pipe once it takes connections.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        xvfbPid_ = spawn({*xvfb, "-displayfd", std::to_string(ready[1]), "-screen", "0", "1280x1024x24", "-nolisten",
                          "tcp", "-noreset"},
                         currentEnvironment(), output_ + "/window_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "_xvfb.log", false, ready[1]);
        ::close(ready[1]);
        std::string number;
        pollfd wait{ready[0], POLLIN, 0};
        const auto start = Clock::now();
        while (secondsSince(start) < kStep && number.find('\n') == std::string::npos && ::poll(&wait, 1, 1000) >= 0) {
            char buffer[32];
            const ssize_t n = wait.revents ? ::read(ready[0], buffer, sizeof buffer) : 0;
            if (wait.revents && n <= 0) break;
            if (n > 0) number.append(buffer, n);
        }
        ::close(ready[0]);
        ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not name its display within " << kStep << " s";
        display_ = ":" + number.substr(0, number.find('\n'));
        ::setenv("DISPLAY", display_.c_str(), 1);
        x_ = std::make_unique<XDisplay>(display_);
        ASSERT_TRUE(x_->connected()) << "cannot connect to " << display_;

        backend_ = std::make_unique<testing_support::SampleBackend>();
    }

    void TearDown() override {
        if (appPid_ > 0) {
            // The app and everything it started (the web engine's processes) share its group. The
            // app is reaped only after the last signal: until then its pid, and so the group's
            // number, cannot pass to another program's group.
            ::kill(-appPid_, SIGTERM);
            const auto start = Clock::now();
            while (!appEnded() && secondsSince(start) <= 10) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ::kill(-appPid_, SIGKILL);
            ::waitpid(appPid_, nullptr, 0);
        }
        x_.reset();
        if (xvfbPid_ > 0) {
            ::kill(xvfbPid_, SIGTERM);
            ::waitpid(xvfbPid_, nullptr, 0);
        }
        backend_.reset();
        if (!temp_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(temp_, ignored);
        }
    }

    // The app as scripts/run starts it, in a sandbox and home of its own. The web engine's
    // switches that the test programs set for themselves are left out: the app must get by alone.
    // Through the script, the app comes with a sample backend of its own, and both are children
    // of the script; else the app is started here, against the test's backend. `extraEnv` adds
    // settings of the case's own (NAME=value).
    void launch(bool throughScript = false, const std::vector<std::string>& extraEnv = {}) {
        std::vector<std::string> env;
        for (auto& entry : currentEnvironment()) {
            const std::string name = entry.substr(0, entry.find('='));
            if (name.starts_with("APP_") || name.starts_with("QT_") || name.starts_with("QTWEBENGINE_") ||
                name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "HOME" || name == "XDG_RUNTIME_DIR") {
                continue;
            }
            env.push_back(entry);
        }
        if (!throughScript) {
            for (const std::string& entry : {
                     "APP_FRONTEND_BASE=" + backend_->frontBase(),
                     "APP_BACKEND_BASE=" + backend_->backBase(),
                     "APP_RESOLVER_ADDRESS=" + backend_->backBase() + "m3u8",
                     std::string("APP_HTML_SITES=zhuying.example"),
                 }) {
                env.push_back(entry);
            }
        }
        for (const std::string& entry : {
                 "DISPLAY=" + display_,
                 "HOME=" + temp_ + "/home",
                 "XDG_RUNTIME_DIR=" + temp_ + "/run",
                 "APP_SANDBOX_ROOT=" + temp_ + "/sandbox",
                 std::string("APP_NETWORK_STATUS=wifi"),
                 std::string("APP_MEDIA_AUDIO_OUTPUT=null"),
                 // No ad covers what the test looks at.
                 std::string("APP_AD_FILL=fail"),
             }) {
            env.push_back(entry);
        }
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        // Each case its own log: the cases run side by side, and one must not read the other's app.
        logPath_ = output_ + "/window_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "_app.log";
        std::filesystem::remove(logPath_);
        if (throughScript) {
            appPid_ = spawn({"/bin/bash", APP_SOURCE_DIR "/scripts/launch", APP_BUILD_DIR}, env, logPath_, true);
            ASSERT_GT(appPid_, 0);
            ASSERT_TRUE(waitFor("the script to start the app", [&] {
                windowPid_ = childRunning(appPid_, APP_EXECUTABLE).value_or(-1);
                return windowPid_ > 0;
            }));
        } else {
            appPid_ = spawn({APP_EXECUTABLE}, env, logPath_, true);
            ASSERT_GT(appPid_, 0);
            windowPid_ = appPid_;
        }
    }

    // A child of `parent` that runs `program`, by the processes' own records.
    static std::optional<pid_t> childRunning(pid_t parent, const std::string& program) {
        std::error_code error;
        const auto wanted = std::filesystem::weakly_canonical(program, error);
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            // The parent is the field after the parenthesised command name.
            const std::string stat = readFile(entry.path().string() + "/stat");
            const size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(stat.substr(close + 1));
            std::string state;
            pid_t ppid = 0;
            fields >> state >> ppid;
            if (ppid != parent || state == "Z") continue;
            std::error_code ignored;
            if (std::filesystem::read_symlink(entry.path() / "exe", ignored) == wanted) return std::stoi(name);
        }
        return std::nullopt;
    }
    // Whether the process still exists (a zombie not yet reaped counts as gone).
    static bool alive(pid_t pid) {
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        return close != std::string::npos && stat.compare(close + 1, 3, " Z ") != 0;
    }

    // Closes the app's window as a window manager does and waits for what was started to end:
    // true when it ended by itself with status 0 within `seconds`.
    ::testing::AssertionResult closeWindowAndAwaitExit(double seconds) {
        const unsigned long target = window();
        if (!target) return ::testing::AssertionFailure() << "no window to close";
        if (!x_->close(target)) return ::testing::AssertionFailure() << "the window takes no WM_DELETE_WINDOW";
        const auto start = Clock::now();
        while (appRunning()) {
            if (secondsSince(start) > seconds) {
                return ::testing::AssertionFailure()
                       << "still running " << seconds << " s after its window was closed; its log ends with:\n"
                       << logTail();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::printf("[window] %-40s %5.1f s\n", "ended after the close", secondsSince(start));
        if (endText_ != "exit status 0") {
            return ::testing::AssertionFailure() << "it ended with " << endText_ << "; its log ends with:\n" << logTail();
        }
        // In a sanitizer build a fault on another thread during the exit may be reported while
        // the main thread still ends the process with status 0.
        const std::string log = logText();
        for (const char* finding : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", ": runtime error: "}) {
            const size_t at = log.find(finding);
            if (at != std::string::npos) {
                return ::testing::AssertionFailure() << "a sanitizer reported at the exit:\n" << log.substr(at, 3000);
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Starts the app through the script and waits for the script's sample backend (its pid in
    // `backend`) and the app's window.
    void launchThroughScript(pid_t& backend, const std::vector<std::string>& extraEnv = {}) {
        ASSERT_NO_FATAL_FAILURE(launch(true, extraEnv));
        ASSERT_TRUE(waitFor("the script's sample backend", [&] {
            backend = childRunning(appPid_, APP_SAMPLE_BACKEND).value_or(-1);
            return backend > 0;
        }));
        ASSERT_TRUE(waitFor("the app's window on " + display_, [&] { return window() != 0; }));
    }

    // A copy of the sample catalogue for the script's backend (APP_BACKEND_CATALOGUE), in which
    // start-up names an InMobi splash of ten ads whose pictures come from the test's own backend a
    // byte a second: each ends at the splash cache's time-out, one after another, about 50 s in all.
    std::string catalogueWithHangingSplash() {
        const std::string catalogue = temp_ + "/catalogue";
        std::filesystem::copy(APP_SOURCE_DIR "/tools/sample-backend/catalogue", catalogue,
                              std::filesystem::copy_options::recursive);
        editCatalogue(catalogue, "init.json",
                      [](nlohmann::ordered_json& init) { init["adv"] = nlohmann::ordered_json::array({{{"id", 69}}}); });
        editCatalogue(catalogue, "inmobi.json", [&](nlohmann::ordered_json& ads) {
            auto ad = ads.at(0);
            ad["pubContent"]["screenshots"]["url"] = backend_->frontBase() + "img/splash.png";
            ads = nlohmann::ordered_json::array();
            for (int i = 0; i < 10; ++i) ads.push_back(ad);
        });
        backend_->fail("img/splash.png", "trickle", {{"seconds", "1"}});
        return catalogue;
    }
    static void editCatalogue(const std::string& catalogue, const std::string& file,
                              const std::function<void(nlohmann::ordered_json&)>& change) {
        auto json = nlohmann::ordered_json::parse(readFile(catalogue + "/" + file));
        change(json);
        std::ofstream(catalogue + "/" + file, std::ios::trunc) << json.dump(1);
    }

    // Polls `done` until it holds or the bound passes; the app ending meanwhile fails at once.
    ::testing::AssertionResult waitFor(const std::string& what, const std::function<bool()>& done,
                                       double seconds = kStep, bool pictureOnFailure = true) {
        const auto start = Clock::now();
        while (true) {
            if (!appRunning()) {
                return ::testing::AssertionFailure()
                       << "the app ended (" << endText_ << ") while waiting for " << what << "; its log ends with:\n"
                       << logTail();
            }
            if (done()) return ::testing::AssertionSuccess();
            if (secondsSince(start) > seconds) {
                if (pictureOnFailure) save("failed");
                return ::testing::AssertionFailure()
                       << "waited " << seconds << " s for " << what << " (the window then: window_failed.png)";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    bool appRunning() {
        if (appPid_ <= 0) return false;
        return !appEnded();
    }

    // Whether what the test started has ended, noting how. It is left unreaped for the teardown.
    bool appEnded() {
        if (!endText_.empty()) return true;
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(appPid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) {
            return false;
        }
        endText_ = info.si_code == CLD_EXITED ? "exit status " + std::to_string(info.si_status)
                                              : "signal " + std::to_string(info.si_status);
        return true;
    }

    std::string logText() { return readFile(logPath_); }
    size_t logMark() { return logText().size(); }
    bool logSays(const std::string& text, size_t since) {
        const std::string log = logText();
        return log.size() > since && log.find(text, since) != std::string::npos;
    }
    std::string logTail() {
        const std::string log = logText();
        return log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    }

    unsigned long window() { return x_->windowOf(windowPid_); }
    std::optional<Picture> picture() { return x_->picture(window()); }
    bool landscape() {
        const auto size = x_->size(window());
        return size && size->first > size->second;
    }
    bool portrait() {
        const auto size = x_->size(window());
        return size && size->second > size->first;
    }
    // Whether the window's picture passes `test`.
    bool shows(const std::function<bool(const Picture&)>& test) {
        const auto now = picture();
        if (!now) return false;
        return test(*now);
    }

    void save(const std::string& name) {
        const auto now = picture();
        ASSERT_TRUE(now) << "no picture of the window for " << name;
        QImage image(now->width, now->height, QImage::Format_RGB32);
        for (int y = 0; y < now->height; ++y) {
            auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
            for (int x = 0; x < now->width; ++x) line[x] = 0xff000000u | now->at(x, y);
        }
        const std::string path = output_ + "/window_" + name + ".png";
        ASSERT_TRUE(image.save(QString::fromStdString(path))) << path;
    }

    // A press and a release of the first button at a point of the app's window.
    void click(Spot spot) {
        const unsigned long target = window();
        ASSERT_NE(target, 0ul) << "no window to click in";
        const pid_t pid = spawn({xdotool_, "mousemove", "--window", std::to_string(target), std::to_string(spot.x),
                                 std::to_string(spot.y), "click", "1"},
                                currentEnvironment(), output_ + "/window_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "_xdotool.log", false);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "xdotool failed to click at " << spot.x << ", " << spot.y;
    }

    bool reported(const std::string& episode, const std::string& action) {
        for (const auto& request : backend_->requestsTo("movieview.php")) {
            if (request["query"].value("id", "") == episode && request["query"].value("action", "") == action)
                return true;
        }
        return false;
    }

    bool requested(const std::string& path, const std::string& episode) {
        for (const auto& request : backend_->requestsTo(path)) {
            if (request["query"].value("ep", "") == episode) return true;
        }
        return false;
    }

    // The download database's status of a cached episode; nothing without its row.
    std::optional<int> cachedStatus(const std::string& video, const std::string& site, const std::string& number) {
        sqlite3* db = nullptr;
        const std::string path = temp_ + "/sandbox/Documents/database.sqlite3";
        std::optional<int> status;
        if (::access(path.c_str(), R_OK) == 0 &&
            sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 1000);
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT status FROM VIDEOS WHERE videoid = ? AND site = ? AND number = ?", -1,
                                   &statement, nullptr) == SQLITE_OK) {
                sqlite3_bind_text(statement, 1, video.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(statement, 2, site.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(statement, 3, number.c_str(), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(statement) == SQLITE_ROW) status = sqlite3_column_int(statement, 0);
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return status;
    }

    bool homeShows() {
        return shows([](const Picture& p) { return count(p, {8, 373, 121, 522}, saturated) >= 3000; });
    }

    // The grey highlight behind the chosen source on the detail screen.
    static bool highlighted(const Picture& p, Spot source) {
        return count(p, {source.x - 30, kSourceRow.top, source.x + 30, kSourceRow.bottom},
                     [](uint32_t c) { return near(c, 204, 204, 204); }) >= 300;
    }

    // Taps the first poster and waits for its detail screen with the first source chosen.
    void openFirstPoster() {
        const size_t mark = logMark();
        ASSERT_NO_FATAL_FAILURE(click(kFirstPoster));
        ASSERT_TRUE(waitFor("the detail screen (its page view in the log)",
                            [&] { return logSays("pageBegin Detail", mark); }));
        ASSERT_TRUE(waitFor("the first source chosen",
                            [&] { return shows([](const Picture& p) { return highlighted(p, kDirectSource); }); }));
    }

    // Switches the detail screen to download mode and waits for the switch to show it.
    void switchToCacheMode() {
        ASSERT_NO_FATAL_FAILURE(click(kCacheMode));
        ASSERT_TRUE(waitFor("the switch to show download mode", [&] {
            return shows([](const Picture& p) {
                return count(p, kCacheSegment, [](uint32_t c) { return near(c, 182, 182, 182); }) >= 500;
            });
        }));
    }

    // Chooses a source on the detail screen: its button takes the grey highlight.
    void chooseSource(Spot source) {
        ASSERT_NO_FATAL_FAILURE(click(source));
        ASSERT_TRUE(waitFor("the highlight behind the source at " + std::to_string(source.x),
                            [&] { return shows([&](const Picture& p) { return highlighted(p, source); }); }));
    }

    // Taps the episode and waits for the player's landscape window.
    void openPlayer() {
        playerMark_ = logMark();
        ASSERT_NO_FATAL_FAILURE(click(kEpisode));
        ASSERT_TRUE(
            waitFor("the player (its page view in the log)", [&] { return logSays("pageBegin Player", playerMark_); }));
        ASSERT_TRUE(waitFor("the window to turn landscape for the player", [&] { return landscape(); }));
    }

    // Waits for the episode to end: the player closes by itself, back to the detail screen in a
    // portrait window.
    void awaitPlayerEnd() {
        ASSERT_TRUE(waitFor("the episode to end and the player to close by itself",
                            [&] { return logSays("pageBegin Detail", playerMark_); }));
        ASSERT_TRUE(waitFor("the window to turn back to portrait", [&] { return portrait(); }));
    }

    // Closes a paused player with its own button, the way a user finds it: a tap on the picture
    // brings the bars back, then "关闭". Only for a paused player: one that ends by itself meanwhile
    // would leave a tap to land on the screen below. Waits for the detail screen in a portrait window.
    void closePlayer() {
        const size_t mark = logMark();
        auto closed = [&] { return logSays("pageBegin Detail", mark); };
        // The blue of "关闭" in a landscape window (the detail screen's back arrow is as blue).
        auto closeShows = [&] {
            return shows([](const Picture& p) {
                return p.width > p.height &&
                       count(p, {0, 20, 50, 64}, [](uint32_t c) { return near(c, 3, 122, 250, 30); }) >= 5;
            });
        };
        const auto start = Clock::now();
        while (!closed() && secondsSince(start) < kStep && appRunning()) {
            if (closeShows()) {
                // The button stays in the picture until the player has gone: wait for that, not
                // for the button, or a second tap lands on the screen below.
                ASSERT_NO_FATAL_FAILURE(click(kPlayerClose));
                waitFor("the player to close", closed, 15, false);
            } else if (const auto size = x_->size(window()); size && size->first > size->second) {
                ASSERT_NO_FATAL_FAILURE(click({size->first / 2, size->second / 2}));
                waitFor(
                    "the player to close or its close button to show", [&] { return closed() || closeShows(); }, 3,
                    false);
            } else {
                waitFor("the player to close", closed, 1, false);
            }
        }
        ASSERT_TRUE(waitFor("the detail screen back after the player", closed));
        ASSERT_TRUE(waitFor("the window to turn back to portrait", [&] { return portrait(); }));
    }

    std::string xdotool_;
    std::string output_;
    std::string temp_;
    std::string display_;
    std::string logPath_;
    std::string endText_;
    pid_t xvfbPid_ = -1;
    pid_t appPid_ = -1;     // what the test started: the app, or the script that starts it
    pid_t windowPid_ = -1;  // the app itself, whose window it is
    size_t playerMark_ = 0;  // the app's log up to the last player
    std::unique_ptr<XDisplay> x_;
    std::unique_ptr<testing_support::SampleBackend> backend_;
};

TEST_F(WindowTest, PlaysBothWaysInALandscapeWindowAndCachesAnEpisode) {
    const auto started = Clock::now();
    auto lap = [&, last = Clock::now()](const char* step) mutable {
        std::printf("[window] %-40s %5.1f s\n", step, secondsSince(last));
        last = Clock::now();
    };

    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitFor("the app's window on " + display_, [&] { return window() != 0; }));
    ASSERT_TRUE(waitFor("the home screen's posters", [&] { return homeShows(); }));
    ASSERT_TRUE(portrait());
    ASSERT_NO_FATAL_FAILURE(save("home"));
    lap("launch");

    // A poster opens the detail screen, its first source chosen.
    ASSERT_NO_FATAL_FAILURE(openFirstPoster());
    ASSERT_NO_FATAL_FAILURE(save("detail"));
    lap("poster to detail");

    // Played through the site's page: the web engine starts inside the app, the page resolver reads
    // the address out of the page, the app stays up, and the short episode plays to its end.
    ASSERT_NO_FATAL_FAILURE(chooseSource(kPageSource));
    ASSERT_NO_FATAL_FAILURE(openPlayer());
    ASSERT_TRUE(waitFor("the web engine to load the site's page",
                        [&] { return requested("media/web/play.html", "10013001"); }));
    ASSERT_TRUE(waitFor("the page's address to start playing (the start report)",
                        [&] { return reported("10013001", "start"); }));
    ASSERT_NO_FATAL_FAILURE(save("page_player"));
    ASSERT_NO_FATAL_FAILURE(awaitPlayerEnd());
    lap("play through the site's page");

    // Played from the episode's own address: paused, it waits while the bars and the notice go, and
    // the picture then fills the landscape window at its own 16:9.
    ASSERT_NO_FATAL_FAILURE(chooseSource(kDirectSource));
    ASSERT_NO_FATAL_FAILURE(openPlayer());
    ASSERT_TRUE(
        waitFor("the episode to start playing (the start report)", [&] { return reported("10011001", "start"); }));
    const auto size = x_->size(window());
    ASSERT_TRUE(size);
    const auto [width, height] = *size;
    const Spot playPause = playPauseOf(width, height);
    ASSERT_TRUE(waitFor("the pause icon in the bottom bar", [&] {
        return shows([&](const Picture& p) {
            return whiteAround(p, {playPause.x - 5, playPause.y}) && !whiteAround(p, playPause);
        });
    }));
    ASSERT_NO_FATAL_FAILURE(click(playPause));
    ASSERT_TRUE(waitFor("the play icon after the pause",
                        [&] { return shows([&](const Picture& p) { return whiteAround(p, playPause); }); }));
    Coverage seen;
    const bool clear = waitFor("the bars and the notice to leave the paused picture clear", [&] {
        return shows([&](const Picture& p) {
            seen = coverage(p);
            return seen.box.top <= p.height / 50 && seen.box.left <= p.width / 50 &&
                   seen.box.bottom >= p.height * 49 / 50 && seen.box.right >= p.width * 49 / 50;
        });
    });
    ASSERT_NO_FATAL_FAILURE(save("player"));
    ASSERT_TRUE(clear) << describe(seen);
    ASSERT_TRUE(landscape());
    EXPECT_GT(width, height);
    const double aspect = static_cast<double>(seen.box.right - seen.box.left) / (seen.box.bottom - seen.box.top);
    // The box may miss a fiftieth of the window at each edge where the frame itself is dark, which
    // alone moves its aspect by up to 4.2%; a squeezed picture (4:3 in 16:9) is 25% off.
    EXPECT_NEAR(aspect, 16.0 / 9.0, 16.0 / 9.0 * 0.06) << "the picture is squeezed: " << describe(seen);
    EXPECT_GE(seen.fraction, 0.6) << describe(seen);
    ASSERT_NO_FATAL_FAILURE(closePlayer());
    // The closed player slides down out of the window: the detail screen is whole again once its
    // source row and its light tab bar both show.
    ASSERT_TRUE(waitFor("the player to slide out of the window", [&] {
        return shows([](const Picture& p) {
            return highlighted(p, kDirectSource) &&
                   count(p, {0, 625, 375, 667}, [](uint32_t c) {
                       return red(c) >= 230 && green(c) >= 230 && blue(c) >= 230;
                   }) >= 375 * 42 * 3 / 4;
        });
    }));
    ASSERT_NO_FATAL_FAILURE(save("detail_after_player"));
    lap("play a direct address");

    // Cached in download mode; the episode lands under 本地 in 已完成.
    ASSERT_NO_FATAL_FAILURE(switchToCacheMode());
    ASSERT_NO_FATAL_FAILURE(click(kEpisode));
    ASSERT_TRUE(waitFor("the badge on the 本地 tab", [&] {
        return shows([](const Picture& p) {
            return count(p, kTabBadge, [](uint32_t c) { return near(c, 255, 59, 48, 30); }) >= 20;
        });
    }));
    ASSERT_NO_FATAL_FAILURE(save("cache_started"));
    ASSERT_TRUE(waitFor("the episode's download to finish",
                        [&] { return cachedStatus("1001", "xingguang.example", "1") == 1; }));
    const size_t mark = logMark();
    ASSERT_NO_FATAL_FAILURE(click(kLocalTab));
    ASSERT_TRUE(
        waitFor("the downloads screen (its page view in the log)", [&] { return logSays("pageBegin Local", mark); }));
    ASSERT_NO_FATAL_FAILURE(click(kFinished));
    ASSERT_TRUE(waitFor("the cached episode's row in 已完成", [&] {
        return shows([](const Picture& p) {
            return count(p, kFirstRow, [](uint32_t c) { return near(c, 0, 122, 255, 20); }) >= 20 &&
                   count(p, kFirstRow, [](uint32_t c) {
                       return std::max({red(c), green(c), blue(c)}) < 100;
                   }) >= 30;
        });
    }));
    ASSERT_NO_FATAL_FAILURE(save("local"));
    lap("cache one episode");
    EXPECT_TRUE(appRunning()) << endText_;

    // After all that, the window manager's close ends the app in its own order.
    ASSERT_TRUE(closeWindowAndAwaitExit(kClose));
    std::printf("[window] %-40s %5.1f s\n", "whole road", secondsSince(started));
}

// Closed as a window manager closes it, the window ends the app (status 0), and the script that
// started the app stops its sample backend and returns: nothing is left running.
TEST_F(WindowTest, ClosingTheWindowEndsTheAppItsBackendAndTheScriptThatStartedThem) {
    pid_t backend = -1;
    ASSERT_NO_FATAL_FAILURE(launchThroughScript(backend));
    const pid_t app = windowPid_;
    ASSERT_TRUE(waitFor("the home screen's posters", [&] { return homeShows(); }));
    ASSERT_NO_FATAL_FAILURE(save("before_close"));

    ASSERT_TRUE(closeWindowAndAwaitExit(kClose));
    EXPECT_FALSE(alive(app)) << "the app";
    EXPECT_FALSE(alive(backend)) << "the sample backend";
    EXPECT_EQ(window(), 0ul);
}

// Closed while the splash cache's queue fetches its pictures from a server that trickles them (a
// synchronous transfer on a serial queue, more pictures queued behind it), the window still ends
// the app, its backend and the script within a few seconds: the exit cancels the picture in flight
// and starts none of the rest. The close follows the start-up at once, so the pictures still
// hang whatever the load of the machine.
TEST_F(WindowTest, ClosingTheWindowWhileTheSplashsPicturesHangEndsTheAppItsBackendAndTheScript) {
    const std::string catalogue = catalogueWithHangingSplash();
    pid_t backend = -1;
    ASSERT_NO_FATAL_FAILURE(launchThroughScript(backend, {"APP_BACKEND_CATALOGUE=" + catalogue}));
    const pid_t app = windowPid_;
    ASSERT_TRUE(waitFor("the splash's first picture to be asked for",
                        [&] { return !backend_->requestsTo("img/splash.png").empty(); }));
    // Not all ten asked for: the queue is on one, with more to come.
    const size_t asked = backend_->requestsTo("img/splash.png").size();
    ASSERT_LT(asked, 10u) << "the start-up took longer than the pictures";

    ASSERT_TRUE(closeWindowAndAwaitExit(kClose));
    EXPECT_FALSE(alive(app)) << "the app";
    EXPECT_FALSE(alive(backend)) << "the sample backend";
    // None started after the close, but for one that may have been on its way as it came.
    EXPECT_LE(backend_->requestsTo("img/splash.png").size(), asked + 1) << "pictures asked for after the close";
}

// Closed while downloads hang on slow servers (a variant playlist trickling in on the preparation
// queue, a segment trickling in on the HTTP worker), the window still ends the app, its backend
// and the script within a few seconds: the exit waits on no server. The splash's pictures trickle
// in too for as long as they last; the case above makes sure of them.
TEST_F(WindowTest, ClosingTheWindowWhileTransfersHangEndsTheAppItsBackendAndTheScript) {
    // The cached episodes' media come from the test's own backend, whose switches are set before
    // the app asks for them.
    const std::string media = backend_->frontBase();
    const std::string catalogue = catalogueWithHangingSplash();
    editCatalogue(catalogue, "videos/1001.json", [&](nlohmann::ordered_json& video) {
        auto& direct = video["submovies"]["xingguang.example"][0]["submovies"][0];
        direct["m3u8"] = media + "media/hls/playlist.m3u8";
        // The page source caches a master playlist here: its probe reads the master, and only the
        // preparation asks for the variant.
        auto& other = video["submovies"]["qingning.example"][0]["submovies"][0];
        other["m3u8"] = media + "media/hls/master.m3u8";
        other["allow_download"] = 1;
    });
    // A byte a second; the segment has no time-out from its start and goes on.
    backend_->fail("media/hls/seg0.ts", "trickle", {{"seconds", "1"}});

    pid_t backend = -1;
    ASSERT_NO_FATAL_FAILURE(launchThroughScript(backend, {"APP_BACKEND_CATALOGUE=" + catalogue}));
    const pid_t app = windowPid_;
    ASSERT_TRUE(waitFor("the home screen's posters", [&] { return homeShows(); }));

    // One episode caches: its first segment trickles in.
    ASSERT_NO_FATAL_FAILURE(openFirstPoster());
    ASSERT_NO_FATAL_FAILURE(switchToCacheMode());
    ASSERT_NO_FATAL_FAILURE(click(kEpisode));
    ASSERT_TRUE(waitFor("the episode's first segment to be asked for",
                        [&] { return !backend_->requestsTo("media/hls/seg0.ts").empty(); }));

    // Another one prepares behind it: its variant playlist trickles in, and the close follows as
    // soon as it is asked for.
    backend_->fail("media/hls/playlist.m3u8", "trickle", {{"seconds", "1"}});
    const size_t playlists = backend_->requestsTo("media/hls/playlist.m3u8").size();
    ASSERT_NO_FATAL_FAILURE(chooseSource(kPageSource));
    ASSERT_NO_FATAL_FAILURE(click(kEpisode));
    ASSERT_TRUE(waitFor("the second episode's variant playlist to be asked for",
                        [&] { return backend_->requestsTo("media/hls/playlist.m3u8").size() > playlists; }));

    ASSERT_TRUE(closeWindowAndAwaitExit(kClose));
    EXPECT_FALSE(alive(app)) << "the app";
    EXPECT_FALSE(alive(backend)) << "the sample backend";
}

// Closed while an episode prepares behind a variant playlist whose server sent its headers and
// then nothing, the window ends the app with status 0 within a few seconds: the exit cancels the
// preparation's transfer and runs the preparation queue dry before the download manager goes,
// so the preparation neither holds the exit nor outlives the manager.
TEST_F(WindowTest, ClosingTheWindowWhileAnEpisodePreparesEndsTheAppAndItsBackend) {
    const std::string catalogue = temp_ + "/catalogue";
    std::filesystem::copy(APP_SOURCE_DIR "/tools/sample-backend/catalogue", catalogue,
                          std::filesystem::copy_options::recursive);
    editCatalogue(catalogue, "videos/1001.json", [&](nlohmann::ordered_json& video) {
        // Its probe reads the master from the test's backend; only the preparation asks for the variant.
        auto& other = video["submovies"]["qingning.example"][0]["submovies"][0];
        other["m3u8"] = backend_->frontBase() + "media/hls/master.m3u8";
        other["allow_download"] = 1;
    });
    // The headers, with the length of the body, and then the first byte only after ten minutes.
    backend_->fail("media/hls/playlist.m3u8", "trickle", {{"seconds", "600"}});

    pid_t backend = -1;
    ASSERT_NO_FATAL_FAILURE(launchThroughScript(backend, {"APP_BACKEND_CATALOGUE=" + catalogue}));
    const pid_t app = windowPid_;
    ASSERT_TRUE(waitFor("the home screen's posters", [&] { return homeShows(); }));
    ASSERT_NO_FATAL_FAILURE(openFirstPoster());
    ASSERT_NO_FATAL_FAILURE(chooseSource(kPageSource));
    ASSERT_NO_FATAL_FAILURE(switchToCacheMode());
    ASSERT_NO_FATAL_FAILURE(click(kEpisode));
    ASSERT_TRUE(waitFor("the episode's variant playlist to be asked for",
                        [&] { return !backend_->requestsTo("media/hls/playlist.m3u8").empty(); }));

    ASSERT_TRUE(closeWindowAndAwaitExit(kClose));
    EXPECT_FALSE(alive(app)) << "the app";
    EXPECT_FALSE(alive(backend)) << "the sample backend";
}
