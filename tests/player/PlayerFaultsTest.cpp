// How the player meets awkward inputs and failures: an online mp4, a start beyond the media, a
// local server that cannot listen, empty or odd definition maps, a failed item with other sites,
// a cached mp4 still downloading, the page resolver, and the strip's automatic advance.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "model/VideoCached.h"
#include "net/NSString_MD5.h"
#include "pipeline/DownloadKey.h"
#include "pipeline/VideoDownloader.h"
#include "pipeline/DownloadFolder.h"
#include "platform/base/Base64.h"
#include "platform/base/Text.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/NotificationCenter.h"
#include "platform/http/HttpFileServer.h"
#include "platform/media/QueuePlayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "player/PlayerAdSlots.h"
#include "player/PlayerFixture.h"
#include "player/PlayerHistory.h"
#include "player/PlayerTime.h"
#include "support/ScriptedWebView.h"
#include "store/PListHandle.h"
#include "util/CommonFunction.h"

using namespace player_test;

namespace {

class PlayerFaultsTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        skipGestureTip();
    }
    static std::vector<std::string> siteButtons(const std::shared_ptr<PlayerViewController>& s) {
        std::vector<std::string> titles;
        for (const auto& v : s->view_site->subviews()) {
            if (auto b = std::dynamic_pointer_cast<ui::Button>(v)) titles.push_back(b->currentTitle());
        }
        return titles;
    }
    // The episode's start position has been applied (the item ready, its length known) and the
    // seek it asked for, if any, has settled.
    static bool startSettled(const std::shared_ptr<PlayerViewController>& s) {
        return !s->firstLoading() && PlayerTime::isKnown(s->movieLength()) && !s->loadingView();
    }
    static std::shared_ptr<SiteInfo> source(const std::string& site, const std::string& title) {
        auto s = std::make_shared<SiteInfo>();
        s->site = site;
        s->title = title;
        return s;
    }
};

TEST_F(PlayerFaultsTest, AnOnlineMp4PlaysFromItsAddress) {
    auto in = online(media("clip.mp4"));
    in.videoPlay->isMp4 = true;
    auto screen = presentAndPlay(in);
    EXPECT_FALSE(screen->isError());
    EXPECT_EQ(screen->player()->currentItem()->url(), media("clip.mp4"));
}

TEST_F(PlayerFaultsTest, AStartAtOrPastTheEndStartsAtTheBeginning) {
    // The site's skip of 15 s on 4 s of media would end the episode at once.
    auto in = online(media("clip.mp4"));
    in.siteInfo->skip = 15;
    auto screen = presentAndPlay(in);
    ASSERT_FALSE(screen->isError());
    ASSERT_TRUE(waitFor([&] { return screen->isClosed() || startSettled(screen); }));
    EXPECT_FALSE(screen->isClosed());
    EXPECT_LT(screen->player()->currentTime(), 2);
    screen->event_touch_close();
    advance(1);

    // A skip inside the media is taken; one of a second or less is not. (Another video: the one
    // above now has an entry, and an entry's place wins over the skip.)
    auto longer = online(serveLongMp4());
    longer.videoInfo->vid = "1009";
    longer.siteInfo->skip = 12;
    const auto asked = std::chrono::steady_clock::now();
    auto skipped = presentAndPlay(longer);
    // The skip is a seek: once it has settled its overlay is gone and the playhead runs on from 12 s,
    // at most as far past it as real time has gone by.
    ASSERT_TRUE(waitFor([&] { return !skipped->loadingView() && skipped->player()->currentTime() > 1; }));
    const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_GT(skipped->player()->currentTime(), 11.5);
    EXPECT_LT(skipped->player()->currentTime(), 12 + since + 0.5);
    skipped->event_touch_close();
    advance(1);
    auto near = online(serveLongMp4(), "10011002");
    near.videoInfo->vid = "1010";
    near.siteInfo->skip = 1;
    auto unskipped = presentAndPlay(near);
    ASSERT_TRUE(waitFor([&] { return startSettled(unskipped); }));
    EXPECT_LT(unskipped->player()->currentTime(), 1);
}

