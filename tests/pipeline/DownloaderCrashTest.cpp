// A download killed in the middle of a segment leaves a database, playlist and files that a
// resume completes into a playable episode.
//
// The pipeline runs in a child process (this test program again, filtered to the child case) that
// is killed with SIGKILL while one segment's answer is held back by the server: before its first
// byte, or part-way through its body.

#include "DownloaderFixture.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

#include "pipeline/LocalPlaylist.h"
#include "platform/base/Sandbox.h"

namespace downloader_test {
namespace {

using testing_support::MediaServer;

constexpr const char* kRootVariable = "DOWNLOADER_CRASH_ROOT";
constexpr const char* kUrlVariable = "DOWNLOADER_CRASH_URL";

std::shared_ptr<VideoCached> crashVideo(const std::string& url) {
    auto v = std::make_shared<VideoCached>();
    v->videoid = "77";
    v->site = "crash.site";
    v->number = "5";
    v->videoTitle = "片名";
    v->numberTitle = "第5集";
    v->m3u8Url = url;
    return v;
}

// The child's part: caches until it is killed. Skipped when run on its own.
TEST(DownloaderCrashChild, CachesUntilKilled) {
    const char* root = std::getenv(kRootVariable);
    const char* url = std::getenv(kUrlVariable);
    if (!root || !url) GTEST_SKIP() << "runs only inside DownloaderCrash";
    base::Sandbox::setRoot(root);
    base::ScopedManualMainLoop loop;
    SqliteHandle::initDatabase();
    DownloadReachability::setCurrent(std::make_shared<DownloadReachability::Fixed>(true, true));
    auto recorder = std::make_shared<Recorder>();
    DownloadControl::sharedInstance()->addDownload(crashVideo(url), recorder);
    loop->waitUntil([] { return false; }, 60.0);
    std::_Exit(3);
}

// Starts the child caching the playlist at `url` into the sandbox; it runs until killed.
pid_t startChild(const testing_support::TestSandbox& sandbox, const std::string& url) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv(kRootVariable, sandbox.root().c_str(), 1);
        ::setenv(kUrlVariable, url.c_str(), 1);
        ::execl("/proc/self/exe", "child", "--gtest_filter=DownloaderCrashChild.CachesUntilKilled", nullptr);
        std::_Exit(127);
    }
    return child;
}

// Kills the child once `reached` holds (or after 30 s); false when it never did, or the child
// ended some other way.
bool killWhen(pid_t child, base::ScopedManualMainLoop& loop, const std::function<bool()>& reached) {
    const bool held = loop->waitUntil(reached, 30.0);
    ::kill(child, SIGKILL);
    int childStatus = 0;
    ::waitpid(child, &childStatus, 0);
    return held && WIFSIGNALED(childStatus);
}

// The killed child's episode resumed in this process, as the app's next launch resumes it.
std::shared_ptr<Recorder> resume(const std::string& key) {
    auto recorder = std::make_shared<Recorder>();
    DownloadControl::sharedInstance()->addDownloadWithM3u8Md5(key);
    auto map = DownloadControl::sharedInstance()->downloadVideos();
    if (map.count(key) == 1) map[key]->setDelegate(recorder);
    else ADD_FAILURE() << "the resumed episode is not live";
    return recorder;
}

