// The player with real parts: libmpv, the local file server on 127.0.0.1:12345, the real
// downloader, the download database and the sample backend. Playback runs in real time; the
// virtual clock drives the player's timers.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>

#include "model/VideoCached.h"
#include "model/VideoHistory.h"
#include "pipeline/DownloadFolder.h"
#include "platform/base/Files.h"
#include "platform/base/Timer.h"
#include "platform/http/HttpFileServer.h"
#include "platform/media/QueuePlayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Painter.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "player/PlayerHistory.h"
#include "player/PlayerFixture.h"
#include "store/PListHandle.h"
#include "util/CommonFunction.h"

using namespace player_test;

namespace {

nlohmann::json historyEntries() { return PListHandle::getAllValues(PlayerHistory::kFile, -1); }

class PlayerPlaybackTest : public PlayerFixture {
protected:
    // Starts caching the sample HLS episode under the given video id and site.
    void cacheSampleEpisode(const std::string& videoid, const std::string& site) {
        auto video = std::make_shared<VideoCached>();
        video->videoid = videoid;
        video->videoTitle = "江湖小馆";
        video->number = "1";
        video->numberTitle = "第1集";
        video->site = site;
        video->m3u8Url = media("hls/playlist.m3u8");
        video->playUrl = media("web/play.html?ep=20011001");
        DownloadControl::sharedInstance()->addDownload(video, {});
    }
};

TEST_F(PlayerPlaybackTest, CachedHlsWithASlowSegmentPlaysFromTheLocalServerGrowsToItsFullLengthAndEnds) {
    // The last segment comes slowly, so the copy is still downloading when it is played.
    backend().fail("media/hls/seg2.ts", "slow", {{"seconds", "6"}});
    cacheSampleEpisode("2001", kSite);
    const std::string key = CommonFunction::m3u8MD5("2001", kSite, "1");
    ASSERT_TRUE(waitFor([&] { return SqliteHandle::tsCountByStatus("1", "2001", kSite, "1") == 2; }, 20));
    ASSERT_EQ(SqliteHandle::tsCountByStatus("0", "2001", kSite, "1"), 1);
    // The slow segment's request may still be on its way when the first two are stored.
    ASSERT_TRUE(waitFor([&] { return !backend().requestsTo("media/hls/seg2.ts").empty(); }, 20));
    const size_t requestsBefore = backend().requests().size();

    auto screen = presentAndPlay(local("2001", kSite, 1, false, false));
    ASSERT_FALSE(screen->isError());
    ASSERT_TRUE(screen->httpServer() && screen->httpServer()->isRunning());
    EXPECT_EQ(screen->currentPlayUrl(), "http://127.0.0.1:12345/xingguang.example/2001/1/playlist.m3u8");
    EXPECT_EQ(screen->httpServer()->documentRoot(), sandbox.documents() + "/http/");
    // The playable part: the two stored segments.
    ASSERT_TRUE(waitFor([&] { return screen->syncLocalTimer() != nullptr; }, 5));
    EXPECT_DOUBLE_EQ(screen->movieLength(), 4.0);
    EXPECT_TRUE(screen->syncLocalTimer()->isValid());

    // The slow segment arrives; the next read gives the whole episode and stops the timer.
    ASSERT_TRUE(waitFor([&] { return SqliteHandle::completedByVideo("2001", kSite, "1"); }, 30));
    advance(PlayerViewController::kSyncInterval);
    EXPECT_DOUBLE_EQ(screen->movieLength(), 6.0);
    EXPECT_FALSE(screen->syncLocalTimer()->isValid());

    // Played to its end: the screen closes and the delegate hears of it once.
    ASSERT_TRUE(waitFor([&] {
        advance(0.1);
        return screen->isClosed();
    }, 30));
    advance(0.5);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"playCompleted:xingguang.example:1"});
    EXPECT_FALSE(screen->httpServer()->isRunning());
    const auto entries = historyEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["m3u8Md5"], key);
    EXPECT_EQ(entries[0]["isLocal"], true);
    EXPECT_EQ(entries[0]["m3u8Url"], "http://127.0.0.1:12345/xingguang.example/2001/1/playlist.m3u8");
    EXPECT_EQ(entries[0]["playtime"], 0.0);

    // Nothing of the playing went to the backend but the "start" report of a copy: no media and
    // no notice request (the downloader's slow segment was asked for before the play).
    const auto requests = backend().requests();
    std::vector<std::string> paths;
    for (size_t i = requestsBefore; i < requests.size(); ++i) paths.push_back(requests[i]["path"]);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, std::vector<std::string>{"/movieview.php"});
    const auto reports = backend().requestsTo("movieview.php");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["query"]["id"], "local");
    EXPECT_EQ(reports[0]["query"]["action"], "start");
}