TEST_F(PlayerFaultsTest, ALocalServerThatCannotListenFailsTheLoadAtOnce) {
    // Something else holds the port: never play from it.
    http::HttpFileServer squatter;
    squatter.setDocumentRoot(sandbox.documents() + "/");
    squatter.setPort(DownloadFolder::kLocalServerPort);
    // The test holds the port itself; the fixture's machine-wide lock keeps other player tests off it.
    const auto error = squatter.start();
    ASSERT_FALSE(error) << "port " << DownloadFolder::kLocalServerPort
                        << " is held by a process outside the tests, so this test cannot take it: "
                        << error->description;
    auto screen = present(local("2001", kSite, 1, false, true));
    advance(0.6);
    EXPECT_TRUE(screen->isError());
    EXPECT_FALSE(screen->player());
    EXPECT_FALSE(screen->httpServer());
    EXPECT_FALSE(screen->view_tip->isHidden());
    EXPECT_EQ(screen->lb_tip->text(), PlayerViewController::kRetryText);
    screen->event_touch_close();
    advance(1);
    EXPECT_TRUE(PListHandle::getAllValues(PlayerHistory::kFile, -1).empty());
    EXPECT_EQ(delegate->calls.size(), 1u);
}

TEST_F(PlayerFaultsTest, DefinitionMapsThatAreEmptyOrOdd) {
    // Present but empty is no map: the episode's own address, no definition button.
    auto in = online(media("clip.mp4"));
    in.videoPlay->play_urls = std::map<std::string, std::string>{};
    auto screen = present(in);
    advance(0.6);
    EXPECT_EQ(screen->currentPlayUrl(), media("clip.mp4"));
    EXPECT_TRUE(screen->btn_definition->isHidden());
    screen->event_touch_close();
    advance(1);

    // A key of its own is its own title.
    base::UserDefaults::standard().setObject(PlayerViewController::kDefinitionKey, "720");
    auto odd = online(media("hls/playlist.m3u8"));
    odd.videoPlay->play_urls = std::map<std::string, std::string>{{"480", media("clip.mp4")}};
    auto other = present(odd);
    advance(0.6);
    EXPECT_EQ(other->currentPlayUrl(), media("clip.mp4"));
    EXPECT_EQ(other->btn_definition->currentTitle(), "480");
    EXPECT_EQ(base::UserDefaults::standard().stringForKey(PlayerViewController::kDefinitionKey), "720");
}

TEST_F(PlayerFaultsTest, AFailedItemOffersTheOtherSitesAndAPickGoesBackThroughTheDelegate) {
    auto in = online(media("missing.mp4"));
    in.sites = {source("xingguang.example", "星光视频"), source("feiyu.example", "飞鱼影院"),
                source("qingning.example", "青柠TV")};
    in.siteInfo = in.sites[0];
    PlayerHistory::Entry older;
    older.m3u8Md5 = PlayerHistory::key("1001", kSite, 1);
    older.movieid = "1001";
    older.site = kSite;
    older.number = 1;
    older.m3u8Url = "earlier";
    older.playtime = 600;
    PlayerHistory::add(older);

    auto screen = presentAndPlay(in);
    ASSERT_TRUE(screen->isError());
    EXPECT_EQ(screen->lb_tip->text(), PlayerViewController::kOtherSiteText);
    EXPECT_EQ(siteButtons(screen), (std::vector<std::string>{"飞鱼影院", "青柠TV"}));
    EXPECT_TRUE(screen->view_bottom->isHidden());

    tap(screen->view_site->subviews()[1].get());
    EXPECT_TRUE(screen->isClosed());
    advance(1);
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"playCompleted:qingning.example:1", "playOverChangeSite:qingning.example"}));
    // The failed play left the older entry as it was.
    const auto entries = PListHandle::getAllValues(PlayerHistory::kFile, -1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["playtime"], 600.0);

    // A movie with a single site only offers a retry.
    delegate->calls.clear();
    auto single = presentAndPlay(online(media("missing.mp4")));
    ASSERT_TRUE(single->isError());
    EXPECT_EQ(single->lb_tip->text(), PlayerViewController::kRetryText);
    EXPECT_TRUE(siteButtons(single).empty());
}

