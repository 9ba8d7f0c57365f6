// The download manager: the gate, delete, forced completions, mp4 files and their resume.

#include "DownloaderFixture.h"

#include <filesystem>

#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"
#include "platform/http/PartialFile.h"
#include "platform/services/Reachability.h"
#include "store/PListHandle.h"

namespace downloader_test {
namespace {

using testing_support::MediaServer;

// Each case runs the gate against one WiFi/internet pair and one stored setting. On WiFi the gate
// opens whatever the rest says, even with internet false. Off WiFi it opens only when internet is
// on and the setting is true. No file behaves like false: {false, true, none} gives false.
TEST_F(DownloaderTest, NetworkGateFollowsWifiAndTheUserSetting) {
    struct Case {
        bool wifi, internet;
        std::optional<bool> setting;  // none: no file
        bool expected;
    };
    const std::vector<Case> cases = {
        {true, true, false, true},   {true, false, std::nullopt, true}, {false, true, false, false},
        {false, true, true, true},   {false, false, true, false},       {false, true, std::nullopt, false},
    };
    // The setting is a property list in the sandbox's documents folder that holds a one-element
    // array with the bool.
    const std::string file = base::Sandbox::documents() + "/Wifi3GConfig.plist";
    for (const auto& c : cases) {
        // The file is removed before every case, so a case without a setting never reads the one
        // the previous case wrote.
        base::Files::remove(file);
        if (c.setting) base::PropertyList::writeFile(file, nlohmann::json::array({*c.setting}));
        // The fixed source replaces the gate's reachability for this case only; the next iteration
        // installs a new one.
        DownloadReachability::setCurrent(std::make_shared<DownloadReachability::Fixed>(c.wifi, c.internet));
        EXPECT_EQ(DownloadControl::canPlayDownloadByNetworkConfigure(), c.expected)
            << "wifi " << c.wifi << " internet " << c.internet << " setting " << c.setting.value_or(false);
    }
}

// Without a source of its own the gate asks the platform's network monitor at every call.
TEST_F(DownloaderTest, NetworkGateAsksThePlatformByDefault) {
    using services::NetworkStatus;
    struct Case {
        NetworkStatus status;
        bool setting;
        bool expected;
    };
    const std::vector<Case> cases = {
        {NetworkStatus::ReachableViaWiFi, false, true},
        {NetworkStatus::ReachableViaWWAN, false, false},
        {NetworkStatus::ReachableViaWWAN, true, true},
        {NetworkStatus::NotReachable, true, false},
    };
    // A null source makes the gate ask the platform monitor, whose answer each case sets through
    // the simulated status.
    DownloadReachability::setCurrent(nullptr);
    for (const auto& c : cases) {
        // The setting goes in through the plist store under the same file name the first test
        // writes directly; the predicate given returns true for every element.
        PListHandle::addObjectToArray("Wifi3GConfig.plist", c.setting,
                                      [](const nlohmann::json&, size_t, bool&) { return true; });
        // WWAN follows the setting, WiFi opens the gate with the setting false, and NotReachable
        // keeps it closed even with the setting true.
        services::Reachability::setSimulatedStatus(c.status);
        EXPECT_EQ(DownloadControl::canPlayDownloadByNetworkConfigure(), c.expected)
            << "status " << static_cast<int>(c.status) << " setting " << c.setting;
    }
    // Clearing the simulation hands later tests the monitor's real status again.
    services::Reachability::setSimulatedStatus(std::nullopt);
}

TEST_F(DownloaderTest, EmptyManagerOperationsDoNothing) {
    // On a manager with nothing in it, cancelling all reports 0 cancelled and cancelling an
    // unknown key changes nothing. There is no next downloader, and the mp4 size query gives 0
    // both for the finished file (true) and for the partial (false).
    auto control = DownloadControl::sharedInstance();
    EXPECT_EQ(control->cancelAllDownloads(), 0u);
    control->cancelDownload("nothing");
    EXPECT_EQ(control->nextDownloader(), nullptr);
    EXPECT_EQ(control->mp4CompletedSize("s", "1", "1", true), 0);
    EXPECT_EQ(control->mp4CompletedSize("s", "1", "1", false), 0);
}

TEST_F(DownloaderTest, ForcedCompletionKeepsPendingSegmentsCommentedOut) {
    // Five 100-byte segments; addresses holds their URLs in playlist order, indexed 0 to 4.
    const auto addresses = server.addMediaPlaylist("/f/index.m3u8", {100, 100, 100, 100, 100});
    // Segments 1, 3 and 4 answer 404, so only 0 and 2 can be stored: hence the two stored rows
    // awaited below.
    for (int i : {1, 3, 4}) server.setReply("/f/seg" + std::to_string(i) + ".ts", {.status = 404});
    auto v = video("600", "s", "1", server.url("/f/index.m3u8"));
    auto recorder = std::make_shared<Recorder>();
    // With pauseOnFailure off, the wait below expects the downloader to leave the map by itself
    // once its list is done.
    recorder->pauseOnFailure = false;
    add(v, recorder);
    ASSERT_TRUE(loop->waitUntil([&] { return inMap(key(v)) == nullptr && storedRows(v) == 2; }, kWait));

    // Forcing completion by site, video id and number sets status 1 and drops the pending rows. It
    // keeps the two stored rows and closes the playlist.
    DownloadControl::sharedInstance()->completedBySite("s", "600", "1");
    EXPECT_EQ(status(key(v)), 1);
    EXPECT_EQ(pendingRows(v), 0);
    EXPECT_EQ(storedRows(v), 2);
    const std::string text = playlistText(v);
    EXPECT_NE(text.find("#EXT-X-ENDLIST"), std::string::npos);
    // The closed playlist carries the standard end tag and not this custom marker.
    EXPECT_EQ(text.find("#CUSTONER END LIST"), std::string::npos);
    // Each segment that never came stays in the playlist as a line starting #CUSTOMER followed by
    // the MD5 of its address.
    for (int i : {1, 3, 4}) EXPECT_NE(text.find("#CUSTOMER" + MD5Hash(addresses[i])), std::string::npos);
    // Stored segments are listed by their local address rather than the server's.
    for (int i : {0, 2}) EXPECT_NE(text.find(localAddress(v, addresses[i])), std::string::npos);
}

TEST_F(DownloaderTest, DeleteRemovesTheEpisodeFolderAndRowsOnly) {
    server.addMediaPlaylist("/del/index.m3u8", {100, 100});
    // The second segment is held for 30 s, so the delete hits an episode that is active with
    // exactly one stored row.
    server.setReply("/del/seg1.ts", {.delaySeconds = 30});
    auto v = video("700", "s", "1", server.url("/del/index.m3u8"));
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    ASSERT_TRUE(loop->waitUntil([&] { return storedRows(v) == 1; }, kWait));

    // The delete takes the downloader out of the map, removes the episode's folder, its cached row
    // and all its segment rows. It leaves the video's folder under the download root.
    DownloadControl::sharedInstance()->removeVideoBySite("s", "700", "1");
    EXPECT_EQ(inMap(key(v)), nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder(v)));
    EXPECT_TRUE(std::filesystem::exists(DownloadFolder::root() + "/s/700"));
    EXPECT_EQ(SqliteHandle::selectCachedByM3u8Md5(key(v)), nullptr);
    EXPECT_EQ(pendingRows(v) + storedRows(v), 0);
    // The recorder sees only its add: a delete reports neither a failure nor a finish.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"add"}));
}

TEST_F(DownloaderTest, DeleteNeverLeavesTheDownloadRoot) {
    const std::string victim = sandbox.documents() + "/keep";
    ASSERT_TRUE(base::Files::createDirectories(victim + "/inner"));
    auto control = DownloadControl::sharedInstance();
    // Site, video id and number made of "..", relative climbs or an absolute path must all stay
    // inside the download root; the folder under documents outlives all three calls.
    control->removeVideoBySite("..", "..", "keep");
    control->removeVideoBySite("s", "..", "../../keep");
    control->removeVideoBySite("s", "v", "/" + victim);
    EXPECT_TRUE(std::filesystem::exists(victim + "/inner"));
}

// The workers' stop, at exit and at the end of every test, ends a preparation whose playlist
// hangs: its transfer cancelled, the preparation queue run dry before the stop returns, so no
// preparation outlives the manager. Nothing of it reaches the main loop after, and the queue
// prepares the next add as usual.
TEST_F(DownloaderTest, TheWorkersStopCancelsAHangingPreparationAndRunsItsQueueDry) {
    const struct Case {
        const char* name;
        MediaServer::Reply reply;
    } cases[] = {{"headers, then nothing", {.stallAfterBytes = 0}},
                 // 30 KB/s of some 1 MB: half a minute, far past the stop.
                 {"a steady slow answer", {.trickleSeconds = 0.01, .trickleBytes = 300}}};
    auto control = DownloadControl::sharedInstance();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = "/hang" + std::to_string(++n);
        server.addMediaPlaylist(dir + "/index.m3u8", {300, 300});
        // A one-million-byte comment line makes the playlist long enough that either reply keeps
        // the preparation hanging past the stop.
        server.addFile(dir + "/index.m3u8", server.body(dir + "/index.m3u8") + "#" + std::string(1000000, 'p') + "\n",
                       c.reply);
        auto v = video("90" + std::to_string(n), "s", "1", server.url(dir + "/index.m3u8"));
        auto recorder = std::make_shared<Recorder>();
        base::LogCapture log;
        control->addDownload(v, recorder);
        // A marker task queued behind the preparation. It is true after the stop only if the queue
        // was run dry rather than abandoned.
        auto behind = std::make_shared<std::atomic<bool>>(false);
        control->addQueue().async([behind] { *behind = true; });
        // The stop waits until the playlist request has reached the server, so a preparation is in
        // flight when it comes.
        ASSERT_TRUE(loop->waitUntil([&] { return server.hits(dir + "/index.m3u8") > 0; }, kWait));

        base::stopWorkers();
        EXPECT_TRUE(behind->load()) << "the stop returned before the preparation queue ran dry";
        EXPECT_EQ(control->addQueue().pendingCount(), 0u);
        // This log line shows that the preparation ended because its transfer was cancelled, not
        // by a time-out.
        EXPECT_TRUE(log.contains("VideoDownloader: the playlist was not fetched: The request was cancelled"));
        // The main loop is drained so any late add result would reach the recorder before the
        // checks below.
        loop->runUntilIdle();
        EXPECT_EQ(recorder->adds, 0) << "an add result came after the stop";
        EXPECT_EQ(inMap(key(v)), nullptr);
        EXPECT_EQ(server.hits(dir + "/seg0.ts"), 0);
    }

