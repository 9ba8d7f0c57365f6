// The download queue with nobody watching it: the manager starts the next waiting episode after
// every way the active one ends, passes over a waiting one whose restart is refused, and asks the
// network gate again when a new download has finished preparing.

#include "DownloaderFixture.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/base/Log.h"

namespace downloader_test {
namespace {

using testing_support::MediaServer;

// How many downloaders of the map are active now.
size_t activeCount() {
    const auto map = DownloadControl::sharedInstance()->downloadVideos();
    return static_cast<size_t>(
        std::count_if(map.begin(), map.end(), [](const auto& entry) { return !entry.second->isWaiting(); }));
}

// The HTTP client's time-out at 1 s, so that a window of the rate floor passes quickly.
struct ShortTimeOut {
    double previous = http::HttpClient::defaultTimeout();
    ShortTimeOut() { http::HttpClient::setDefaultTimeout(1); }
    ~ShortTimeOut() { http::HttpClient::setDefaultTimeout(previous); }
};

class DownloadQueueTest : public DownloaderTest {
protected:
    // An episode of three small segments at /<name>/.
    std::shared_ptr<VideoCached> episode(const std::string& name, const std::string& videoid) {
        server.addMediaPlaylist("/" + name + "/index.m3u8", {300, 300, 300});
        return video(videoid, "s", "1", server.url("/" + name + "/index.m3u8"));
    }
    // Adds with a recorder that never becomes a downloader's delegate: no screen is told anything.
    void addUnwatched(const std::shared_ptr<VideoCached>& v) {
        auto recorder = std::make_shared<Recorder>();
        recorder->watchOnAdd = false;
        add(v, recorder);
        ASSERT_FALSE(recorder->error.has_value()) << recorder->error->description;
    }
    // Three episodes <prefix>a, b and c queued with nobody watching, the first held on its first
    // segment so the other two wait behind it.
    std::array<std::shared_ptr<VideoCached>, 3> queueThree(const std::string& prefix, int firstId) {
        std::array<std::shared_ptr<VideoCached>, 3> episodes;
        for (int i = 0; i < 3; ++i) {
            episodes[i] = episode(prefix + char('a' + i), std::to_string(firstId + i));
        }
        server.setReply("/" + prefix + "a/seg0.ts", {.delaySeconds = 30});
        for (const auto& v : episodes) addUnwatched(v);
        return episodes;
    }
};

TEST_F(DownloadQueueTest, ThreeQueuedEpisodesFinishOneAfterAnotherWithNobodyWatching) {
    const auto queued = queueThree("", 101);
    const auto &a = queued[0], &b = queued[1], &c = queued[2];
    ASSERT_TRUE(inMap(key(a)) && !inMap(key(a))->isWaiting());
    ASSERT_TRUE(inMap(key(b)) && inMap(key(b))->isWaiting());
    ASSERT_TRUE(inMap(key(c)) && inMap(key(c))->isWaiting());

    server.setReply("/a/seg0.ts", {});
    size_t mostActive = 0;
    const bool done = loop->waitUntil(
        [&] {
            mostActive = std::max(mostActive, activeCount());
            return status(key(a)) == 1 && status(key(b)) == 1 && status(key(c)) == 1;
        },
        kWait);
    ASSERT_TRUE(done) << "statuses " << status(key(a)) << " " << status(key(b)) << " " << status(key(c));
    EXPECT_EQ(mostActive, 1u);
    loop->runUntilIdle();
    EXPECT_TRUE(DownloadControl::sharedInstance()->downloadVideos().empty());
    for (const auto& v : {a, b, c}) EXPECT_EQ(storedRows(v), 3) << *v->videoid;
}

// Whatever ends the active download, the waiting one starts at once, with no screen involved.
TEST_F(DownloadQueueTest, EveryEndOfTheActiveDownloadStartsTheWaitingOne) {
    enum class End { Finish, Failure, Pause, Delete, ForceComplete };
    const struct Case {
        const char* name;
        End end;
    } cases[] = {{"finish", End::Finish},
                 {"failure", End::Failure},
                 {"pause", End::Pause},
                 {"delete", End::Delete},
                 {"force-complete", End::ForceComplete}};
    auto control = DownloadControl::sharedInstance();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        auto active = episode("act" + std::to_string(n), "2" + std::to_string(n));
        auto waiting = episode("wait" + std::to_string(n), "3" + std::to_string(n));
        const std::string held = "/act" + std::to_string(n) + "/seg0.ts";
        server.setReply(held, {.delaySeconds = 30});
        // The waiting one is held on its first segment once it runs, so it is seen active.
        server.setReply("/wait" + std::to_string(n) + "/seg0.ts", {.delaySeconds = 30});
        addUnwatched(active);
        addUnwatched(waiting);
        ASSERT_TRUE(inMap(key(waiting)) && inMap(key(waiting))->isWaiting());

        const auto* site = &*active->site;
        const auto* videoid = &*active->videoid;
        const auto* number = &*active->number;
        switch (c.end) {
            case End::Finish: server.setReply(held, {}); break;
            case End::Failure: server.setReply(held, {.status = 404}); break;
            case End::Pause: control->cancelDownload(key(active)); break;
            case End::Delete: control->removeVideoBySite(*site, *videoid, *number); break;
            case End::ForceComplete: control->completedBySite(*site, *videoid, *number); break;
        }
        ASSERT_TRUE(loop->waitUntil([&] { return inMap(key(active)) == nullptr; }, kWait));
        auto started = inMap(key(waiting));
        ASSERT_NE(started, nullptr);
        EXPECT_FALSE(started->isWaiting());
        ASSERT_TRUE(loop->waitUntil(
            [&] { return server.hits("/wait" + std::to_string(n) + "/seg0.ts") == 1; }, kWait));
        server.setReply("/wait" + std::to_string(n) + "/seg0.ts", {});
        ASSERT_TRUE(loop->waitUntil([&] { return status(key(waiting)) == 1; }, kWait));
        loop->runUntilIdle();
        EXPECT_TRUE(control->downloadVideos().empty());
    }
}

TEST_F(DownloadQueueTest, ARefusedRestartMovesOnToTheNextWaitingOne) {
    const auto queued = queueThree("r", 401);
    const auto &a = queued[0], &b = queued[1], &c = queued[2];
    // The waiting one the manager tries first loses its rows (as if deleted behind its back): its
    // restart finds nothing and the other one must start all the same.
    const bool bFirst = key(b) < key(c);
    const auto& gone = bFirst ? b : c;
    const auto& other = bFirst ? c : b;
    ASSERT_EQ(DownloadControl::sharedInstance()->nextDownloader(), inMap(key(gone)));
    ASSERT_TRUE(SqliteHandle::removeVideoBySite(DownloadKey::of(*gone)));

    DownloadControl::sharedInstance()->cancelDownload(key(a));
    EXPECT_EQ(inMap(key(gone)), nullptr);
    ASSERT_TRUE(inMap(key(other)));
    EXPECT_FALSE(inMap(key(other))->isWaiting());
    ASSERT_TRUE(loop->waitUntil([&] { return status(key(other)) == 1; }, kWait));
    EXPECT_EQ(status(key(a)), 0);
}

// A network change while a new download fetches its playlist: the download never becomes active,
// whether the change stops every download or only turns the gate against caching, and its add
// result says it was not queued.
TEST_F(DownloadQueueTest, ADownloadStillPreparingIsStoppedByTheNetwork) {
    enum class Change { CancelAll, GateRefuses };
    const struct Case {
        const char* name;
        Change change;
    } cases[] = {{"all downloads cancelled", Change::CancelAll}, {"the gate refuses", Change::GateRefuses}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        DownloadReachability::setCurrent(onWifi());
        const std::string dir = "/prep" + std::to_string(n);
        auto v = episode(dir.substr(1), "5" + std::to_string(n));
        server.setReply(dir + "/index.m3u8", {.delaySeconds = 30});
        auto recorder = std::make_shared<Recorder>();
        DownloadControl::sharedInstance()->addDownload(v, recorder);
        ASSERT_TRUE(loop->waitUntil([&] { return server.hits(dir + "/index.m3u8") == 1; }, kWait));
        if (c.change == Change::CancelAll) {
            // On WiFi still, as after a change to mobile data with caching allowed there.
            DownloadControl::sharedInstance()->cancelAllDownloads();
        } else {
            DownloadReachability::setCurrent(std::make_shared<DownloadReachability::Fixed>(false, true));
        }
        server.setReply(dir + "/index.m3u8", {});
        ASSERT_TRUE(loop->waitUntil([&] { return recorder->adds == 1; }, kWait));
        ASSERT_TRUE(recorder->error.has_value());
        EXPECT_EQ(recorder->error->code, 2);
        EXPECT_EQ(inMap(key(v)), nullptr);
        loop->waitUntil([] { return false; }, 0.3);
        EXPECT_EQ(server.hits(dir + "/seg0.ts"), 0);
        // The episode is listed paused, and a resume on WiFi fetches it.
        EXPECT_EQ(status(key(v)), 0);
        DownloadReachability::setCurrent(onWifi());
        resume(v);
        ASSERT_TRUE(loop->waitUntil([&] { return status(key(v)) == 1; }, kWait));
    }
}

// Preparations run one at a time: a playlist or variant that trickles, whose body never ends, or
// that comes steadily but would take longer than its deadline (six time-outs from its start),
// must fail its add (code 2) at the rate floor, its size bound or that deadline, so that the adds
// queued behind it go on.
TEST_F(DownloadQueueTest, APlaylistThatTricklesNeverEndsOrOutlastsItsDeadlineFailsItsAddAndTheAddsBehindItGoOn) {
    ShortTimeOut shortTimeOut;
    const struct Case {
        const char* name;
        bool variant;
        MediaServer::Reply reply;
        const char* reason;
    } cases[] = {{"playlist trickles", false, {.trickleSeconds = 0.5}, "The request timed out"},
                 {"playlist without end", false, {.endless = true}, "The answer is larger than allowed"},
                 {"variant trickles", true, {.trickleSeconds = 0.5}, "The request timed out"},
                 {"variant without end", true, {.endless = true}, "The answer is larger than allowed"},
                 // 3 KB/s, three times the floor, of some 100 KB: half a minute.
                 {"playlist past its deadline", false, {.trickleSeconds = 0.1, .trickleBytes = 300},
                  "The request timed out"}};
    base::LogCapture log;
    std::vector<std::shared_ptr<VideoCached>> episodes;
    std::vector<std::shared_ptr<Recorder>> recorders;
    auto addQueued = [&](const std::shared_ptr<VideoCached>& v) {
        episodes.push_back(v);
        recorders.push_back(std::make_shared<Recorder>());
        DownloadControl::sharedInstance()->addDownload(v, recorders.back());
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string dir = "/bad" + std::to_string(++n);
        // Two entries, about 100 bytes, padded to some 100 KB by a comment.
        server.addMediaPlaylist(dir + "/media.m3u8", {300, 300});
        if (c.variant) server.addMaster(dir + "/index.m3u8", {{800000, server.url(dir + "/media.m3u8")}});
        const std::string slow = c.variant ? dir + "/media.m3u8" : dir + "/index.m3u8";
        if (!c.variant) server.addMediaPlaylist(slow, {300, 300});
        server.addFile(slow, server.body(slow) + "#" + std::string(100000, 'p') + "\n", c.reply);
        addQueued(video("7" + std::to_string(n), "s", "1", server.url(dir + "/index.m3u8")));
    }
    auto healthy = episode("after", "799");
    addQueued(healthy);

    ASSERT_TRUE(loop->waitUntil([&] { return recorders.back()->adds == 1; }, kWait))
        << "the adds behind the slow playlists never came";
    const auto lines = log.lines();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_EQ(recorders[i]->adds, 1);
        ASSERT_TRUE(recorders[i]->error.has_value());
        EXPECT_EQ(*recorders[i]->error, (base::Error{"com.plenx.error", 2, "缓存失败，该资源可能已失效！"}));
        EXPECT_EQ(inMap(key(episodes[i])), nullptr);
        EXPECT_EQ(SqliteHandle::selectCachedByM3u8Md5(key(episodes[i])), nullptr);
    }
    // Each ended for its own reason: the rate floor or the deadline, or the size bound (memory
    // stayed bounded).
    auto count = [&](const std::string& reason) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("VideoDownloader: the playlist was not fetched: " + reason) != std::string::npos;
        });
    };
    EXPECT_EQ(count("The request timed out"), 3);
    EXPECT_EQ(count("The answer is larger than allowed"), 2);

    EXPECT_FALSE(recorders.back()->error.has_value());
    ASSERT_TRUE(loop->waitUntil([&] { return status(key(healthy)) == 1; }, kWait));
}