// A cached mp4 whose download is still writing it: the 90-second film cut to `fraction` of its
// bytes (the length is in its header, the pictures stop early).
class PartialMp4 {
public:
    PartialMp4(const std::string& site, const std::string& vid, const std::string& bytes)
        : folder(DownloadControl::videoDocFilePathforSite(site, vid, "1")),
          key(CommonFunction::m3u8MD5(vid, site, "1")),
          downloadKey(DownloadKey::of(EpisodeId{.site = site, .videoid = vid, .number = "1"})),
          bytes_(bytes) {
        std::filesystem::create_directories(folder);
    }
    std::string partialPath() const { return DownloadFolder::mp4DownloadFilePath(folder, key); }
    std::string finalPath() const { return DownloadFolder::mp4FilePath(folder, key); }
    void write(double fraction) const {
        base::Files::writeAtomically(partialPath(), bytes_.substr(0, static_cast<size_t>(static_cast<double>(bytes_.size()) * fraction)));
    }
    // A downloader in the manager's map, active: the episode's download is running.
    void startDownload() const {
        ASSERT_TRUE(DownloadControl::sharedInstance()->claimActive(downloadKey, VideoDownloader::init()));
    }
    void stopDownload() const { DownloadControl::sharedInstance()->cancelDownload(downloadKey); }

    const std::string folder;
    const std::string key;
    const DownloadKey downloadKey;

private:
    std::string bytes_;
};

TEST_F(PlayerFaultsTest, ACachedMp4OutOfDataResumesWhereItStoppedWhileItsDownloadRunsAndEndsOnceItStops) {
    serveLongMp4();
    const std::string bytes = base::Files::readText(testing_support::outputPath("player-long-90s.mp4")).value_or("");
    ASSERT_FALSE(bytes.empty());
    PartialMp4 copy(kSite, "1001", bytes);
    copy.write(1.0 / 3);
    copy.startDownload();

    auto screen = presentAndPlay(local("1001", kSite, 1, true, false));
    ASSERT_FALSE(screen->isError());
    EXPECT_EQ(screen->currentPlayUrl(), copy.partialPath());
    EXPECT_NEAR(screen->movieLength(), 90, 0.5);
    screen->sl_progress->setValue(27.0f / 90);
    screen->scrubbingDidEnd();

    // The pictures stop at about 30 s: the screen stays, with its loading tip, and waits.
    ASSERT_TRUE(runLive([&] { return screen->isWaitingForData() || screen->isClosed(); }, 60));
    ASSERT_FALSE(screen->isClosed());
    EXPECT_FALSE(screen->view_tip->isHidden());
    EXPECT_EQ(screen->lb_tip->text(), PlayerViewController::kLoadingText);
    const double stopped = screen->sl_progress->value() * screen->movieLength();
    EXPECT_GT(stopped, 26);
    advance(PlayerViewController::kSyncInterval);
    EXPECT_TRUE(screen->isWaitingForData()) << "nothing new came";
    EXPECT_FALSE(screen->player()->currentItem());

    // The download brings more: at the next check the copy reopens where it stopped.
    copy.write(2.0 / 3);
    advance(PlayerViewController::kSyncInterval);
    EXPECT_FALSE(screen->isWaitingForData());
    ASSERT_TRUE(screen->player()->currentItem());
    ASSERT_TRUE(waitFor([&] { return screen->player()->currentTime() > stopped - 2; }, 10));
    EXPECT_LT(screen->player()->currentTime(), stopped + 5);
    EXPECT_TRUE(screen->view_tip->isHidden());
    EXPECT_FALSE(screen->isError());

    // Out of data again, then the download stops: the episode ends as any other, and closes.
    screen->sl_progress->setValue(57.0f / 90);
    screen->scrubbingDidEnd();
    ASSERT_TRUE(runLive([&] { return screen->isWaitingForData() || screen->isClosed(); }, 60));
    ASSERT_TRUE(screen->isWaitingForData());
    copy.stopDownload();
    advance(PlayerViewController::kSyncInterval);
    EXPECT_TRUE(screen->isClosed());
    advance(1);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"playCompleted:xingguang.example:1"});
    const auto entries = PListHandle::getAllValues(PlayerHistory::kFile, -1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["isLocal"], true);

    // The download finished between the list and the play: the final file plays.
    std::filesystem::rename(copy.partialPath(), copy.finalPath());
    auto finished = presentAndPlay(local("1001", kSite, 1, true, false));
    EXPECT_FALSE(finished->isError());
    EXPECT_EQ(finished->currentPlayUrl(), copy.finalPath());
}

