// What a write killed part-way leaves (its "<name>.tmp-<pid>-<n>" file) and the clean-up that
// removes it: only names the writer makes, and never those of a process still running.
//
// The killed writers are this test program again, filtered to the writer case, stopped while one
// of their temporary files is on disk and then killed with SIGKILL.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"
#include "support/TestSandbox.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kWriterPathVariable = "TEMPORARY_FILES_WRITER_PATH";

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A process id that no process has any more: a child that has ended and been waited for.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) std::_Exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A child that does nothing until it is killed.
class IdleChild {
public:
    IdleChild() : pid_(::fork()) {
        if (pid_ == 0) {
            for (;;) ::pause();
        }
    }
    ~IdleChild() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

// A watch history of a few hundred kilobytes, as the writer replaces it.
std::string historyBytes() {
    nlohmann::json all = nlohmann::json::array();
    for (int i = 0; i < 2000; ++i) {
        all.push_back({{"m3u8Md5", std::to_string(i)}, {"movieTitle", "山海情"}, {"playtime", 12.5}, {"isLocal", false}});
    }
    return base::PropertyList::serialize(all).value_or("");
}

// The writer's part: replaces the file at the path given until it is killed. Skipped when run on
// its own.
TEST(TemporaryFileWriter, ReplacesItsFileUntilKilled) {
    const char* path = std::getenv(kWriterPathVariable);
    if (!path) GTEST_SKIP() << "runs only inside the killed-write tests";
    const std::string bytes = historyBytes();
    for (;;) base::Files::writeAtomically(path, bytes, base::Files::Sync::No);
}

// This program again, as a writer of `path`.
pid_t startWriter(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv(kWriterPathVariable, path.c_str(), 1);
        ::execl("/proc/self/exe", "writer", "--gtest_filter=TemporaryFileWriter.ReplacesItsFileUntilKilled", nullptr);
        std::_Exit(127);
    }
    return child;
}

// Stops the writer of `path` at a moment when its file has been written whole at least once and
// one of its temporary files is beside it, and gives that file's name; nothing when that never
// happened within a minute.
std::optional<std::string> stopMidWrite(pid_t writer, const std::string& path) {
    const std::string folder = fs::path(path).parent_path().string();
    const std::string marker = ".tmp-" + std::to_string(writer) + "-";
    const auto ownTemporary = [&]() -> std::optional<std::string> {
        for (const auto& name : namesIn(folder)) {
            if (name.find(marker) != std::string::npos) return name;
        }
        return std::nullopt;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!base::Files::exists(path) || !ownTemporary()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        ::kill(writer, SIGSTOP);
        int status = 0;
        if (::waitpid(writer, &status, WUNTRACED) != writer || !WIFSTOPPED(status)) return std::nullopt;
        // Stopped, the writer can no longer rename it away.
        if (auto name = ownTemporary()) return name;
        ::kill(writer, SIGCONT);
    }
    return std::nullopt;
}

void killAndWait(pid_t child) {
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

}  // namespace

TEST(TemporaryFiles, OnlyNamesTheWriterMakesOfProcessesThatEndedAreRemoved) {
    testing_support::TestSandbox sandbox;
    const std::string folder = sandbox.root() + "/folder";
    fs::create_directories(folder + "/below");
    const std::string ended = std::to_string(endedProcess());
    IdleChild running;
    const std::string alive = std::to_string(running.pid());
    const std::string own = std::to_string(::getpid());

    struct Case {
        std::string name;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"History.plist.tmp-" + ended + "-0", true},
        {"com.example.app.plist.tmp-" + ended + "-17", true},
        {"playlist.m3u8.tmp-" + ended + "-3", true},
        {"History.plist.tmp-999999999-0", true},
        // Its writer may be in the middle of it.
        {"History.plist.tmp-" + alive + "-0", false},
        {"History.plist.tmp-" + own + "-0", false},
        // Not a name the writer makes.
        {"History.plist", false},
        {".tmp-" + ended + "-0", false},
        {"History.plist.tmp-" + ended, false},
        {"History.plist.tmp-" + ended + "-", false},
        {"History.plist.tmp--0", false},
        {"History.plist.tmp-" + ended + "-0x", false},
        {"History.plist.tmp-" + ended + "-0-1", false},
        {"History.plist.tmp-+" + ended + "-0", false},
        {"History.plist.tmp-0-0", false},
        {"History.plist.tmp-99999999999999999999-0", false},
        {"History.plist.TMP-" + ended + "-0", false},
        {"notes.tmp", false},
        {"History.plist.corrupt-20240501-213000", false},
        {"0123456789abcdef.ts.download.ts", false},
    };
    for (const auto& c : cases) ASSERT_TRUE(base::Files::writeAtomically(folder + "/" + c.name, "half")) << c.name;
    // A folder under such a name, and a file below the folder, are not the writer's either.
    fs::create_directories(folder + "/Folder.tmp-" + ended + "-0");
    ASSERT_TRUE(base::Files::writeAtomically(folder + "/below/History.plist.tmp-" + ended + "-0", "half"));

    base::Files::removeStaleTemporaryFiles(folder);

    const auto left = namesIn(folder);
    for (const auto& c : cases) EXPECT_EQ(!contains(left, c.name), c.removed) << c.name;
    EXPECT_TRUE(contains(left, "Folder.tmp-" + ended + "-0"));
    EXPECT_TRUE(base::Files::exists(folder + "/below/History.plist.tmp-" + ended + "-0"));
    // A missing folder is nothing to clean.
    base::Files::removeStaleTemporaryFiles(folder + "/missing");
}

TEST(TemporaryFiles, NoneOfAKilledWriteOutlivesTheNextLaunchButARunningWritersStays) {
    testing_support::TestSandbox sandbox;
    const std::string documents = base::Sandbox::documents();
    const std::string preferences = base::Sandbox::preferences();
    const std::string history = documents + "/History.plist";
    const std::string settings = preferences + "/" + base::Bundle::identifier() + ".plist";

    // Killed in the middle of a write, one in each folder the stores write in.
    std::vector<std::string> leftovers;
    for (const auto& [folder, path] : {std::pair{documents, history}, std::pair{preferences, settings}}) {
        const pid_t writer = startWriter(path);
        const auto name = stopMidWrite(writer, path);
        killAndWait(writer);
        ASSERT_TRUE(name) << "the writer of " << path << " never had a temporary file";
        leftovers.push_back(folder + "/" + *name);
        ASSERT_TRUE(base::Files::exists(leftovers.back()));
    }
    // Stopped in the middle of a write but still running, as another process of the app would be.
    const pid_t running = startWriter(history);
    const auto runningName = stopMidWrite(running, history);
    ASSERT_TRUE(runningName);

    base::Sandbox::removeStaleTemporaryFiles();

    for (const auto& path : leftovers) EXPECT_FALSE(base::Files::exists(path)) << path;
    EXPECT_TRUE(base::Files::exists(documents + "/" + *runningName));
    // The lists themselves are whole: the last write that was renamed into place.
    EXPECT_EQ(base::Files::readText(history), historyBytes());
    EXPECT_EQ(base::Files::readText(settings), historyBytes());

    killAndWait(running);
    base::Sandbox::removeStaleTemporaryFiles();
    EXPECT_EQ(namesIn(documents), std::vector<std::string>{"History.plist"});
    EXPECT_EQ(namesIn(preferences), std::vector<std::string>{base::Bundle::identifier() + ".plist"});
}
