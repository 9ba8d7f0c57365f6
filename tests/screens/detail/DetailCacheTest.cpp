// Caching from the detail screen with the real downloader, download database and resolver (the
// real web engine): an HLS master playlist with CR LF lines, a media playlist with LF lines, an
// mp4 told from the probe's body, a page resolved to its playlist; the refusal of a second cache,
// the badge, the failure texts; and closing the screen while a resolve or probe is pending.
// Also the player's return: the watched mark and the followed source.

#include <gtest/gtest.h>

#include <algorithm>


#include "app/AppDelegate.h"
#include "pipeline/DownloadControl.h"
#include "pipeline/SqliteHandle.h"
#include "platform/base/Settings.h"
#include "platform/services/Reachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TabBarItem.h"
#include "screens/detail/DetailViewController.h"
#include "store/PListHandle.h"
#include "support/EnginePump.h"
#include "support/MediaServer.h"
#include "screens/detail/DetailFixture.h"
#include "util/CommonFunction.h"

namespace {

nlohmann::json episode(const std::string& title, int number, const std::string& m3u8, int method,
                       bool mp4 = false, const std::string& vodurl = "") {
    return {{"id", "9001" + std::to_string(number)}, {"title", title}, {"number", number}, {"m3u8", m3u8},
            {"vodurl", vodurl}, {"vod_method", 0}, {"allow_download", method}, {"allow_mp4download", mp4}};
}

}  // namespace

class DetailCacheTest : public DetailFixture {
protected:
    static void SetUpTestSuite() {
        // The resolver's hidden page runs on the real engine.
        testing_support::prepareWebEngine();
        DetailFixture::SetUpTestSuite();
    }

    void TearDown() override {
        DownloadControl::sharedInstance()->cancelAllDownloads();
        DetailFixture::TearDown();
    }

    // Real seconds the resolver's page may take on the engine (it polls the page once a second)
    // while every test program runs at once.
    static constexpr double kEngineSeconds = 60;

    // A video whose episodes try every way of caching, on one source.
    nlohmann::json cacheVideo(const std::string& ua = "Mozilla/5.0") {
        const std::string media = backend().frontBase() + "media/";
        return {{"id", "9001"},
                {"type", "movie"},
                {"title", "缓存样片"},
                {"sites", {"xingguang.example"}},
                {"sitetotitle", {{"xingguang.example", "星光视频"}}},
                {"siteua", {{"xingguang.example", ua}}},
                {"submovies",
                 {{"xingguang.example",
                   nlohmann::json::array({{{"min", 1},
                                           {"max", 7},
                                           {"submovies",
                                            {episode("主播放列表", 1, media + "hls/master.m3u8", 1),
                                             episode("分段列表", 2, media + "hls/playlist.m3u8", 1),
                                             episode("整段视频", 3, media + "clip.mp4", 0, true),
                                             episode("网页解析", 4, "", 3, false, media + "web/play.html"),
                                             episode("不可缓存", 5, media + "clip.mp4", 0),
                                             episode("本地文件", 6, "file:///etc/passwd", 1),
                                             episode("失效地址", 7, media + "hls/missing.m3u8", 1),
                                             episode("本地网页", 8, "", 3, false, "file:///etc/passwd")}}}})}}}};
    }

    std::string badge() { return tabs()->viewControllers().at(2)->tabBarItem()->badgeValue().value_or(""); }

    // Switches to "下 载" through the switch itself and taps the episode.
    void cache(const std::shared_ptr<DetailViewController>& detail, const std::string& title) {
        if (detail->seg_method->selectedSegmentIndex() != 1) {
            const ui::Rect f = detail->seg_method->bounds();
            tapAt(detail->seg_method->convertPoint({f.width() * 0.75, f.height() / 2}, nullptr));
            advance(0.4);
        }
        ASSERT_EQ(detail->seg_method->selectedSegmentIndex(), 1);
        auto* cell = findText(title);
        ASSERT_TRUE(cell) << title;
        // Scroll the page so the episode stands clear of the tab bar.
        const ui::Rect frame = cell->convertRect(cell->bounds(), detail->pager.get());
        detail->pager->setContentOffset({0, std::max(0.0, frame.y() - 200)});
        idle();
        tap(cell);
    }