TEST_F(PlayerFaultsTest, ACachedMp4OutOfDataWhoseDownloadIsNotRunningEndsAndKeepsItsPlace) {
    serveLongMp4();
    const std::string bytes = base::Files::readText(testing_support::outputPath("player-long-90s.mp4")).value_or("");
    ASSERT_FALSE(bytes.empty());
    PartialMp4 copy(kSite, "1002", bytes);
    copy.write(1.0 / 4);

    auto screen = presentAndPlay(local("1002", kSite, 1, true, false));
    ASSERT_FALSE(screen->isError());
    screen->sl_progress->setValue(17.0f / 90);
    screen->scrubbingDidEnd();
    ASSERT_TRUE(runLive([&] { return screen->isClosed() || screen->isWaitingForData(); }, 60));
    EXPECT_TRUE(screen->isClosed());
    advance(1);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"playCompleted:xingguang.example:1"});
    // Stopped about 22 s into 90: the place is kept for the next play.
    const auto entries = PListHandle::getAllValues(PlayerHistory::kFile, -1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["isLocal"], true);
    EXPECT_GT(entries[0]["playtime"].get<double>(), 17);
    EXPECT_LT(entries[0]["playtime"].get<double>(), 30);
}

TEST_F(PlayerFaultsTest, TheStripAdvancesAtTheEndAndTheLastEpisodeCloses) {
    auto in = online(media("clip.mp4"), "30011001");
    in.videoInfo->vid = "3001";
    in.videoInfo->title = "星际少年";
    in.videoInfo->vtype = "anime";
    auto second = std::make_shared<SiteSubMovie>();
    auto first = std::make_shared<SiteSubMovie>();
    for (int n = 1; n <= 2; ++n) {
        auto episode = std::make_shared<VideoPlay>(*in.videoPlay);
        episode->vid = "3001100" + std::to_string(n);
        episode->number = static_cast<uint64_t>(n);
        episode->title = std::to_string(n);
        (n == 1 ? first : second)->subMovies.push_back(episode);
    }
    // Groups out of order still make one strip in number order.
    in.siteInfo->siteSubMovies = {second, first};
    in.videoPlay = first->subMovies[0];
    auto screen = presentAndPlay(in);
    ASSERT_FALSE(screen->isError());
    ASSERT_EQ(screen->subMovies().size(), 2u);
    EXPECT_EQ(screen->subMovies()[0]->number, 1u);
    EXPECT_EQ(screen->currentVideoIndex(), 0u);

    // The first episode ends: the second starts after 0.3 s and reports a switch.
    ASSERT_TRUE(waitFor([&] { return screen->currentVideoIndex() == 1; }, 15));
    EXPECT_EQ(screen->lb_title->text(), "星际少年第2集");
    advance(0.3);
    ASSERT_TRUE(waitFor([&] { return screen->player()->currentItem() && !screen->loadingView(); }, 10));
    // The last one ends: the player closes.
    ASSERT_TRUE(waitFor([&] { return screen->isClosed(); }, 15));
    advance(1);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"playCompleted:xingguang.example:2"});
    const auto actions = backend().requestsTo("movieview.php");
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[1]["query"]["action"], "switch");
    EXPECT_EQ(actions[1]["query"]["id"], "30011002");
    const auto entries = PListHandle::getAllValues(PlayerHistory::kFile, -1);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["number"], 2);
    EXPECT_EQ(entries[1]["number"], 1);
}

TEST_F(PlayerFaultsTest, PlayMethodThreeResolvesThePageOnTheWebEngineAndPlays) {
    auto in = online("", "10013001");
    in.videoPlay->playMethod = 3;
    in.videoPlay->vodurl = media("web/play.html?ep=10013001");
    auto screen = present(in);
    advance(0.6);
    // The overlay of the start is still up, so the resolver's text does not replace it.
    ASSERT_TRUE(screen->loadingView());
    ASSERT_TRUE(runLive([&] { return screen->player() != nullptr || screen->isError(); }, kEngineSeconds, kResolverClockRate));
    EXPECT_FALSE(screen->isError());
    EXPECT_EQ(screen->currentPlayUrl(), media("hls/playlist.m3u8"));
    ASSERT_TRUE(waitFor([&] { return !screen->firstLoading() || screen->isError(); }, 10));
    EXPECT_FALSE(screen->isError());
}

