// The built app started with a bad address setting or a settings file that gives none: it says
// which setting or file and what is wrong on one line and stops with status 2, before it opens its
// window or touches its sandbox.
// No display is needed for that; the platform is set offscreen all the same, so that an app that
// went on to start would run (and be stopped here) rather than abort for want of a display.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Real seconds the app may take to stop while the machine is busy with other work; an app that
// opens its window instead runs until it is stopped, so this only bounds a failure.
constexpr double kStop = 60;
// Memory that no launch stopped by its settings comes near; an app that reads without end is
// stopped there rather than let take the machine's.
constexpr long kMemoryCapKiB = 1L << 20;

// The resident memory of a process, 0 when it cannot be told.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    }
    return 0;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LaunchSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::access(APP_EXECUTABLE, X_OK), 0) << APP_EXECUTABLE << " is not built";
        std::string temp = (std::filesystem::temp_directory_path() / "launch-settings-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(temp.data())) << std::strerror(errno);
        temp_ = temp;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(temp_, ignored);
    }

    struct Run {
        bool ended = false;
        bool tooLarge = false;  // stopped for its memory
        int status = 0;
        std::string output;
    };

    // Runs the app with the case's settings (NAME=value) in a sandbox and home of its own, and
    // waits for it to end.
    Run run(const std::string& name, const std::vector<std::string>& settings) {
        const auto folder = temp_ / name;
        for (const char* dir : {"sandbox", "home"}) std::filesystem::create_directories(folder / dir);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string key = entry.substr(0, entry.find('='));
            if (key.starts_with("APP_") || key.starts_with("QT_") || key == "HOME") continue;
            env.push_back(entry);
        }
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("HOME=" + (folder / "home").string());
        env.push_back("APP_SANDBOX_ROOT=" + (folder / "sandbox").string());
        env.push_back("APP_NETWORK_STATUS=wifi");
        env.insert(env.end(), settings.begin(), settings.end());
        const std::string output = (folder / "output.txt").string();

        std::vector<char*> argv{const_cast<char*>(APP_EXECUTABLE), nullptr};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(out, STDERR_FILENO) < 0) ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        Run result;
        if (pid < 0) return result;
        const auto start = Clock::now();
        while (std::chrono::duration<double>(Clock::now() - start).count() < kStop) {
            if (::waitpid(pid, &result.status, WNOHANG) == pid) {
                result.ended = true;
                break;
            }
            if (residentKiB(pid) > kMemoryCapKiB) {
                result.tooLarge = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!result.ended) {
            // It went on to start: stop it and what it started, then reap it.
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        result.output = readFile(output);
        return result;
    }

    std::filesystem::path temp_;
};

TEST_F(LaunchSettingsTest, ABadSettingOrSettingsFileStopsTheLaunchWithAMessageThatNamesIt) {
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        std::vector<std::string> said;  // what the one line says, in this order
    };
    const std::string config = (temp_ / "config.json").string();
    std::ofstream(config) << R"({"backend_base": "http://127.0.0.1:2/back/", "resolver_address": "http://127.0.0.1:0/m3u8"})";
    const std::string missing = (temp_ / "missing.json").string();
    const std::string list = (temp_ / "list.json").string();
    std::ofstream(list) << R"(["http://127.0.0.1:1/"])";
    // Settings files that are none: a pipe no one writes to, a folder, and a good object of 2 MiB.
    const std::string pipe = (temp_ / "pipe.json").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string folder = (temp_ / "folder.json").string();
    std::filesystem::create_directories(folder);
    const std::string large = (temp_ / "large.json").string();
    std::ofstream(large) << R"({"frontend_base": "http://127.0.0.1:1/", "pad": ")" << std::string(2 << 20, ' ') << "\"}";
    const Case cases[] = {
        {"front", {"APP_FRONTEND_BASE=http://127.0.0.1:99999/"},
         {"APP_FRONTEND_BASE", "\"http://127.0.0.1:99999/\"", "port"}},
        {"back", {"APP_BACKEND_BASE=ftp://127.0.0.1/back/"}, {"APP_BACKEND_BASE", "\"ftp://127.0.0.1/back/\"", "scheme"}},
        {"resolver", {"APP_RESOLVER_ADDRESS=m3u8"}, {"APP_RESOLVER_ADDRESS", "\"m3u8\"", "not an http or https address"}},
        {"config", {"APP_CONFIG=" + config}, {"\"resolver_address\" in " + config, "\"http://127.0.0.1:0/m3u8\"", "port"}},
        {"missing-config", {"APP_CONFIG=" + missing}, {"APP_CONFIG", "\"" + missing + "\"", "no such file"}},
        {"list-config", {"APP_CONFIG=" + list}, {"APP_CONFIG", "\"" + list + "\"", "not an object"}},
        {"device-config", {"APP_CONFIG=/dev/zero"}, {"APP_CONFIG", "\"/dev/zero\"", "not a regular file"}},
        {"pipe-config", {"APP_CONFIG=" + pipe}, {"APP_CONFIG", "\"" + pipe + "\"", "not a regular file"}},
        {"folder-config", {"APP_CONFIG=" + folder}, {"APP_CONFIG", "\"" + folder + "\"", "a folder"}},
        {"large-config", {"APP_CONFIG=" + large}, {"APP_CONFIG", "\"" + large + "\"", "larger than 1 MiB"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Run result = run(c.name, c.settings);
        ASSERT_FALSE(result.tooLarge) << "the app grew past " << kMemoryCapKiB / 1024 << " MiB; it said:\n" << result.output;
        ASSERT_TRUE(result.ended) << "the app did not stop within " << kStop << " s; it said:\n" << result.output;
        ASSERT_TRUE(WIFEXITED(result.status)) << "the app was ended by signal " << WTERMSIG(result.status);
        EXPECT_EQ(WEXITSTATUS(result.status), 2);
        // One line, and nothing else.
        ASSERT_TRUE(result.output.ends_with('\n')) << result.output;
        EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << result.output;
        size_t at = 0;
        for (const auto& part : c.said) {
            at = result.output.find(part, at);
            ASSERT_NE(at, std::string::npos) << "\"" << part << "\" missing or out of order in: " << result.output;
        }
        // Nothing of the start-up ran: no store file, no database, no folder in the sandbox.
        EXPECT_TRUE(std::filesystem::is_empty(temp_ / c.name / "sandbox"));
    }
}

}  // namespace