    // The text overlay that ends an attempt.
    std::string answer(const std::shared_ptr<DetailViewController>& detail, double seconds = 20) {
        waitFor([&] { return detail->hud() && detail->hud()->isShowing() && !detail->hud_mask(); }, seconds);
        return detail->hud() ? detail->hud()->labelText() : "";
    }

    std::shared_ptr<VideoCached> row(int number) {
        return SqliteHandle::selectCachedByM3u8Md5(
            CommonFunction::m3u8MD5("9001", "xingguang.example", std::to_string(number)));
    }
};

TEST_F(DetailCacheTest, PlaylistsAndAnMp4ReachTheDownloadDatabaseAndASecondTryIsRefused) {
    backend().setData("detail.php", cacheVideo());
    auto detail = openDetail("9001");
    struct Case {
        const char* title;
        int number;
        bool mp4;
    } cases[] = {{"主播放列表", 1, false}, {"分段列表", 2, false}, {"整段视频", 3, true}};
    int queued = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        cache(detail, c.title);
        EXPECT_EQ(answer(detail), "已开始缓存，请在“本地”中查看");
        EXPECT_EQ(badge(), std::to_string(++queued));
        auto cached = row(c.number);
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->isMp4, c.mp4);
        EXPECT_EQ(cached->videoTitle, std::optional<std::string>("缓存样片"));
        EXPECT_EQ(cached->site, std::optional<std::string>("xingguang.example"));
        // The client is back in its envelope mode for the next backend request.
        EXPECT_FALSE(detail->comm()->webFetch());
        advance(2.5);
    }
    // The mp4's size comes from the probe's headers.
    EXPECT_GT(row(3)->filesize.value_or(0), 1000);

    // Refused by the manager, as still caching or as done already, depending on how far it got.
    cache(detail, "分段列表");
    const std::string refusal = answer(detail);
    EXPECT_TRUE(refusal == "该资源正在缓存！" || refusal == "本地已完成中已存在该资源！") << refusal;
    EXPECT_EQ(badge(), "3");
}

// A server that names no length (a chunked answer), on a slow but steady link: the probe reads
// the whole file, which gives its size, and the mp4 caches whole.
TEST_F(DetailCacheTest, AnMp4WithoutAnAnnouncedLengthCachesWithTheSizeItsProbeRead) {
    testing_support::MediaServer media;
    const std::string body = testing_support::MediaServer::patternBody(96 * 1024, 3);
    testing_support::MediaServer::Reply slow;
    slow.announceLength = false;
    slow.trickleSeconds = 0.02;
    slow.trickleBytes = 4096;
    media.addFile("/film.mp4", body, slow);
    auto video = cacheVideo();
    video["submovies"]["xingguang.example"][0]["submovies"][2]["m3u8"] = media.url("/film.mp4");
    backend().setData("detail.php", video);
    auto detail = openDetail("9001");
    cache(detail, "整段视频");
    EXPECT_EQ(answer(detail), "已开始缓存，请在“本地”中查看");
    auto cached = row(3);
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->isMp4);
    EXPECT_EQ(cached->filesize.value_or(0), static_cast<double>(body.size()));
    ASSERT_TRUE(waitFor([&] { return row(3) && row(3)->status.value_or(0) == 1; }, 60)) << "the mp4 never finished";
    EXPECT_EQ(media.hits("/film.mp4"), 2);
}