// Site and video id with characters that end or escape an address ("#", "?", "%", a space): the
// player's address of the playlist and the segment addresses in it name the same folder.
TEST_F(PlayerPlaybackTest, ACachedCopyWhoseNamesNeedEscapingPlaysToItsEnd) {
    const std::string site = "site #1?";
    const std::string vid = "20% off";
    cacheSampleEpisode(vid, site);
    ASSERT_TRUE(waitFor([&] { return SqliteHandle::completedByVideo(vid, site, "1"); }, 20));

    auto screen = presentAndPlay(local(vid, site, 1, false, true));
    ASSERT_FALSE(screen->isError());
    EXPECT_EQ(screen->currentPlayUrl(), "http://127.0.0.1:12345/site%20%231%3F/20%25%20off/1/playlist.m3u8");
    // Every segment plays, not just an end reached past segments that failed to load.
    double played = 0;
    ASSERT_TRUE(waitFor([&] {
        if (auto player = screen->player()) played = std::max(played, player->currentTime());
        advance(0.1);
        return screen->isClosed();
    }, 30));
    advance(0.5);
    EXPECT_FALSE(screen->isError());
    EXPECT_GT(played, 4.5);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"playCompleted:site #1?:1"});
}

TEST_F(PlayerPlaybackTest, OnlineEpisodeReportsStartShowsTheNoticeWritesHistoryAndResumesFromIt) {
    skipGestureTip();
    const std::string address = serveLongMp4();
    auto screen = presentAndPlay(online(address));
    ASSERT_FALSE(screen->isError());
    EXPECT_NEAR(screen->movieLength(), 90, 0.5);
    EXPECT_EQ(screen->lb_title->text(), "长河落日-正片");

    // "start" went out once, with the episode's id.
    ASSERT_TRUE(waitFor([&] { return backend().requestsTo("movieview.php").size() == 1; }, 5));
    auto report = backend().requestsTo("movieview.php")[0];
    EXPECT_EQ(report["query"]["id"], "10011001");
    EXPECT_EQ(report["query"]["action"], "start");

    // The notice scrolls at 50 points a second.
    ASSERT_TRUE(waitFor([&] { return screen->marqueeTimer() != nullptr; }, 5));
    EXPECT_EQ(backend().requestsTo("vnotice.php")[0]["query"]["subid"], "10011001");
    EXPECT_FALSE(screen->view_server_tip->isHidden());
    EXPECT_EQ(screen->lb_server_tip->text(), "温馨提示：您正在观看示例后台提供的演示视频。");
    EXPECT_DOUBLE_EQ(screen->marqueeOffset(), 20);
    advance(0.41);
    EXPECT_NEAR(screen->marqueeOffset(), 0, 1e-9);

    // Seek to 30 s and close: the entry keeps 30 s.
    screen->sl_progress->setValue(30.0f / static_cast<float>(screen->movieLength()));
    screen->scrubbingDidEnd();
    ASSERT_TRUE(waitFor([&] { return std::abs(screen->player()->currentTime() - 30) < 1.5; }, 10));
    tap(screen->btn_close.get());
    ASSERT_TRUE(screen->isClosed());
    EXPECT_FALSE(screen->marqueeTimer());
    advance(0.5);
    EXPECT_EQ(delegate->calls.size(), 1u);
    auto entries = historyEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["isLocal"], false);
    EXPECT_EQ(entries[0]["m3u8Url"], address);
    EXPECT_NEAR(entries[0]["playtime"].get<double>(), 30, 1.5);
    EXPECT_EQ(entries[0]["movieTitle"], "长河落日");
    EXPECT_EQ(entries[0]["numberTitle"], "正片");

    // Reopened, it starts where it was left.
    auto again = presentAndPlay(online(address));
    ASSERT_TRUE(waitFor([&] { return std::abs(again->player()->currentTime() - 30) < 2; }, 10));
}

