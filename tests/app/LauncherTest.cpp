#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>

#include "app/AppLauncher.h"
#include "platform/base/Settings.h"

// main() prepares the process through AppLauncher; the hidden resolver page depends on the web
// engine's switches being in the environment when the engine starts.
TEST(AppLauncher, PrepareProcessSwitchesOffTimerThrottlingAndMakesTheApplication) {
    const char* current = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const std::optional<std::string> saved = current ? std::optional<std::string>(current) : std::nullopt;
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);

    AppLauncher::prepareProcess();

    const std::string flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
    EXPECT_NE(flags.find("--disable-background-timer-throttling"), std::string::npos) << flags;
    EXPECT_NE(flags.find("--disable-renderer-backgrounding"), std::string::npos) << flags;
    // Switches already given stay.
    EXPECT_NE(flags.find("--disable-gpu"), std::string::npos) << flags;
    EXPECT_TRUE(QCoreApplication::instance());

    if (saved) setenv("QTWEBENGINE_CHROMIUM_FLAGS", saved->c_str(), 1);
    else unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
}

namespace {

// The address settings as the environment and an APP_CONFIG file give them, put back afterwards.
class LaunchSettingsTest : public ::testing::Test {
protected:
    static constexpr const char* kNames[] = {"APP_FRONTEND_BASE", "APP_BACKEND_BASE", "APP_RESOLVER_ADDRESS",
                                             "APP_CONFIG"};

    void SetUp() override {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        for (const char* key : {"frontend_base", "backend_base", "resolver_address"}) base::Settings::set(key, std::nullopt);
        folder_ = std::filesystem::temp_directory_path() / ("launch-settings-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
            else unsetenv(kNames[i]);
        }
        std::filesystem::remove_all(folder_);
    }