    // After the stop, the same add queue still prepares a fresh episode without an error.
    server.addMediaPlaylist("/after/index.m3u8", {300});
    auto after = video("909", "s", "1", server.url("/after/index.m3u8"));
    auto recorder = std::make_shared<Recorder>();
    add(after, recorder);
    EXPECT_FALSE(recorder->error.has_value()) << recorder->error->description;
}

class Mp4Test : public DownloaderTest {
protected:
    // Serves a patterned body of size bytes at path and returns a video flagged true (mp4) whose
    // expected size is that byte count.
    std::shared_ptr<VideoCached> mp4(const std::string& path, size_t size, const std::string& id = "800") {
        server.addFile(path, MediaServer::patternBody(size, 5));
        return video(id, "s", "1", server.url(path), true, static_cast<double>(size));
    }
    // The final and partial paths both come from the episode folder and the key, so a resume finds
    // the same partial file.
    std::string finalFile(const std::shared_ptr<VideoCached>& v) { return DownloadFolder::mp4FilePath(folder(v), key(v)); }
    std::string partialFile(const std::shared_ptr<VideoCached>& v) {
        return DownloadFolder::mp4DownloadFilePath(folder(v), key(v));
    }
};

TEST_F(Mp4Test, AnInterruptedFileIsContinuedWithARangeRequest) {
    auto v = mp4("/m/film.mp4", 300000);
    // 300000 bytes cut after 120000: the first run fails and leaves a 120000-byte partial.
    server.setReply("/m/film.mp4", {.dropAfterBytes = 120000});
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    EXPECT_FALSE(recorder->error.has_value());
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->failed == 1; }, kWait));
    EXPECT_EQ(inMap(key(v)), nullptr);
    EXPECT_EQ(status(key(v)), 0);
    EXPECT_FALSE(base::Files::exists(finalFile(v)));
    const int64_t partial = base::Files::size(partialFile(v));
    EXPECT_EQ(partial, 120000);
    // With false, the size query reports the partial's length, here 120000.
    EXPECT_EQ(DownloadControl::sharedInstance()->mp4CompletedSize("s", "800", "1", false), partial);

    server.setReply("/m/film.mp4", {});
    // Clearing the log makes the resume's request the only one recorded.
    server.clearRequests();
    resume(v, recorder);
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished == 1; }, kWait));
    ASSERT_EQ(server.requests().size(), 1u);
    // The resume asks from the partial's end, bytes=120000-, and sends the media user agent.
    EXPECT_EQ(server.requests()[0].range, "bytes=" + std::to_string(partial) + "-");
    EXPECT_EQ(server.requests()[0].userAgent, VideoDownloader::kMediaUserAgent);
    // The final file equals the whole body, so the 180000 new bytes were appended after the kept
    // 120000.
    EXPECT_EQ(base::Files::readText(finalFile(v)), server.body("/m/film.mp4"));
    EXPECT_FALSE(base::Files::exists(partialFile(v)));
    EXPECT_EQ(status(key(v)), 1);
    EXPECT_EQ(storedRows(v), 1);
    // With true, the size query reports the finished file's 300000 bytes.
    EXPECT_EQ(DownloadControl::sharedInstance()->mp4CompletedSize("s", "800", "1", true), 300000);
    EXPECT_EQ(inMap(key(v)), nullptr);
}