// The page address of a method-3 episode goes to the resolver, which loads only web pages: the
// first episode's and a strip tap's alike fail at once with the retry text, and no view ever
// loads the address.
TEST_F(PlayerFaultsTest, APageAddressThatIsNoWebPageFailsAtOnceAndIsNeverLoaded) {
    testing_support::ScopedScriptedWebViews views;
    auto in = online("", "10014001");
    in.videoPlay->playMethod = 3;
    in.videoPlay->vodurl = "file:///etc/passwd";
    auto screen = presentAndPlay(in);
    ASSERT_TRUE(screen->isError());
    EXPECT_EQ(screen->lb_tip->text(), PlayerViewController::kRetryText);
    EXPECT_FALSE(screen->player());
    EXPECT_FALSE(screen->loadingView());
    screen->event_touch_close();
    advance(1);

    // A strip whose second episode's page is a local file: the tap fails it the same way.
    auto series = online(media("clip.mp4"), "30021001");
    series.videoInfo->vid = "3002";
    series.videoInfo->vtype = "teleplay";
    auto group = episodes(*series.videoPlay, 2, "300210");
    group->subMovies[1]->playMethod = 3;
    group->subMovies[1]->vodurl = "file:///etc/passwd";
    series.siteInfo->siteSubMovies = {group};
    series.videoPlay = group->subMovies[0];
    auto strip = presentAndPlay(series);
    ASSERT_FALSE(strip->isError());
    strip->collectionViewDidSelectItemAtIndexPath(*strip->cv_submovies, {0, 1});
    idle();
    EXPECT_TRUE(strip->isError());
    EXPECT_EQ(strip->lb_tip->text(), PlayerViewController::kRetryText);
    EXPECT_FALSE(strip->loadingView());
    for (const auto& view : views.made) {
        EXPECT_TRUE(view->loadedUrls.empty());
        EXPECT_TRUE(view->loadedHtml.empty());
    }
}

}  // namespace

namespace {

// The resolver endpoint redirects to the playlist, whose segment lines are relative: they are
// fetched from beside the playlist, and the episode plays.
TEST_F(PlayerFaultsTest, ARedirectSitePlaysTheResolverAddressWhichLeadsToTheMedia) {
    base::Settings::set("resolver_address", backend().backBase() + "m3u8");
    auto in = online("", "20023001");
    in.siteInfo->site = "yunfan.example";
    in.siteInfo->title = "云帆视频";
    in.siteInfo->redirect = true;
    in.videoPlay->playMethod = 3;
    in.videoPlay->vodurl = media("web/play.html?ep=20023001");
    auto screen = present(in);
    advance(0.6);
    ASSERT_TRUE(runLive([&] { return screen->player() != nullptr || screen->isError(); }, kEngineSeconds, kResolverClockRate));
    const std::string resolved = media("hls/playlist.m3u8");
    EXPECT_EQ(screen->currentPlayUrl(), backend().backBase() + "m3u8?o=" + base::Text::percentEncode(base::Base64::encode(resolved)) +
                                            "&sid=20023001&v=" + base::Bundle::shortVersion());
    ASSERT_TRUE(waitFor([&] { return !screen->firstLoading() || screen->isError(); }, 10));
    EXPECT_FALSE(screen->isError());
    ASSERT_TRUE(waitFor(
        [&] { return screen->isError() || (screen->player() && screen->player()->currentTime() > 2.5); }, 10));
    EXPECT_FALSE(screen->isError());
    EXPECT_FALSE(backend().requestsTo("m3u8").empty());
    EXPECT_FALSE(backend().requestsTo("media/hls/seg1.ts").empty());
    base::Settings::set("resolver_address", std::nullopt);
}

TEST_F(PlayerFaultsTest, PlayMethodFourAsksForItsSectionAndOtherMethodsStartNothing) {
    auto in = online(media("clip.mp4"), "40013001");
    in.videoPlay->playMethod = 4;
    auto screen = present(in);
    advance(0.6);
    ASSERT_TRUE(waitFor([&] { return !backend().requestsTo("media/clip.mp4").empty(); }, 5));
    EXPECT_FALSE(screen->view_tip->isHidden());
    EXPECT_EQ(screen->lb_tip->text(), PlayerViewController::kLoadingText);
    // The section's answer has been handled once no request of the screen is left.
    ASSERT_TRUE(waitFor([&] { return !screen->isRequestRunning(); }, 5));
    EXPECT_FALSE(screen->player());
    screen->event_touch_close();
    advance(1);

    auto other = online(media("clip.mp4"));
    other.videoPlay->playMethod = 7;
    auto idle = present(other);
    advance(2);
    EXPECT_FALSE(idle->player());
    EXPECT_TRUE(idle->loadingView());
    EXPECT_FALSE(idle->isError());
}

// Stands for the ads code: records the player's calls and can claim an interstitial is up.
class RecordingSlots : public PlayerAdSlots {
public:
    void start() override { calls.push_back("start"); }
    void firstItemReady() override { calls.push_back("firstItemReady"); }
    void switchedItemReady() override { calls.push_back("switchedItemReady"); }
    void episodeSwitch() override { calls.push_back("episodeSwitch"); }
    void paused() override { calls.push_back("paused"); }
    void resumed() override { calls.push_back("resumed"); }
    void becomeActive() override { calls.push_back("becomeActive"); }
    void close() override { calls.push_back("close"); }
    bool showInterstitial() const override { return interstitial; }
    std::vector<std::string> calls;
    bool interstitial = false;
};

TEST_F(PlayerFaultsTest, AdSlotsHearThePlayersMomentsAndAnInterstitialHoldsTheGestures) {
    auto recorded = std::make_shared<RecordingSlots>();
    PlayerAdSlots::setFactory([recorded](const std::shared_ptr<PlayerViewController>&) -> std::shared_ptr<PlayerAdSlots> { return recorded; });
    auto screen = presentAndPlay(online(serveLongMp4()));
    PlayerAdSlots::setFactory({});
    ASSERT_FALSE(screen->isError());
    EXPECT_EQ(recorded->calls, (std::vector<std::string>{"start", "firstItemReady"}));
    tap(screen->btn_play.get());
    tap(screen->btn_play.get());
    base::NotificationCenter::defaultCenter().post(AppDelegate::kAppDidActiveNotification);
    EXPECT_FALSE(screen->isPlaying());

    // While an interstitial shows, swipes on the video do nothing.
    recorded->interstitial = true;
    const float before = screen->sl_progress->value();
    swipe({100, 180}, {300, 180}, 0.2);
    EXPECT_EQ(screen->sl_progress->value(), before);
    screen->event_touch_close();
    EXPECT_EQ(recorded->calls, (std::vector<std::string>{"start", "firstItemReady", "paused", "resumed", "becomeActive", "close"}));
}

}  // namespace