    std::vector<std::optional<std::string>> saved_;
    std::filesystem::path folder_;
};

TEST_F(LaunchSettingsTest, ABadSettingOrSettingsFileIsNamedWithWhereItWasSetAndWhatIsWrong) {
    // What APP_CONFIG names: a file of the case's text (APP_CONFIG unset when it has none), or:
    enum class Named { Text, EmptyName, EmptyFile, NoFile, Folder, Socket, Device, Pipe };
    struct Case {
        std::vector<std::pair<std::string, std::string>> env;
        std::string config;  // the APP_CONFIG file's text
        std::optional<std::string> message;  // "{file}" stands for the APP_CONFIG file's path
        Named named = Named::Text;
    };
    const std::string tooDeep = R"({"frontend_base": "http://127.0.0.1:1/", "x": )" + std::string(600, '[') +
                                std::string(600, ']') + "}";
    // A good settings object of exactly `bytes` bytes.
    auto sized = [](size_t bytes) {
        const std::string head = R"({"frontend_base": "http://127.0.0.1:1/", "pad": ")";
        return head + std::string(bytes - head.size() - 2, ' ') + "\"}";
    };
    const std::vector<Case> cases = {
        {{}, "", std::nullopt},
        {{{"APP_FRONTEND_BASE", "http://127.0.0.1:1/front/"},
          {"APP_BACKEND_BASE", "https://127.0.0.1:2/back/"},
          {"APP_RESOLVER_ADDRESS", "http://127.0.0.1:2/m3u8"}},
         "", std::nullopt},
        // A base without its closing "/" is taken (and given one); a resolver address may have a query.
        {{{"APP_FRONTEND_BASE", "http://127.0.0.1:1/front"},
          {"APP_BACKEND_BASE", "http://127.0.0.1:2"},
          {"APP_RESOLVER_ADDRESS", "http://127.0.0.1:2/r.php?m=m3u8"}},
         "", std::nullopt},
        {{{"APP_BACKEND_BASE", "ftp://127.0.0.1/"}},
         "", "APP_BACKEND_BASE \"ftp://127.0.0.1/\": its scheme is \"ftp\", not http or https"},
        {{{"APP_FRONTEND_BASE", "http://127.0.0.1:99999/"}},
         "", "APP_FRONTEND_BASE \"http://127.0.0.1:99999/\": its port is not a number from 1 to 65535"},
        {{{"APP_FRONTEND_BASE", "http://"}}, "", "APP_FRONTEND_BASE \"http://\": it names no host"},
        {{{"APP_RESOLVER_ADDRESS", "resolver"}},
         "", "APP_RESOLVER_ADDRESS \"resolver\": it is not an http or https address"},
        {{{"APP_RESOLVER_ADDRESS", "http://127.0.0.1:2/m3u8#x"}},
         "", "APP_RESOLVER_ADDRESS \"http://127.0.0.1:2/m3u8#x\": it has a fragment, after which the resolver's "
             "parameters would never reach it"},
        {{{"APP_BACKEND_BASE", "http://127.0.0.1:2/?k=1"}},
         "", "APP_BACKEND_BASE \"http://127.0.0.1:2/?k=1\": it has a query, and the endpoints' file names go after a "
             "base's path"},
        // The message stays on one line, whatever the value holds.
        {{{"APP_BACKEND_BASE", "http://127.0.0.1:2/\nx"}},
         "", "APP_BACKEND_BASE \"http://127.0.0.1:2/\\nx\": it holds a blank or a control character"},
        // The first bad one is named.
        {{{"APP_FRONTEND_BASE", "http://127.0.0.1:1/"}, {"APP_BACKEND_BASE", "gopher://h/"},
          {"APP_RESOLVER_ADDRESS", "x"}},
         "", "APP_BACKEND_BASE \"gopher://h/\": its scheme is \"gopher\", not http or https"},
        // Through the APP_CONFIG file: its key and the file are named.
        {{}, R"({"frontend_base": "http://127.0.0.1:0/"})",
         "\"frontend_base\" in {file} \"http://127.0.0.1:0/\": its port is not a number from 1 to 65535"},
        {{}, R"({"backend_base": 8888})", "\"backend_base\" in {file} \"8888\": it is not an http or https address"},
        {{}, R"({"resolver_address": "http:///m3u8"})",
         "\"resolver_address\" in {file} \"http:///m3u8\": it names no host right after \"//\""},
        {{}, R"({"frontend_base": "http://127.0.0.1:1/front", "resolver_address": "http://127.0.0.1:2/m3u8"})",
         std::nullopt},
        // The environment comes before the file.
        {{{"APP_FRONTEND_BASE", "http://127.0.0.1:1/"}}, R"({"frontend_base": "ftp://h/"})", std::nullopt},
        // An empty APP_CONFIG names no file.
        {{}, "", std::nullopt, Named::EmptyName},
        // A file that gives no values is named with what is wrong with it, whatever else is set.
        {{}, "", "APP_CONFIG \"{file}\": there is no such file", Named::NoFile},
        {{}, "", "APP_CONFIG \"{file}\": it is a folder, not a file", Named::Folder},
        {{}, "", "APP_CONFIG \"{file}\": it cannot be read", Named::Socket},
        // Only a regular file is read, and only one of a settings file's size.
        {{}, "", "APP_CONFIG \"{file}\": it is not a regular file", Named::Device},
        {{}, "", "APP_CONFIG \"{file}\": it is not a regular file", Named::Pipe},
        {{}, sized(size_t{1} << 20), std::nullopt},
        {{}, sized((size_t{1} << 20) + 1), "APP_CONFIG \"{file}\": it is larger than 1 MiB"},
        {{}, "", "APP_CONFIG \"{file}\": it is not JSON", Named::EmptyFile},
        {{}, R"({"frontend_base": "http://127.0.0.1:1/")", "APP_CONFIG \"{file}\": it is not JSON"},
        {{}, "frontend_base=http://127.0.0.1:1/", "APP_CONFIG \"{file}\": it is not JSON"},
        {{}, tooDeep, "APP_CONFIG \"{file}\": it is not JSON"},
        {{}, R"(["http://127.0.0.1:1/"])", "APP_CONFIG \"{file}\": it holds JSON, but not an object"},
        {{}, " null\n", "APP_CONFIG \"{file}\": it holds JSON, but not an object"},
        {{{"APP_FRONTEND_BASE", "http://127.0.0.1:1/"},
          {"APP_BACKEND_BASE", "http://127.0.0.1:2/"},
          {"APP_RESOLVER_ADDRESS", "http://127.0.0.1:2/m3u8"}},
         "", "APP_CONFIG \"{file}\": there is no such file", Named::NoFile},
        {{{"APP_BACKEND_BASE", "ftp://127.0.0.1/"}}, "[]", "APP_CONFIG \"{file}\": it holds JSON, but not an object"},
    };
    int number = 0;
    for (const auto& c : cases) {
        // A file of its own for every case: the file is read again when APP_CONFIG names another.
        const std::string configPath = (folder_ / ("config" + std::to_string(++number) + ".json")).string();
        SCOPED_TRACE("case " + std::to_string(number) + ": " + c.config.substr(0, 80) +
                     (c.env.empty() ? "" : " " + c.env.front().first + "=" + c.env.front().second));
        for (const char* name : kNames) unsetenv(name);
        for (const auto& [name, value] : c.env) setenv(name.c_str(), value.c_str(), 1);
        switch (c.named) {
        case Named::Text:
            if (c.config.empty()) break;
            [[fallthrough]];
        case Named::EmptyFile:
            std::ofstream(configPath) << c.config;
            setenv("APP_CONFIG", configPath.c_str(), 1);
            break;
        case Named::EmptyName:
            setenv("APP_CONFIG", "", 1);
            break;
        case Named::NoFile:
            setenv("APP_CONFIG", configPath.c_str(), 1);
            break;
        case Named::Folder:
            std::filesystem::create_directories(configPath);
            setenv("APP_CONFIG", configPath.c_str(), 1);
            break;
        case Named::Socket: {
            // A file that is there but that no one can open, not even root.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(fd, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(configPath.size(), sizeof address.sun_path);
            std::memcpy(address.sun_path, configPath.c_str(), configPath.size());
            ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            ::close(fd);
            setenv("APP_CONFIG", configPath.c_str(), 1);
            break;
        }
        case Named::Device:
            // A character device by a name of the case's own.
            std::filesystem::create_symlink("/dev/null", configPath);
            setenv("APP_CONFIG", configPath.c_str(), 1);
            break;
        case Named::Pipe:
            // No one ever writes to it.
            ASSERT_EQ(::mkfifo(configPath.c_str(), 0600), 0);
            setenv("APP_CONFIG", configPath.c_str(), 1);
            break;
        }
        auto expected = c.message;
        if (expected && expected->find("{file}") != std::string::npos) {
            expected->replace(expected->find("{file}"), 6, configPath);
        }
        // The check answers at once, whatever the file is; one held by a pipe is let go by a writer
        // that comes and goes, so that the case fails rather than hangs.
        auto problem = std::async(std::launch::async, [] { return AppLauncher::settingsProblem(); });
        if (problem.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the settings check did not answer";
            const int writer = ::open(configPath.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        EXPECT_EQ(problem.get(), expected);
        unsetenv("APP_CONFIG");
    }
}

}  // namespace