TEST_F(Mp4Test, AnAnswerOtherThan200IsAFailureAndKeepsThePartialFile) {
    auto v = mp4("/e/film.mp4", 50000);
    // A 50000-byte file cut at 20000 leaves a 20000-byte partial that the failed resumes below
    // must not touch.
    server.setReply("/e/film.mp4", {.dropAfterBytes = 20000});
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->failed == 1; }, kWait));
    const auto before = base::Files::readText(partialFile(v));

    for (int code : {500, 404}) {
        server.setReply("/e/film.mp4", {.status = code});
        resume(v, recorder);
        // Failures add up over the resumes: 500 makes failed reach 2 and 404 makes it 3.
        ASSERT_TRUE(loop->waitUntil([&] { return recorder->failed == (code == 500 ? 2 : 3); }, kWait)) << code;
        EXPECT_EQ(status(key(v)), 0) << code;
        EXPECT_FALSE(base::Files::exists(finalFile(v))) << code;
        EXPECT_EQ(base::Files::readText(partialFile(v)), before) << code;
        EXPECT_EQ(inMap(key(v)), nullptr) << code;
    }
    EXPECT_EQ(recorder->finished, 0);

    // A server that ignores the Range header answers 200: the file starts again and comes out whole.
    server.setReply("/e/film.mp4", {.ranges = false});
    resume(v, recorder);
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished == 1; }, kWait));
    // The final file equals the body alone, so the 200 answer replaced the old 20000 bytes rather
    // than being appended to them.
    EXPECT_EQ(base::Files::readText(finalFile(v)), server.body("/e/film.mp4"));
    EXPECT_EQ(status(key(v)), 1);
}