// A segment or an mp4 that trickles fails at about the time-out and is reported as a failure; the
// downloads screen pauses it (an mp4 keeps its partial file) and the waiting episode starts.
TEST_F(DownloadQueueTest, ASegmentOrAnMp4ThatTricklesFailsAndTheWaitingEpisodeStarts) {
    ShortTimeOut shortTimeOut;
    const struct Case {
        const char* name;
        bool mp4;
    } cases[] = {{"segment", false}, {"mp4", true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = "/trickle" + std::to_string(++n);
        std::shared_ptr<VideoCached> slow;
        std::string held;
        if (c.mp4) {
            held = dir + "/clip.mp4";
            server.addFile(held, MediaServer::patternBody(5000, n), {.trickleSeconds = 0.05});
            slow = video("81" + std::to_string(n), "s", "1", server.url(held), true, 5000);
        } else {
            server.addMediaPlaylist(dir + "/index.m3u8", {5000, 300});
            held = dir + "/seg0.ts";
            server.setReply(held, {.trickleSeconds = 0.05});
            slow = video("81" + std::to_string(n), "s", "1", server.url(dir + "/index.m3u8"));
        }
        auto waiting = episode("next" + std::to_string(n), "82" + std::to_string(n));
        auto recorder = std::make_shared<Recorder>();
        add(slow, recorder);
        ASSERT_FALSE(recorder->error.has_value());
        addUnwatched(waiting);
        ASSERT_TRUE(inMap(key(waiting)) && inMap(key(waiting))->isWaiting());

        ASSERT_TRUE(loop->waitUntil([&] { return recorder->failed == 1; }, kWait));
        EXPECT_EQ(recorder->finished, 0);
        EXPECT_EQ(status(key(slow)), 0);
        if (c.mp4) {
            const std::string partial = DownloadFolder::mp4DownloadFilePath(folder(slow), key(slow));
            EXPECT_TRUE(base::Files::exists(partial));
            EXPECT_LT(base::Files::size(partial), 5000);
        }
        ASSERT_TRUE(loop->waitUntil([&] { return status(key(waiting)) == 1; }, kWait));
        EXPECT_EQ(inMap(key(slow)), nullptr);
    }
}

// A slow but steady link caches: a playlist, its segments and an mp4 whose answer names no
// length each take several time-outs and finish.
TEST_F(DownloadQueueTest, ASlowSteadyPlaylistSegmentAndMp4WithoutALengthFinish) {
    ShortTimeOut shortTimeOut;
    // 3 KB/s, three times the floor: each of the bodies below takes about 3 s, three time-outs.
    const MediaServer::Reply steady{.trickleSeconds = 0.1, .trickleBytes = 300};
    server.addMediaPlaylist("/steady/index.m3u8", {9000, 9000});
    server.addFile("/steady/index.m3u8", server.body("/steady/index.m3u8") + "#" + std::string(9000, 'p') + "\n",
                   steady);
    server.setReply("/steady/seg0.ts", steady);
    auto hls = video("831", "s", "1", server.url("/steady/index.m3u8"));
    MediaServer::Reply noLength = steady;
    noLength.announceLength = false;
    server.addFile("/steady/clip.mp4", MediaServer::patternBody(9000, 3), noLength);
    auto mp4 = video("832", "s", "1", server.url("/steady/clip.mp4"), true, 9000);
    for (const auto& v : {hls, mp4}) {
        SCOPED_TRACE(*v->videoid);
        auto recorder = std::make_shared<Recorder>();
        add(v, recorder);
        ASSERT_FALSE(recorder->error.has_value()) << recorder->error->description;
        ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished + recorder->failed > 0; }, kWait));
        EXPECT_EQ(recorder->failed, 0);
        EXPECT_EQ(recorder->finished, 1);
        EXPECT_EQ(status(key(v)), 1);
    }
    EXPECT_TRUE(base::Files::readText(DownloadFolder::mp4FilePath(folder(mp4), key(mp4))) == server.body("/steady/clip.mp4"));
}

TEST_F(DownloadQueueTest, AnMp4RefusedByTheGateIsReportedAsNotQueued) {
    server.addFile("/g/film.mp4", testing_support::MediaServer::patternBody(1000, 5));
    auto v = video("600", "s", "1", server.url("/g/film.mp4"), true, 1000);
    DownloadReachability::setCurrent(std::make_shared<DownloadReachability::Fixed>(false, true));
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    ASSERT_TRUE(recorder->error.has_value());
    EXPECT_EQ(*recorder->error, (base::Error{"com.plenx.error", 2, "缓存失败，该资源可能已失效！"}));
    EXPECT_EQ(inMap(key(v)), nullptr);
    EXPECT_EQ(SqliteHandle::selectCachedByM3u8Md5(key(v)), nullptr);
    EXPECT_EQ(server.hits("/g/film.mp4"), 0);
}

}  // namespace
}  // namespace downloader_test