TEST_F(PlayerPlaybackTest, ClosingWhileLoadingTwiceAndRightAfterASwitchDoesNothingMore) {
    // Closed before the first address was even chosen: no player, no history, one delegate call.
    {
        auto screen = present(online(media("clip.mp4")));
        tap(screen->btn_close.get());
        screen->event_touch_close();
        advance(1);
        EXPECT_FALSE(screen->player());
        EXPECT_EQ(delegate->calls.size(), 1u);
        EXPECT_TRUE(historyEntries().empty());
    }
    delegate->calls.clear();

    // Closed twice while the item loads: a stored position is kept, one delegate call. The backend
    // holds the media, so the item is still loading when the screen closes.
    PlayerHistory::Entry older;
    older.m3u8Md5 = PlayerHistory::key("1001", kSite, 1);
    older.movieid = "1001";
    older.site = kSite;
    older.number = 1;
    older.m3u8Url = media("clip.mp4");
    older.playtime = 1234;
    PlayerHistory::add(older);
    {
        backend().fail("media/clip.mp4", "slow", {{"seconds", "600"}});
        auto screen = present(online(media("clip.mp4")));
        advance(0.5);
        ASSERT_TRUE(screen->player());
        const auto item = screen->player()->currentItem();
        ASSERT_TRUE(item);
        screen->event_touch_close();
        screen->event_touch_close();
        backend().fail("media/clip.mp4", "ok");
        // The item left the player before it was ready, so no event of it follows.
        EXPECT_EQ(screen->player()->currentItem(), nullptr);
        EXPECT_TRUE(item->status() == media::PlayerItemStatus::Unknown) << "the item became ready";
        EXPECT_TRUE(item->statusOfDuration() == media::KeyValueStatus::Cancelled) << "the item still loads";
        advance(1);
        EXPECT_EQ(delegate->calls.size(), 1u);
        auto entries = historyEntries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0]["playtime"], 1234.0);
    }
    delegate->calls.clear();

    // Closed within 0.3 s of an episode switch: the replacement never comes, one entry is written
    // (the episode that played), and the new episode keeps nothing.
    {
        auto in = online(media("clip.mp4"), "20011001");
        in.videoInfo->vid = "2001";
        in.videoInfo->title = "江湖小馆";
        in.videoInfo->vtype = "teleplay";
        in.videoPlay->title = "第1集";
        auto group = episodes(*in.videoPlay, 3, "200110", "第", "集");
        in.siteInfo->siteSubMovies = {group};
        in.videoPlay = group->subMovies[0];
        auto screen = presentAndPlay(in);
        ASSERT_FALSE(screen->isError());
        const auto oldItem = screen->player()->currentItem();
        screen->collectionViewDidSelectItemAtIndexPath(*screen->cv_submovies, {0, 1});
        EXPECT_EQ(screen->player()->currentItem(), nullptr);
        advance(0.1);
        tap(screen->btn_close.get());
        screen->event_touch_close();
        advance(1);
        // Past the replacement's time: a switch report it sent would still be running.
        ASSERT_TRUE(waitFor([&] { return !screen->isRequestRunning(); }, 5));
        EXPECT_EQ(screen->player()->currentItem(), nullptr);
        EXPECT_EQ(delegate->calls, std::vector<std::string>{"playCompleted:xingguang.example:2"});
        auto entries = historyEntries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0]["m3u8Md5"], PlayerHistory::key("2001", kSite, 1));
        EXPECT_EQ(entries[0]["playtime"], 0.0);
        // No report of a switch went out: the replacement never ran.
        for (const auto& request : backend().requestsTo("movieview.php")) EXPECT_NE(request["query"]["action"], "switch");
        (void)oldItem;
    }
}