namespace {

// A cached HLS copy still downloading, written by hand: three stored 2-second segments, then
// thirty pending 10-second ones. Playable: 6 s; the whole episode: 306 s.
void writeGrowingCopy(const std::string& site, const std::string& vid, const std::string& number) {
    const std::string folder = DownloadControl::videoDocFilePathforSite(site, vid, number);
    std::filesystem::create_directories(folder);
    std::vector<std::string> urls;
    std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n\n";
    for (int i = 0; i < 33; ++i) {
        const std::string url = "http://127.0.0.1:9/source/seg" + std::to_string(i) + ".ts";
        const std::string md5 = MD5Hash(url);
        urls.push_back(url);
        if (i < 3) {
            std::filesystem::copy_file(testing_support::fixturePath("media/hls/seg" + std::to_string(i) + ".ts"),
                                       folder + "/" + md5 + ".ts");
            text += "#EXTINF:2.000000,\n" + DownloadFolder::localSegmentAddress(site, vid, number, md5) + "\n";
        } else {
            text += "#CUSTOMER" + md5 + "#EXTINF:10.000000,\n#" + md5 + "\n";
        }
    }
    text += "#CUSTONER END LIST\n";
    base::Files::writeAtomically(folder + "/playlist.m3u8", text);
    VideoCached video;
    video.videoid = vid;
    video.site = site;
    video.number = number;
    video.videoTitle = "长片";
    video.numberTitle = "第1集";
    video.m3u8Url = "http://127.0.0.1:9/source/playlist.m3u8";
    SqliteHandle::cachedVideo(video);
    const std::string key = CommonFunction::m3u8MD5(vid, site, number);
    SqliteHandle::cachedTs(urls, key);
    for (int i = 0; i < 3; ++i) {
        SqliteHandle::updateTs(DownloadKey::stored(key), SegmentHash::ofAddress(urls[static_cast<size_t>(i)]), 1000);
    }
}

TEST_F(PlayerFaultsTest, ACopyStillDownloadingKeepsItsPlaceAgainstItsWholeLengthAndItsLastKnownLength) {
    writeGrowingCopy(kSite, "5001", "1");
    // Its download runs, so the copy waits at its end rather than ending there.
    ASSERT_TRUE(DownloadControl::sharedInstance()->claimActive(
        DownloadKey::of(EpisodeId{.site = kSite, .videoid = "5001", .number = "1"}), VideoDownloader::init()));
    auto screen = present(local("5001", kSite, 1, false, false));
    EXPECT_EQ(screen->lb_current->text(), "--:--:--");
    EXPECT_EQ(screen->sl_progress->value(), 0);
    advance(0.6);
    ASSERT_TRUE(waitFor([&] { return !screen->firstLoading() || screen->isError(); }, 10));
    ASSERT_FALSE(screen->isError());
    ASSERT_TRUE(waitFor([&] { return screen->syncLocalTimer() != nullptr; }, 5));
    EXPECT_DOUBLE_EQ(screen->movieLength(), 6);

    // A read that fails keeps the last length.
    screen->httpServer()->stop();
    advance(PlayerViewController::kSyncInterval);
    EXPECT_DOUBLE_EQ(screen->movieLength(), 6);
    EXPECT_TRUE(screen->syncLocalTimer()->isValid());

    // Stopped at 4 s of the 6 playable: 302 s of the episode are left, so the place is kept.
    screen->event_touch_vplay();
    screen->sl_progress->setValue(4.0f / 6);
    screen->event_touch_close();
    advance(1);
    const auto entries = PListHandle::getAllValues(PlayerHistory::kFile, -1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["isLocal"], true);
    EXPECT_NEAR(entries[0]["playtime"].get<double>(), 4, 0.01);
}

// A cached HLS copy of an episode, written by hand as its download leaves it: the first segments
// stored (2 s each, cut by ffmpeg from one test picture, so their times run on), the rest pending
// (10 s each). store() makes one more segment playable the way the downloader does.
class HlsCopy {
public:
    static constexpr int kReal = 5;      // segments with media, 2 s each
    static constexpr int kPending = 10;  // then pending ones of 10 s that never come