// A run killed after the last byte but before the move leaves a whole partial file; its resume asks
// for the bytes after the end and the server answers 416 with the size it has, the total the
// partial began with. A partial longer than that total proves nothing and starts over.
TEST_F(Mp4Test, A416ForAWholePartialFileCompletesTheDownload) {
    struct Case {
        const char* name;
        int64_t extraBytes;  // the partial file beyond the server's size
        std::string range;
    };
    // Case one: a 30000-byte partial asks bytes=30000-, gets 416 and completes. Case two: a
    // 30007-byte partial exceeds 30000, is dropped, and the request goes out without a Range
    // header (empty range).
    const std::vector<Case> cases = {{"partial file is the whole file", 0, "bytes=30000-"},
                                     {"partial file longer than the server's", 7, ""}};
    // Ids 810 and 811 give each case its own path, folder and row.
    int id = 810;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/r" + std::to_string(id) + "/film.mp4";
        auto v = mp4(path, 30000, std::to_string(id++));
        server.setReply(path, {.dropAfterBytes = 10000});
        auto recorder = std::make_shared<Recorder>();
        add(v, recorder);
        ASSERT_TRUE(loop->waitUntil([&] { return recorder->failed == 1; }, kWait));
        const std::string partialBody = server.body(path) + std::string(static_cast<size_t>(c.extraBytes), 'x');
        // The partial left by the failed run is replaced in one step by the whole body plus the
        // extra bytes.
        ASSERT_TRUE(base::Files::writeAtomically(partialFile(v), partialBody));

        server.setReply(path, {});
        server.clearRequests();
        resume(v, recorder);
        ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished == 1 && inMap(key(v)) == nullptr; }, kWait));
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].range, c.range);
        EXPECT_TRUE(base::Files::readText(finalFile(v)) == server.body(path));
        EXPECT_FALSE(base::Files::exists(partialFile(v)));
        // The partial's record file goes too, so a later resume finds no stale state.
        EXPECT_FALSE(base::Files::exists(http::PartialFile::recordPath(partialFile(v))));
        EXPECT_EQ(status(key(v)), 1);
        EXPECT_EQ(storedRows(v), 1);
    }
}