// Killed while a segment is held back. How many rows are committed at that moment is not fixed: a
// segment's row goes in on the main thread after the next request has left, and rows may go in
// together. So the test reads the rows the kill left and holds the code to what it promises: a
// stored row's file is whole, the playlist never shows a segment whose row is not in, and the
// resume fetches exactly the segments whose rows are pending, nothing stored again.
TEST(DownloaderCrash, AResumeAfterAKillCompletesTheEpisode) {
    testing_support::TestSandbox sandbox;
    MediaServer server;
    const auto addresses = server.addMediaPlaylist("/k/index.m3u8", std::vector<size_t>(20, 200));
    server.setReply("/k/seg7.ts", {.delaySeconds = 60});

    const pid_t child = startChild(sandbox, server.url("/k/index.m3u8"));
    ASSERT_GE(child, 0);
    base::ScopedManualMainLoop loop;
    ASSERT_TRUE(killWhen(child, loop, [&] { return server.hits("/k/seg7.ts") > 0; }))
        << "the child never reached the held segment";

    SqliteHandle::initDatabase();
    DownloadReachability::setCurrent(std::make_shared<DownloadReachability::Fixed>(true, true));
    const std::string key = DownloadKey::of(EpisodeId{.site = "crash.site", .videoid = "77", .number = "5"}).text();
    const std::string folder = DownloadControl::videoDocFilePathforSite("crash.site", "77", "5");
    const std::string path = folder + "/playlist.m3u8";
    auto segmentPath = [&](const std::string& address) { return address.substr(server.url("").size()); };
    const nlohmann::json rows = SqliteHandle::tsByM3u8Md5(key);
    ASSERT_EQ(rows.size(), addresses.size());
    const std::string left = base::Files::readText(path).value_or("");
    ASSERT_FALSE(left.empty());
    std::vector<std::string> pending;
    for (const auto& row : rows) {
        const std::string address = row.value("url", "");
        const std::string md5 = MD5Hash(address);
        SCOPED_TRACE(address);
        if (row.value("status", 0) == 1) {
            EXPECT_EQ(base::Files::readText(folder + "/" + md5 + ".ts"), server.body(segmentPath(address)));
        } else {
            pending.push_back(segmentPath(address));
            EXPECT_EQ(left.find("http://127.0.0.1:12345/crash.site/77/5/" + md5 + ".ts"), std::string::npos)
                << "the playlist shows a segment whose row is not in";
        }
    }
    EXPECT_NE(std::find(pending.begin(), pending.end(), "/k/seg7.ts"), pending.end()) << "its answer never came";

    // Rows may be ahead of the playlist, which is rewritten only now and then; the one the
    // preparation wrote, as a kill before the first rewrite leaves it, makes that certain here.
    // What the child left is that playlist with some of the stored segments live.
    auto prepared = LocalPlaylist::fromSource(server.body("/k/index.m3u8"),
                                              [&](const std::string& line) { return MD5Hash(server.url("/k/" + line)); });
    ASSERT_TRUE(prepared.writeFile(path));
    auto caughtUp = LocalPlaylist::fromLocal(left);
    for (const auto& row : rows) {
        if (row.value("status", 0) != 1) continue;
        const std::string md5 = MD5Hash(row.value("url", ""));
        const std::string local = DownloadFolder::localSegmentAddress("crash.site", "77", "5", md5);
        caughtUp.markStored(md5, local);
        prepared.markStored(md5, local);
    }
    EXPECT_EQ(caughtUp.render(), prepared.render());

    server.setReply("/k/seg7.ts", {});
    server.clearRequests();
    auto recorder = resume(key);
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished == 1; }, kWait));
    std::vector<std::string> fetched;
    for (const auto& request : server.requests()) fetched.push_back(request.path);
    std::sort(fetched.begin(), fetched.end());
    std::sort(pending.begin(), pending.end());
    EXPECT_EQ(fetched, pending) << "only the segments whose rows were pending at the kill";

    const std::string text = base::Files::readText(path).value_or("");
    EXPECT_EQ(text.find("#CUSTOMER"), std::string::npos);
    EXPECT_NE(text.find("#EXT-X-ENDLIST"), std::string::npos);
    size_t live = 0;
    for (size_t i = 0; i < addresses.size(); ++i) {
        const std::string md5 = MD5Hash(addresses[i]);
        if (text.find("http://127.0.0.1:12345/crash.site/77/5/" + md5 + ".ts") != std::string::npos) ++live;
        EXPECT_EQ(base::Files::readText(folder + "/" + md5 + ".ts"), server.body("/k/seg" + std::to_string(i) + ".ts"));
    }
    EXPECT_EQ(live, addresses.size());
    EXPECT_EQ(static_cast<int>(SqliteHandle::selectCachedByM3u8Md5(key)->status.value_or(0)), 1);
    DownloadControl::sharedInstance()->cancelAllDownloads();
    DownloadReachability::setCurrent(nullptr);
    SqliteHandle::closeDatabaseForTesting();
}

// One segment of a few megabytes (a one-entry playlist wrapping a film) killed part-way: the
// bytes that came stay in the partial file, and the resume asks the server for the rest only.
TEST(DownloaderCrash, AResumeAfterAKillMidSegmentContinuesWithARange) {
    testing_support::TestSandbox sandbox;
    MediaServer server;
    const int64_t size = 3 * 1024 * 1024;
    const int64_t held = 1024 * 1024 + 123;
    const auto addresses = server.addMediaPlaylist("/m/index.m3u8", {static_cast<size_t>(size)});
    server.setReply("/m/seg0.ts", {.stallAfterBytes = held});

    const pid_t child = startChild(sandbox, server.url("/m/index.m3u8"));
    ASSERT_GE(child, 0);
    const std::string folder = DownloadControl::videoDocFilePathforSite("crash.site", "77", "5");
    const std::string md5 = MD5Hash(addresses[0]);
    const std::string partial = DownloadFolder::segmentDownloadFilePath(folder, md5);
    base::ScopedManualMainLoop loop;
    ASSERT_TRUE(killWhen(child, loop, [&] { return base::Files::size(partial) == held; }))
        << "the child never wrote the bytes before the hold: " << base::Files::size(partial);
    EXPECT_EQ(base::Files::size(partial), held);

    SqliteHandle::initDatabase();
    DownloadReachability::setCurrent(std::make_shared<DownloadReachability::Fixed>(true, true));
    const std::string key = DownloadKey::of(EpisodeId{.site = "crash.site", .videoid = "77", .number = "5"}).text();
    server.setReply("/m/seg0.ts", {});
    server.clearRequests();
    auto recorder = resume(key);
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished + recorder->failed > 0; }, kWait));
    EXPECT_EQ(recorder->finished, 1);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].range, "bytes=" + std::to_string(held) + "-");
    EXPECT_TRUE(base::Files::readText(folder + "/" + md5 + ".ts") == server.body("/m/seg0.ts"));
    EXPECT_FALSE(base::Files::exists(partial));
    const std::string text = base::Files::readText(folder + "/playlist.m3u8").value_or("");
    EXPECT_NE(text.find("http://127.0.0.1:12345/crash.site/77/5/" + md5 + ".ts"), std::string::npos);
    EXPECT_NE(text.find("#EXT-X-ENDLIST"), std::string::npos);
    EXPECT_EQ(static_cast<int>(SqliteHandle::selectCachedByM3u8Md5(key)->status.value_or(0)), 1);
    DownloadControl::sharedInstance()->cancelAllDownloads();
    DownloadReachability::setCurrent(nullptr);
    SqliteHandle::closeDatabaseForTesting();
}

}  // namespace
}  // namespace downloader_test