    HlsCopy(const std::string& site, const std::string& vid, int stored)
        : site_(site), vid_(vid), folder_(DownloadControl::videoDocFilePathforSite(site, vid, "1")),
          key_(CommonFunction::m3u8MD5(vid, site, "1")),
          downloadKey_(DownloadKey::of(EpisodeId{.site = site, .videoid = vid, .number = "1"})) {
        makeSegments();
        std::filesystem::create_directories(folder_);
        for (int i = 0; i < kReal + kPending; ++i) urls_.push_back("http://127.0.0.1:9/source/" + vid + "/seg" + std::to_string(i) + ".ts");
        VideoCached video;
        video.videoid = vid;
        video.site = site;
        video.number = "1";
        video.videoTitle = "长片";
        video.numberTitle = "第1集";
        video.m3u8Url = "http://127.0.0.1:9/source/" + vid + "/playlist.m3u8";
        SqliteHandle::cachedVideo(video);
        SqliteHandle::cachedTs(urls_, key_);
        for (int i = 0; i < stored; ++i) store(i);
        if (stored == 0) writePlaylist();
    }

    // Segment i is stored: its file, then the playlist with it live, then its row.
    void store(int i) {
        std::filesystem::copy_file(segmentFile(i), folder_ + "/" + MD5Hash(urls_[static_cast<size_t>(i)]) + ".ts",
                                   std::filesystem::copy_options::overwrite_existing);
        stored_ = std::max(stored_, i + 1);
        writePlaylist();
        SqliteHandle::updateTs(DownloadKey::stored(key_), SegmentHash::ofAddress(urls_[static_cast<size_t>(i)]), 1000);
    }
    // A downloader of the episode in the manager's map, active: its download is running.
    void startDownload() const {
        ASSERT_TRUE(DownloadControl::sharedInstance()->claimActive(downloadKey_, VideoDownloader::init()));
    }
    void stopDownload() const { DownloadControl::sharedInstance()->cancelDownload(downloadKey_); }
    double storedSeconds() const { return 2.0 * stored_; }

private:
    static std::string segmentFile(int i) { return testing_support::outputPath("player-hls-seg" + std::to_string(i) + ".ts"); }
    static void makeSegments() {
        if (std::filesystem::exists(segmentFile(kReal - 1))) return;
        const std::string out = testing_support::outputPath("player-hls-making");
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        const std::string command =
            "ffmpeg -y -hide_banner -loglevel error -f lavfi -i testsrc2=size=160x90:rate=10:duration=" +
            std::to_string(2 * kReal) +
            " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 20 -keyint_min 20 -sc_threshold 0 -f hls -hls_time 2"
            " -hls_list_size 0 -hls_segment_filename '" + out + "/seg%d.ts' '" + out + "/index.m3u8'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        for (int i = 0; i < kReal; ++i) std::filesystem::rename(out + "/seg" + std::to_string(i) + ".ts", segmentFile(i));
    }
    void writePlaylist() const {
        std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n\n";
        for (int i = 0; i < kReal + kPending; ++i) {
            const std::string md5 = MD5Hash(urls_[static_cast<size_t>(i)]);
            const std::string duration = i < kReal ? "2.000000" : "10.000000";
            if (i < stored_) {
                text += "#EXTINF:" + duration + ",\n" + DownloadFolder::localSegmentAddress(site_, vid_, "1", md5) + "\n";
            } else {
                text += "#CUSTOMER" + md5 + "#EXTINF:" + duration + ",\n#" + md5 + "\n";
            }
        }
        text += "#CUSTONER END LIST\n";
        base::Files::writeAtomically(folder_ + "/playlist.m3u8", text);
    }