TEST_F(DetailCacheTest, TheCacheRecordCarriesTheRepliesIdNotThePresenters) {
    // Opened as "77", the reply is video "9001": the download and its key belong to "9001".
    backend().setData("detail.php", cacheVideo());
    auto detail = openDetail("77");
    cache(detail, "分段列表");
    EXPECT_EQ(answer(detail), "已开始缓存，请在“本地”中查看");
    auto cached = row(2);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->videoid, std::optional<std::string>("9001"));
    EXPECT_FALSE(SqliteHandle::selectCachedByM3u8Md5(CommonFunction::m3u8MD5("77", "xingguang.example", "2")));
}

// The address the probe fetches, and the download keeps, is the one that was checked: trimmed,
// with a blank inside it encoded.
TEST_F(DetailCacheTest, AnAddressIsFetchedAndCachedInTheFormThatWasChecked) {
    auto video = cacheVideo();
    const std::string playlist = backend().frontBase() + "media/hls/playlist.m3u8";
    video["submovies"]["xingguang.example"][0]["submovies"][1]["m3u8"] = " " + playlist + "?name=a b\n";
    backend().setData("detail.php", video);
    auto detail = openDetail("9001");
    cache(detail, "分段列表");
    EXPECT_EQ(answer(detail), "已开始缓存，请在“本地”中查看");
    auto cached = row(2);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->m3u8Url, std::optional<std::string>(playlist + "?name=a%20b"));
    const auto sent = backend().requestsTo("media/hls/playlist.m3u8");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0]["query"]["name"], "a b");
}

TEST_F(DetailCacheTest, APageIsResolvedOnTheWebEngineThenCached) {
    backend().setData("detail.php", cacheVideo());
    auto detail = openDetail("9001");
    cache(detail, "网页解析");
    ASSERT_TRUE(runLive([&] { return !detail->hud_mask(); }, kEngineSeconds));
    EXPECT_EQ(answer(detail), "已开始缓存，请在“本地”中查看");
    auto cached = row(4);
    ASSERT_TRUE(cached);
    EXPECT_FALSE(cached->isMp4);
    EXPECT_NE(cached->m3u8Url.value_or("").find("media/hls/playlist.m3u8"), std::string::npos);
    EXPECT_EQ(badge(), "1");
}

TEST_F(DetailCacheTest, ASourceThatAsksForTheResolverCachesTheResolverAddress) {
    // The resolver stands in as the playlist itself; the address it is given rides in its query.
    base::Settings::set("resolver_address", backend().frontBase() + "media/hls/playlist.m3u8");
    backend().setData("detail.php", cacheVideo("1"));
    auto detail = openDetail("9001");
    ASSERT_TRUE(detail->currentSite()->redirect);
    cache(detail, "网页解析");
    ASSERT_TRUE(runLive([&] { return !detail->hud_mask(); }, kEngineSeconds));
    base::Settings::set("resolver_address", std::nullopt);
    EXPECT_EQ(answer(detail), "已开始缓存，请在“本地”中查看");
    auto cached = row(4);
    ASSERT_TRUE(cached);
    const std::string address = cached->m3u8Url.value_or("");
    EXPECT_TRUE(address.starts_with(backend().frontBase() + "media/hls/playlist.m3u8?o=")) << address;
    EXPECT_NE(address.find("&sid=90014&v="), std::string::npos) << address;
    const auto sent = backend().requestsTo("media/hls/playlist.m3u8");
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(sent.back()["query"].contains("o"));
}

TEST_F(DetailCacheTest, UnusableEpisodesEndWithTheirTexts) {
    backend().setData("detail.php", cacheVideo());
    auto detail = openDetail("9001");
    cache(detail, "不可缓存");
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->message(), DetailViewController::kNoCacheText);
    ui::AlertView::visibleAlerts()[0]->dismissWithClickedButtonIndex(0, false);
    idle();
    EXPECT_FALSE(detail->hud_mask());

    for (const char* title : {"本地文件", "失效地址", "本地网页"}) {
        SCOPED_TRACE(title);
        cache(detail, title);
        EXPECT_EQ(answer(detail), "缓存失败，该资源可能已失效！");
        EXPECT_FALSE(detail->toCached());
        advance(2.5);
    }
    // A page that is not a web address never reaches the resolver.
    EXPECT_FALSE(detail->parser());
    EXPECT_EQ(badge(), "");
    EXPECT_TRUE(backend().requestsTo("etc/passwd").empty());
}

