// The sample backend as a program: its options, its own key and catalogue, and how it ends.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "BackendClient.h"
#include "net/NSString_DES.h"
#include "support/SampleBackend.h"

// Starts the sample backend as a separate process and checks its key option, a catalogue read from
// a temporary folder, its refusals of bad input, and the ways it exits. Runs that keep serving use
// the SampleBackend helper, while runs expected to exit on their own go through runToEnd. runToEnd
// spawns the binary with standard input on /dev/null and both outputs sent into one pipe, then
// reads the pipe to end of file before reaping the child, so the full output and the exit code
// come back together. TempDir builds a throwaway catalogue folder that lives for one test. environ
// is declared because posix_spawn takes the environment explicitly.
extern char** environ;

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing_support::SampleBackend;
using tools_test::get;

namespace {

std::string binary() { return SampleBackend::binaryPath(); }

// Runs the backend with the given arguments and standard input closed; returns its exit status
// and what it wrote to both outputs. Only for runs that end by themselves.
struct Run {
    // -1 stays when the spawn fails or the child does not exit normally, for example when it is
    // killed by a signal, so it never equals a real exit code, which is 0 to 255.
    int status = -1;
    std::string output;
};

// Takes the arguments by value because the binary path is put in front and each string's data()
// must stay writable and alive until posix_spawn has used argv.
Run runToEnd(std::vector<std::string> args) {
    args.insert(args.begin(), binary());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    // posix_spawn needs argv to end with a null pointer.
    argv.push_back(nullptr);
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child except where dup2 places the write end on
    // descriptors 1 and 2.
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a backend that reads its input sees end of file at once
    // instead of blocking.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or read below would never see end of file while this
    // descriptor held the pipe open.
    close(out[1]);
    Run run;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        close(out[0]);
        return run;
    }
    char buffer[512];
    // Drains the pipe before waitpid, so a child that writes more than the pipe holds is never
    // stuck waiting on a parent that is itself waiting for the child.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/sample-backend-test-XXXXXX";
        // mkdtemp rewrites the XXXXXX in place inside the local array, so the result is copied
        // into path_ before the array goes out of scope.
        path_ = mkdtemp(pattern);
    }
    // Removes the folder together with everything write() put into it.
    ~TempDir() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }
    void write(const std::string& name, const std::string& text) const {
        // Creates any subfolders a name such as videos/7.json needs before the file is opened.
        fs::create_directories(fs::path(path_ + "/" + name).parent_path());
        std::ofstream(path_ + "/" + name) << text;
    }

private:
    std::string path_;
};

}  // namespace

TEST(SampleBackendProgram, AnswersWithTheKeyItIsGiven) {
    SampleBackend backend({"--key", "abcdefgh"});
    const auto body = get(backend.frontBase() + "init.php").body;
    // The reply must not open with the app's built-in key, which shows that --key replaced it and
    // was not ignored.
    EXPECT_FALSE(decryptUseDESWithkey(body, appDESKey()).has_value());
    const auto text = decryptUseDESWithkey(body, "abcdefgh");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(ordered_json::parse(*text)["status"], 200);
}

TEST(SampleBackendProgram, AnswersFromAnotherCatalogueFolder) {
    TempDir dir;
    // The test expects backend_base to come back as this server's back address, so the {front} and
    // {back} placeholders are filled in by the backend.
    dir.write("init.json", R"({"inreview": true, "frontend_base": "{front}", "backend_base": "{back}"})");
    // Empty arrays and objects fill the remaining catalogue files, so only init.json and video 7
    // carry data.
    for (const char* name : {"focus.json", "home.json", "channels.json", "inmobi.json"})
        dir.write(name, "[]");
    for (const char* name : {"notices.json", "ads.json"}) dir.write(name, "{}");
    dir.write("videos/7.json",
              R"({"id": "7", "type": "anime", "title": "测试动画", "poster": "{front}img/7.png"})");
    dir.write("img/7.png", "not really a picture");

    SampleBackend backend({"--catalogue", dir.path()});
    const auto init = tools_test::reply(backend.frontBase() + "init.php");
    EXPECT_EQ(init["data"]["inreview"], true);
    EXPECT_EQ(init["data"]["backend_base"], backend.backBase());
    const auto video = tools_test::reply(backend.frontBase() + "detail.php?id=7");
    EXPECT_EQ(video["data"]["title"], "测试动画");
    EXPECT_EQ(video["data"]["poster"], backend.frontBase() + "img/7.png");
    EXPECT_EQ(get(backend.frontBase() + "img/7.png").body, "not really a picture");
    EXPECT_EQ(get(backend.frontBase() + "img/poster/1001.png").status, 404);
}

TEST(SampleBackendProgram, RefusesABrokenCatalogueAndBadArgumentsWithAMessage) {
    TempDir dir;
    dir.write("init.json", "{ not json");
    // Ports 0 leave the choice of free ports to the system, so only the broken init.json can make
    // this run fail; status 1 marks a bad setup and the message must name the file.
    const auto broken = runToEnd({"--port", "0", "--report-port", "0", "--catalogue", dir.path()});
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.output.find("init.json"), std::string::npos) << broken.output;

    // An unknown option is an argument error, status 2, and prints usage.
    const auto unknown = runToEnd({"--colour", "blue"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.output.find("usage"), std::string::npos) << unknown.output;

    EXPECT_EQ(runToEnd({"--port", "http"}).status, 2);
    // A short key is a well-formed argument but is refused later with status 1, unlike the parse
    // errors above, which give 2.
    EXPECT_EQ(runToEnd({"--port", "0", "--report-port", "0", "--key", "short"}).status, 1);
}

TEST(SampleBackendProgram, RefusesAPortThatIsTaken) {
    SampleBackend first;
    const std::string port = first.frontBase().substr(std::string("http://127.0.0.1:").size());
    const auto second = runToEnd({"--port", port.substr(0, port.size() - 1), "--report-port", "0"});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.output.find("cannot listen"), std::string::npos) << second.output;
}

TEST(SampleBackendProgram, EndsCleanlyAtTheEndOfItsInputOnlyWhenAsked) {
    // With standard input on /dev/null the backend reads end of file at once, but by then it must
    // already have printed the line naming both base addresses.
    const auto run = runToEnd({"--port", "0", "--report-port", "0", "--exit-on-stdin-eof"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.output.starts_with("sample-backend front=http://127.0.0.1:")) << run.output;
    EXPECT_NE(run.output.find(" back=http://127.0.0.1:"), std::string::npos) << run.output;
}

TEST(SampleBackendProgram, EndsCleanlyOnTerminate) {
    SampleBackend backend;
    ASSERT_EQ(kill(backend.pid(), SIGTERM), 0);
    int status = 0;
    // The helper would reap it too; waiting here sees the exit status first.
    ASSERT_EQ(waitpid(backend.pid(), &status, 0), backend.pid());
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