// The bytes an mp4's download reports are those that came since its last report: a file that
// starts over counts from 0 again, never back from the partial's length.
TEST_F(Mp4Test, AFileThatStartsOverReportsTheBytesThatCame) {
    auto v = mp4("/o/film.mp4", 600000);
    // 600000 bytes cut after 300000 leaves a partial whose length a wrong report would show.
    server.setReply("/o/film.mp4", {.dropAfterBytes = 300000});
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->failed == 1 && inMap(key(v)) == nullptr; }, kWait));
    ASSERT_EQ(base::Files::size(partialFile(v)), 300000);

    // The server ignores ranges now: the file comes again from its first byte, held part-way.
    // Reports are spaced on the main loop's clock: it moves on while the answer waits, so the
    // first bytes that come are reported.
    server.setReply("/o/film.mp4", {.delaySeconds = 60, .ranges = false, .stallAfterBytes = 100000});
    recorder->progress.clear();
    resume(v, recorder);
    // A second hit means the resume's request is open on the server and held by the delay.
    ASSERT_TRUE(loop->waitUntil([&] { return server.hits("/o/film.mp4") == 2; }, kWait));
    // The main loop's clock moves past the spacing while the answer waits, so the first bytes to
    // arrive are due for a report.
    loop->advance(VideoDownloader::kProgressSpacing + 1);
    server.setReply("/o/film.mp4", {.ranges = false, .stallAfterBytes = 100000});
    ASSERT_TRUE(loop->waitUntil([&] { return !recorder->progress.empty(); }, kWait));
    // Each report lies in (0, 100000]; a count that started from the old 300000-byte partial would
    // fail the upper bound.
    for (const int64_t bytes : recorder->progress) {
        EXPECT_GT(bytes, 0);
        EXPECT_LE(bytes, 100000);
    }
    server.setReply("/o/film.mp4", {.ranges = false});
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished == 1; }, kWait));
    EXPECT_TRUE(base::Files::readText(finalFile(v)) == server.body("/o/film.mp4"));
}

TEST_F(Mp4Test, ForcedCompletionMovesThePartialFileOnlyWhenThereIsOne) {
    auto v = mp4("/c/film.mp4", 40000);
    // 40000 bytes cut at 10000: the forced completion below has a 10000-byte partial and its
    // record file to work with.
    server.setReply("/c/film.mp4", {.dropAfterBytes = 10000});
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->failed == 1; }, kWait));

    ASSERT_TRUE(base::Files::exists(http::PartialFile::recordPath(partialFile(v))));
    auto control = DownloadControl::sharedInstance();
    // Forced completion moves the partial to the final name, deletes the partial and its record,
    // sets status 1 and stores 10000 as the row's file size.
    control->completedMp4BySite("s", "800", "1");
    EXPECT_EQ(base::Files::size(finalFile(v)), 10000);
    EXPECT_FALSE(base::Files::exists(partialFile(v)));
    EXPECT_FALSE(base::Files::exists(http::PartialFile::recordPath(partialFile(v))));
    EXPECT_EQ(status(key(v)), 1);
    EXPECT_EQ(static_cast<int64_t>(SqliteHandle::selectCachedByM3u8Md5(key(v))->filesize.value_or(0)), 10000);

    // Video 801 was never added and has no partial file, so forcing its completion creates no row.
    auto none = video("801", "s", "1", server.url("/c/other.mp4"), true, 100);
    control->completedMp4BySite("s", "801", "1");
    EXPECT_EQ(SqliteHandle::selectCachedByM3u8Md5(key(none)), nullptr);
}

TEST_F(Mp4Test, AnMp4WaitsBehindAnActiveEpisode) {
    server.addMediaPlaylist("/h/index.m3u8", {100});
    // The HLS episode's only segment is held 30 s, which keeps it active while the mp4 is added.
    server.setReply("/h/seg0.ts", {.delaySeconds = 30});
    auto hls = video("900", "s", "1", server.url("/h/index.m3u8"));
    auto v = mp4("/w/film.mp4", 1000, "901");
    auto recorder = std::make_shared<Recorder>();
    add(hls, recorder);
    // The mp4 is accepted without an error but waits in the map: its file is never requested and
    // its status stays 0.
    add(v, recorder);
    EXPECT_FALSE(recorder->error.has_value());
    ASSERT_NE(inMap(key(v)), nullptr);
    EXPECT_TRUE(inMap(key(v))->isWaiting());
    EXPECT_EQ(server.hits("/w/film.mp4"), 0);
    EXPECT_EQ(status(key(v)), 0);
}

}  // namespace
}  // namespace downloader_test