TEST_F(DetailCacheTest, TheNetworkGateStopsPlayAndCache) {
    backend().setData("detail.php", cacheVideo());
    auto detail = openDetail("9001");
    services::Reachability::setSimulatedStatus(services::NetworkStatus::ReachableViaWWAN);
    cache(detail, "分段列表");
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->message(), DetailViewController::kGateText);
    EXPECT_FALSE(detail->hud_mask());
    EXPECT_FALSE(detail->toCached());
}

TEST_F(DetailCacheTest, ClosingWhileAResolveOrAProbeRunsEndsIt) {
    backend().setData("detail.php", cacheVideo());
    auto detail = openDetail("9001");
    cache(detail, "网页解析");
    ASSERT_TRUE(detail->parser());
    firstTab()->popViewControllerAnimated(false);
    idle();
    EXPECT_TRUE(detail->isTornDown());
    EXPECT_FALSE(detail->parser());
    std::weak_ptr<DetailViewController> weak = detail;
    detail.reset();
    advance(40);
    EXPECT_TRUE(weak.expired());

    backend().fail("media/hls/playlist.m3u8", "slow", {{"seconds", "1"}, {"times", "1"}});
    auto second = openDetail("9001");
    cache(second, "分段列表");
    ASSERT_TRUE(second->toCached());
    // The dimmed mask covers the screen while the probe runs.
    ASSERT_TRUE(second->hud_mask());
    EXPECT_EQ(second->hud_mask()->labelText(), "启动缓存中");
    EXPECT_TRUE(second->hud_mask()->dimBackground());
    firstTab()->popViewControllerAnimated(false);
    idle();
    waitFor([] { return false; }, 1.5);
    EXPECT_FALSE(row(2));
    EXPECT_EQ(badge(), "");
}

// The queue goes on by itself: the downloads screen is never opened, so nobody but the download
// manager can start the episodes that wait.
TEST_F(DetailCacheTest, ThreeEpisodesCachedHereFinishOneAfterAnotherWithTheDownloadsScreenNeverOpened) {
    const std::string media = backend().frontBase() + "media/";
    auto data = cacheVideo();
    auto& group = data["submovies"]["xingguang.example"][0];
    group["max"] = 3;
    group["submovies"] = nlohmann::json::array({episode("第一集", 1, media + "cache/ep1.m3u8", 1),
                                                episode("第二集", 2, media + "cache/ep2.m3u8", 1),
                                                episode("第三集", 3, media + "cache/ep3.m3u8", 1)});
    backend().setData("detail.php", data);
    // The first episode's first segment is held until all three are queued.
    backend().fail("media/hls/seg0.ts", "slow", {{"seconds", "60"}, {"times", "1"}});
    auto detail = openDetail("9001");
    for (const char* title : {"第一集", "第二集", "第三集"}) {
        SCOPED_TRACE(title);
        cache(detail, title);
        EXPECT_EQ(answer(detail), "已开始缓存，请在“本地”中查看");
        advance(2.5);
    }
    EXPECT_EQ(badge(), "3");
    ASSERT_TRUE(waitFor([&] { return !backend().requestsTo("media/hls/seg0.ts").empty(); }));

    auto activeCount = [] {
        const auto map = DownloadControl::sharedInstance()->downloadVideos();
        return static_cast<size_t>(
            std::count_if(map.begin(), map.end(), [](const auto& entry) { return !entry.second->isWaiting(); }));
    };
    EXPECT_EQ(DownloadControl::sharedInstance()->downloadVideos().size(), 3u);
    EXPECT_EQ(activeCount(), 1u);

    backend().fail("media/hls/seg0.ts", "ok");
    size_t mostActive = 0;
    auto finished = [&](int number) {
        auto cached = row(number);
        return cached && cached->status.value_or(0) == 1;
    };
    ASSERT_TRUE(waitFor(
        [&] {
            mostActive = std::max(mostActive, activeCount());
            return finished(1) && finished(2) && finished(3);
        },
        60))
        << "finished: " << finished(1) << finished(2) << finished(3);
    EXPECT_EQ(mostActive, 1u);
    EXPECT_EQ(tabs()->selectedIndex(), 0u);
    auto downloadsTab = std::dynamic_pointer_cast<ui::NavigationController>(tabs()->viewControllers().at(2));
    ASSERT_TRUE(downloadsTab && downloadsTab->topViewController());
    EXPECT_FALSE(downloadsTab->topViewController()->isViewLoaded());
}