TEST_F(PlayerPlaybackTest, PictureOfTheScreenWithAFrameTheBarsAndTheStrip) {
    skipGestureTip();
    auto in = online(media("hls/playlist.m3u8"), "20011002");
    in.videoInfo->vid = "2001";
    in.videoInfo->title = "江湖小馆";
    in.videoInfo->vtype = "teleplay";
    auto group = episodes(*in.videoPlay, 12, "200110");
    in.siteInfo->siteSubMovies = {group};
    in.videoPlay = group->subMovies[1];
    in.videoPlay->play_urls = std::map<std::string, std::string>{{"320", media("hls/playlist.m3u8")},
                                                                  {"720", media("hls/playlist.m3u8")}};
    auto screen = presentAndPlay(in);
    ASSERT_FALSE(screen->isError());
    ASSERT_TRUE(waitFor([&] { return screen->player()->currentVideoFrame() != nullptr; }, 10));
    advance(1.0);
    ASSERT_TRUE(waitFor([&] { return screen->player()->currentTime() > 1.0; }, 10));
    advance(0.3);
    EXPECT_EQ(screen->lb_title->text(), "江湖小馆第2集");
    EXPECT_EQ(screen->btn_definition->currentTitle(), "高清");
    EXPECT_FALSE(screen->view_bottom->isHidden());
    EXPECT_FALSE(screen->view_submovies->isHidden());
    const std::string path = savePng("player_screen.png");
    QImage shot(QString::fromStdString(path));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.width(), 667 * 2);
    EXPECT_EQ(shot.height(), 375 * 2);

    // One picture fills the landscape screen; the panels dim it where they lie over it. With the
    // picture held still, the window's pixels are the frame's, or the frame's under the panels'
    // colour (25, 26, 27) at 0.8.
    // Both pictures are of one frame: taken again until no new frame came while the window was
    // drawn, however late the last frame before the pause arrives.
    screen->player()->pause();
    std::shared_ptr<ui::Image> frame;
    QImage window;
    ASSERT_TRUE(waitFor([&] {
        frame = screen->player()->currentVideoFrame();
        window = ui::Painter::render(*this->window(), 1.0);
        return frame && screen->player()->currentVideoFrame() == frame;
    }));
    auto holder = std::make_shared<ui::ImageView>();
    holder->setFrame({0, 0, frame->size().width, frame->size().height});
    holder->setImage(frame);
    const QImage picture = ui::Painter::render(*holder, 1.0);
    ASSERT_EQ(window.width(), 667);
    const double scale = frame->size().width / 667.0;
    ASSERT_NEAR(frame->size().height / scale, 375, 1) << "the fixture's picture is as wide as the screen";
    struct Spot {
        const char* where;
        int x, y;
        bool underPanel;
    };
    for (const Spot& spot : {Spot{"in the open", 300, 180, false}, Spot{"in the open, low", 200, 260, false},
                             Spot{"under the top bar", 300, 55, true}, Spot{"under the bottom bar", 150, 300, true}}) {
        SCOPED_TRACE(spot.where);
        const QColor source = picture.pixelColor(static_cast<int>(spot.x * scale), static_cast<int>(spot.y * scale));
        const QColor seen = window.pixelColor(spot.x, spot.y);
        const auto expected = [&](int channel, int panel) {
            return spot.underPanel ? 0.2 * channel + 0.8 * panel : double(channel);
        };
        EXPECT_NEAR(seen.red(), expected(source.red(), 25), 40);
        EXPECT_NEAR(seen.green(), expected(source.green(), 26), 40);
        EXPECT_NEAR(seen.blue(), expected(source.blue(), 27), 40);
    }
}

}  // namespace