    const std::string site_;
    const std::string vid_;
    const std::string folder_;
    const std::string key_;
    const DownloadKey downloadKey_;
    std::vector<std::string> urls_;
    int stored_ = 0;
};

// The local playlist of an unfinished copy has no end tag, so the media player would take it as
// live and wait at its last stored segment forever. Whose download is not running ends there as
// any episode ends: the history keeps the place, the player closes and its presenter hears it.
TEST_F(PlayerFaultsTest, AnUnfinishedHlsCopyWhoseDownloadIsNotRunningEndsAtItsLastStoredSegment) {
    HlsCopy copy(kSite, "5101", 3);
    auto screen = presentAndPlay(local("5101", kSite, 1, false, false));
    ASSERT_FALSE(screen->isError());
    ASSERT_TRUE(runLive([&] { return screen->isClosed(); }, 60)) << "the copy never ended";
    EXPECT_FALSE(screen->isError());
    EXPECT_FALSE(screen->isWaitingForData());
    advance(1);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"playCompleted:xingguang.example:1"});
    const auto entries = PListHandle::getAllValues(PlayerHistory::kFile, -1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["isLocal"], true);
    // Stopped at its 6 stored seconds of 110: the place is kept for the next play.
    EXPECT_GT(entries[0]["playtime"].get<double>(), 4);
    EXPECT_LE(entries[0]["playtime"].get<double>(), 6.5);
    // The copy on disk is as the download left it: the end is only in what the player was served.
    const auto text = base::Files::readText(DownloadControl::videoDocFilePathforSite(kSite, "5101", "1") + "/playlist.m3u8");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("#EXT-X-ENDLIST"), std::string::npos);
}

// While the download runs the copy plays on as segments arrive; once it stops, the copy ends at the
// last segment stored by then.
TEST_F(PlayerFaultsTest, AnUnfinishedHlsCopyPlaysOnWhileItsDownloadRunsAndEndsOnceItStops) {
    HlsCopy copy(kSite, "5102", 2);
    copy.startDownload();
    auto screen = presentAndPlay(local("5102", kSite, 1, false, false));
    ASSERT_FALSE(screen->isError());

    // Near the end of what is stored the copy waits for more instead of ending.
    // (The media player holds back the last second or so of a playlist still open for more.)
    ASSERT_TRUE(runLive([&] { return screen->isClosed() || screen->player()->currentTime() > 2.5; }, 60));
    ASSERT_FALSE(screen->isClosed());
    // A segment arrives: playing goes on into it.
    copy.store(2);
    ASSERT_TRUE(runLive([&] { return screen->isClosed() || screen->player()->currentTime() > 4.5; }, 60));
    ASSERT_FALSE(screen->isClosed()) << "ended while its download runs";
    copy.store(3);

    // The download stops: the copy ends at its last stored segment, 8 s in.
    copy.stopDownload();
    ASSERT_TRUE(runLive([&] { return screen->isClosed(); }, 60)) << "the copy never ended";
    advance(1);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"playCompleted:xingguang.example:1"});
    const auto entries = PListHandle::getAllValues(PlayerHistory::kFile, -1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_GT(entries[0]["playtime"].get<double>(), 6);
    EXPECT_LE(entries[0]["playtime"].get<double>(), 8.5);
}

}  // namespace