// The gate passed at the tap, and the network changed while the file was probed: the downloader's
// refusal is what the screen shows.
TEST_F(DetailCacheTest, AnMp4RefusedByTheNetworkGateAfterTheTapIsNotReportedAsStarted) {
    backend().setData("detail.php", cacheVideo());
    backend().fail("media/clip.mp4", "slow", {{"seconds", "60"}, {"times", "1"}});
    auto detail = openDetail("9001");
    cache(detail, "整段视频");
    ASSERT_TRUE(waitFor([&] { return !backend().requestsTo("media/clip.mp4").empty(); }));
    services::Reachability::setSimulatedStatus(services::NetworkStatus::ReachableViaWWAN);
    backend().fail("media/clip.mp4", "ok");
    EXPECT_EQ(answer(detail), "缓存失败，该资源可能已失效！");
    services::Reachability::setSimulatedStatus(std::nullopt);
    EXPECT_EQ(badge(), "");
    EXPECT_FALSE(row(3));
    EXPECT_TRUE(DownloadControl::sharedInstance()->downloadVideos().empty());
}

TEST_F(DetailCacheTest, ThePlayersReturnMarksTheWatchedEpisodeAndFollowsItsSource) {
    auto detail = openDetail("2001");
    ASSERT_EQ(detail->sites().size(), 2u);
    auto* first = dynamic_cast<ui::Label*>(findText("第1集"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->textColor(), ui::Color::rgb(68, 68, 68));
    // The player writes its history entry; then it tells the screen it closed.
    PListHandle::addObjectToArray(
        "History.plist", {{"m3u8Md5", CommonFunction::m3u8MD5("2001", "xingguang.example", "1")}, {"videoId", "2001"}});
    detail->playCompleted(detail->videoInfo(), detail->currentSite(), nullptr);
    idle();
    first = dynamic_cast<ui::Label*>(findText("第1集"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->textColor(), ui::Color::rgb(204, 130, 78));
    EXPECT_EQ(dynamic_cast<ui::Label*>(findText("第2集"))->textColor(), ui::Color::rgb(68, 68, 68));

    // A source switch inside the player: the screen selects the same source, first group.
    detail->segmentedControl->setSelectedSegmentIndex(1);
    detail->segmentedControlChangedValue();
    auto other = std::make_shared<SiteInfo>();
    other->site = "feiyu.example";
    detail->playOverChangeSite(other);
    advance(0.3);
    EXPECT_EQ(detail->currentSite(), detail->sites()[1]);
    EXPECT_EQ(detail->currentPageIndex(), 0);
    EXPECT_EQ(detail->cv_submovies->numberOfItemsInSection(0), 12);
    // The watched mark belongs to the other source's episode 1, not to this one's.
    EXPECT_EQ(dynamic_cast<ui::Label*>(findText("第1集"))->textColor(), ui::Color::rgb(68, 68, 68));
}
