// The main road through the whole app, as a user walks it, over the sample backend with the real
// downloader, page resolver (web engine), player (libmpv) and local file server:
//
//   1. launch; the home screen shows its content; a poster opens the detail screen;
//   2. an episode plays in the player (its clock moves); closing it marks the episode watched;
//   3. in download mode two episodes are queued, the badge rises, and the "本地" tab shows the
//      first finishing and the second starting;
//   4. with the backend stopped, the finished episode plays from the cache through
//      127.0.0.1:12345; watch history lists it and plays it again;
//   5. a search for a Chinese term opens a result; kept as a favourite, the favourites screen
//      lists it; the settings links reach every library screen.
//
// Every step saves a picture; every touch goes through the window. Real work (HTTP, the web
// engine, playback) runs in real time while the virtual clock keeps pace with it.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/AppDelegate.h"
#include "pipeline/DownloadControl.h"
#include "pipeline/SqliteHandle.h"
#include "platform/base/Bundle.h"
#include "platform/base/Settings.h"
#include "platform/base/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/media/QueuePlayer.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/web/WebView.h"
#include "player/PlayerViewController.h"
#include "screens/detail/DetailViewController.h"
#include "screens/downloads/LocalViewController.h"
#include "screens/library/AboutUsViewController.h"
#include "screens/library/MyFavViewController.h"
#include "screens/library/SettingViewController.h"
#include "screens/library/ViewHistoryViewController.h"
#include "screens/detail/DetailIntroViewController.h"
#include "screens/home/HomeViewController.h"
#include "screens/lists/CategoryViewController.h"
#include "screens/lists/ListViewController.h"
#include "screens/web/WebViewController.h"
#include "screens/search/SearchHistoryViewController.h"
#include "screens/search/SearchViewController.h"
#include "support/DownloadQueue.h"
#include "support/EnginePump.h"
#include "support/ScreenFixture.h"
#include "util/CommonFunction.h"

namespace {

constexpr const char* kSeries = "2001";
constexpr const char* kSeriesTitle = "江湖小馆";
// Played on the second source, whose episodes the page resolver reads out of the site's page;
// cached from the first, which gives each episode's playlist address.
constexpr const char* kPlaySiteTitle = "飞鱼影院";
constexpr const char* kCacheSite = "xingguang.example";
constexpr const char* kCacheSiteTitle = "星光视频";
// A search term and the title it finds.
constexpr const char* kSearchTerm = "星海";
// The result row and the favourites row show the title with the year.
constexpr const char* kFound = "星海拾光 (2011)";
constexpr size_t kDownloadsTab = 2;
constexpr size_t kSettingsTab = 3;
// Real seconds a step may take while every test program runs at once.
constexpr double kStep = 40;

// The VIDEOS status of an episode cached from the second source, -1 without a row.
int cachedStatus(int number) {
    auto row = SqliteHandle::selectCachedByM3u8Md5(CommonFunction::m3u8MD5(kSeries, kCacheSite, std::to_string(number)));
    return row ? static_cast<int>(row->status.value_or(-1)) : -1;
}

int64_t storedSegments(int number) {
    return SqliteHandle::tsCountByStatus("1", kSeries, kCacheSite, std::to_string(number));
}

}  // namespace

class MainRoadTest : public ScreenFixture {
protected:
    static void SetUpTestSuite() {
        testing_support::prepareWebEngine();
        ScreenFixture::SetUpTestSuite();
    }

    void SetUp() override {
        ScreenFixture::SetUp();
        base::Settings::set("media_audio_output", "null");
        media::AudioSession::sharedInstance().resetForTesting();
    }

    void TearDown() override {
        if (auto player = std::dynamic_pointer_cast<PlayerViewController>(topScreen()); player && !player->isClosed()) {
            player->event_touch_close();
        }
        advance(1);
        // Downloads report to the main loop: let queued preparations end before it goes.
        testing_support::DownloadQueue::drain(main.loop());
        base::Settings::set("media_audio_output", std::nullopt);
        ScreenFixture::TearDown();
    }

    // The screen on top once it has appeared: a screen still sliding in is on top already, but a
    // modal one refuses to be dismissed until its slide has ended.
    template <class T>
    std::shared_ptr<T> waitForTop(double seconds = kStep) {
        std::shared_ptr<T> found;
        runLive([&] { return (found = std::dynamic_pointer_cast<T>(topScreen())) != nullptr && found->isVisible(); },
                seconds);
        return found && found->isVisible() ? found : nullptr;
    }

    // Taps a view on the screen on top or its navigation bar, failing the step when the text is
    // not there.
    bool tapText(const std::string& text) {
        auto top = topScreen();
        std::shared_ptr<ui::ViewController> scope = top;
        if (top && top->navigationController()) scope = top->navigationController();
        auto* view = findText(text, scope);
        if (!view) {
            ADD_FAILURE() << "no \"" << text << "\" on the screen on top";
            return false;
        }
        tap(view);
        return true;
    }

    // Scrolls the page so the text on the screen on top stands clear of the bars, then taps it.
    // The text is looked up again after the scroll: lists hand their cells to other rows as they
    // scroll.
    void tapScrolledIntoView(const std::shared_ptr<ui::ScrollView>& page, const std::string& text) {
        auto screen = topScreen();
        ui::View* view = findText(text, screen);
        ASSERT_TRUE(view) << "no " << text;
        const ui::Rect frame = view->convertRect(view->bounds(), page.get());
        const double most = std::max(0.0, page->contentSize().height - page->bounds().height());
        page->setContentOffset({page->contentOffset().x, std::clamp(frame.y() - 200, 0.0, most)});
        idle();
        view = findText(text, screen);
        ASSERT_TRUE(view) << "no " << text << " after scrolling";
        tap(view);
    }
    void tapOnDetail(const std::shared_ptr<DetailViewController>& detail, const std::string& text) {
        tapScrolledIntoView(detail->pager, text);
    }

    // Switches the detail screen between its play (0) and download (1) modes by a tap on the switch.
    void chooseMode(DetailViewController& detail, int mode) {
        if (detail.seg_method->selectedSegmentIndex() == mode) return;
        const ui::Rect b = detail.seg_method->bounds();
        tapAt(detail.seg_method->convertPoint({b.width() * (mode + 0.5) / 2, b.height() / 2}, nullptr));
        runLive([] { return false; }, 0.4);
        ASSERT_EQ(detail.seg_method->selectedSegmentIndex(), mode);
    }

    // Taps a source's button on the detail screen and waits for its episodes.
    void chooseSite(const std::string& title) {
        ASSERT_TRUE(tapText(title));
        ASSERT_TRUE(runLive([&] { return detail_->currentSite() && detail_->currentSite()->title == title; }, 5))
            << "the source " << title << " was not chosen";
        runLive([] { return false; }, 0.4);
    }

    // Waits until the player's clock has moved past `seconds` of the stream.
    bool playsPast(const std::shared_ptr<PlayerViewController>& player, double seconds) {
        return runLive([&] {
            return player->isError() || (player->player() && player->player()->currentTime() > seconds);
        }, kStep) && !player->isError();
    }

    // Closes the player with its own button: an ad over the picture is closed with its "×" first,
    // and a tap on the picture shows the bars when they are hidden.
    void closePlayer(const std::shared_ptr<PlayerViewController>& player) {
        for (int attempt = 0; attempt < 6 && !player->isClosed(); ++attempt) {
            auto win = window();
            const ui::Rect close = player->btn_close->convertRect(player->btn_close->bounds(), nullptr);
            // An ad's "×" over the player first; the screens it covers are not searched.
            if (ui::View* adClose = findText("×")) {
                tap(adClose);
            } else if (win && win->bounds().contains(close.center()) && !player->view_nav->isHidden()) {
                tap(player->btn_close.get());
            } else {
                tapAt(win->bounds().center());
            }
            runLive([&] { return player->isClosed(); }, 1);
        }
        ASSERT_TRUE(player->isClosed());
        // The modal slides away.
        runLive([&] { return !std::dynamic_pointer_cast<PlayerViewController>(topScreen()); }, 5);
    }

    // Pops the screen on top of the selected tab with the navigation bar's back button.
    void goBack() {
        auto nav = tabShell() ? std::dynamic_pointer_cast<ui::NavigationController>(tabShell()->selectedViewController())
                              : nullptr;
        ASSERT_TRUE(nav);
        const size_t depth = nav->viewControllers().size();
        ASSERT_GT(depth, 1u);
        auto back = nav->navigationBar()->backButton();
        ASSERT_TRUE(back && !back->isHidden()) << "no back button";
        tap(back.get());
        runLive([&] { return nav->viewControllers().size() < depth; }, 5);
        ASSERT_LT(nav->viewControllers().size(), depth);
    }

    // The view nearest the top of the window: a table's cells are not kept in row order.
    static ui::View* highest(const std::vector<ui::View*>& views) {
        ui::View* best = nullptr;
        double bestY = 0;
        for (ui::View* v : views) {
            const double y = v->convertRect(v->bounds(), nullptr).y();
            if (!best || y < bestY) best = v, bestY = y;
        }
        return best;
    }

    // The label of an episode on the detail screen's grid.
    ui::Label* episodeLabel(const std::shared_ptr<DetailViewController>& detail, int number) {
        return dynamic_cast<ui::Label*>(findText(episodeTitle(number), detail));
    }
    static std::string episodeTitle(int number) { return "第" + std::to_string(number) + "集"; }

    void step1_launchAndOpenAPoster();
    void step2_playAnEpisode();
    void step3_cacheTwoEpisodes();
    void step4_playFromTheCacheOffline();
    void step5_searchKeepAndBrowseTheLibrary();

    std::shared_ptr<DetailViewController> detail_;
};

void MainRoadTest::step1_launchAndOpenAPoster() {
    showApp();
    ASSERT_TRUE(tabShell()) << "the app did not show its tab shell";
    auto home = waitForTop<HomeViewController>();
    ASSERT_TRUE(home) << "the first tab does not show the home screen";
    // The sections and their posters come from the backend.
    ASSERT_TRUE(runLive([&] { return findText("热门剧集", home) && findText(kSeriesTitle, home); }, kStep))
        << "the home screen did not show its sections";
    savePng("road_1_home");
    tapScrolledIntoView(home->tableview, kSeriesTitle);
    detail_ = waitForTop<DetailViewController>();
    ASSERT_TRUE(detail_) << "the poster did not open the detail screen";
    EXPECT_EQ(detail_->vid(), kSeries);
    ASSERT_TRUE(runLive([&] { return detail_->videoInfo() && episodeLabel(detail_, 1); }, kStep))
        << "the detail screen did not show the video";
    // The first source is picked 0.2 s after the reply, and the grid laid out for it 0.1 s later.
    runLive([] { return false; }, 0.5);
    EXPECT_TRUE(findText(kSeriesTitle, detail_));
    savePng("road_1_detail");
}

void MainRoadTest::step2_playAnEpisode() {
    chooseSite(kPlaySiteTitle);
    chooseMode(*detail_, 0);
    tapOnDetail(detail_, episodeTitle(1));
    auto player = waitForTop<PlayerViewController>();
    ASSERT_TRUE(player) << "the episode did not open the player";
    ASSERT_EQ(player->videoPlay()->number, 1u);
    // A series: the player offers its episode strip and plays on from one to the next.
    EXPECT_TRUE(player->canChooseOther());
    ASSERT_TRUE(playsPast(player, 1.0)) << "the player's clock did not move";
    const double at = player->player()->currentTime();
    ASSERT_TRUE(playsPast(player, at + 0.5)) << "playback stopped at " << at;
    savePng("road_2_player");
    closePlayer(player);
    ASSERT_EQ(topScreen(), detail_);
    // The grid reads history again when the screen comes back: the episode shows as watched.
    ui::Label* watched = episodeLabel(detail_, 1);
    ASSERT_TRUE(watched);
    EXPECT_EQ(watched->textColor(), ui::Color::rgb(204, 130, 78));
    EXPECT_EQ(episodeLabel(detail_, 2)->textColor(), ui::Color::rgb(68, 68, 68));
    savePng("road_2_detail_watched");
}

void MainRoadTest::step3_cacheTwoEpisodes() {
    // The first download is held on its last segment long enough to be seen finishing on the
    // downloads screen; the second on its first, to be seen starting.
    backend().fail("media/hls/seg2.ts", "slow", {{"seconds", "4"}, {"times", "1"}});
    chooseSite(kCacheSiteTitle);
    chooseMode(*detail_, 1);
    for (int number : {1, 2}) {
        SCOPED_TRACE(number);
        const std::string before = tabBadge(kDownloadsTab);
        tapOnDetail(detail_, episodeTitle(number));
        ASSERT_TRUE(runLive([&] { return cachedStatus(number) >= 0 && !detail_->hud_mask(); }, kStep))
            << "the episode was not queued";
        EXPECT_EQ(tabBadge(kDownloadsTab), std::to_string(std::atoi(before.c_str()) + 1));
    }
    savePng("road_3_detail_queued");

    ASSERT_TRUE(runLive([] { return storedSegments(1) >= 1; }, kStep)) << "the first download did not start";
    backend().fail("media/hls/seg0.ts", "slow", {{"seconds", "3"}, {"times", "1"}});
    tapTab(kDownloadsTab);
    auto local = waitForTop<LocalViewController>();
    ASSERT_TRUE(local) << "the 本地 tab did not show the downloads screen";
    EXPECT_EQ(tabBadge(kDownloadsTab), "");
    EXPECT_TRUE(findText("第1集", local));
    EXPECT_TRUE(findText("第2集", local));
    EXPECT_TRUE(findText("缓存中", local));
    EXPECT_TRUE(findText("正在等待", local));
    savePng("road_3_downloads_first_running");

    ASSERT_TRUE(runLive([] { return cachedStatus(1) == 1; }, kStep)) << "the first download did not finish";
    ASSERT_TRUE(runLive([&] { return !findText("第1集", local) && findText("缓存中", local); }, kStep))
        << "the second download did not start";
    EXPECT_TRUE(findText("第2集", local));
    savePng("road_3_downloads_second_running");
    ASSERT_TRUE(runLive([] { return cachedStatus(2) == 1; }, kStep)) << "the second download did not finish";
}

void MainRoadTest::step4_playFromTheCacheOffline() {
    stopBackend();
    auto local = std::dynamic_pointer_cast<LocalViewController>(topScreen());
    ASSERT_TRUE(local);
    const ui::Rect b = local->segCtl->bounds();
    tapAt(local->segCtl->convertPoint({b.width() * 0.75, b.height() / 2}, nullptr));
    ASSERT_TRUE(runLive([&] { return findText("第1集", local) != nullptr; }, 5)) << "the finished list lacks the episode";
    savePng("road_4_downloads_finished");
    tap(findText("第1集", local));
    auto player = waitForTop<PlayerViewController>();
    ASSERT_TRUE(player) << "the finished episode did not open the player";
    ASSERT_TRUE(playsPast(player, 1.0)) << "the cached copy did not play";
    EXPECT_EQ(player->currentPlayUrl().rfind("http://127.0.0.1:12345/", 0), 0u) << player->currentPlayUrl();
    savePng("road_4_player_offline");
    closePlayer(player);

    tapTab(kSettingsTab);
    ASSERT_TRUE(waitForTop<SettingViewController>());
    ASSERT_TRUE(tapText("观看记录"));
    auto history = waitForTop<ViewHistoryViewController>();
    ASSERT_TRUE(history) << "settings did not open the watch history";
    // Newest first: the cached play above the online one of step 2.
    const std::string entry = std::string(kSeriesTitle) + " 第1集";
    ASSERT_TRUE(runLive([&] { return findAllText(entry).size() == 2; }, 5)) << "history lacks the plays";
    EXPECT_TRUE(findText("刚刚[本地]观看完成", history));
    savePng("road_4_history");
    tap(highest(findAllText(entry)));
    auto again = waitForTop<PlayerViewController>();
    ASSERT_TRUE(again) << "the history entry did not reopen the player";
    ASSERT_TRUE(again->isLocal());
    ASSERT_TRUE(playsPast(again, 0.5)) << "the history entry did not play";
    EXPECT_EQ(again->currentPlayUrl().rfind("http://127.0.0.1:12345/", 0), 0u) << again->currentPlayUrl();
    closePlayer(again);
    goBack();
    restartBackend();
}

void MainRoadTest::step5_searchKeepAndBrowseTheLibrary() {
    // Back to the home screen, and into the search from its search strip.
    tapTab(0);
    ASSERT_EQ(topScreen(), detail_);
    goBack();
    auto home = waitForTop<HomeViewController>();
    ASSERT_TRUE(home);
    tap(home->view_search.get());
    auto search = waitForTop<SearchViewController>();
    ASSERT_TRUE(search) << "the search strip did not open the search screen";
    type(search->bar_searchBar.get(), kSearchTerm);
    pressReturn();
    const bool listed = runLive([&] { return findText(kFound, search) != nullptr; }, 10);
    savePng("road_5_search_results");
    ASSERT_TRUE(listed) << "no result for " << kSearchTerm << "; the bar holds " << search->bar_searchBar->text();
    tap(highest(findAllText(kFound)));
    auto found = waitForTop<DetailViewController>();
    ASSERT_TRUE(found) << "the result did not open its detail screen";
    ASSERT_TRUE(runLive([&] { return found->videoInfo() != nullptr; }, kStep)) << "the result's detail did not load";
    runLive([] { return false; }, 0.5);

    // Kept with the star in the navigation bar.
    ui::View* star = findId("btn_favorite");
    ASSERT_TRUE(star) << "the detail screen shows no favourite button";
    tap(star);
    runLive([] { return false; }, 0.5);
    savePng("road_5_detail_favourite");

    tapTab(kSettingsTab);
    ASSERT_TRUE(waitForTop<SettingViewController>());
    savePng("road_5_settings");
    ASSERT_TRUE(tapText("我的收藏"));
    auto favourites = waitForTop<MyFavViewController>();
    ASSERT_TRUE(favourites) << "settings did not open the favourites";
    EXPECT_TRUE(runLive([&] { return findText(kFound, favourites) != nullptr; }, 5))
        << "the favourites screen does not list the kept video";
    savePng("road_5_favourites");
    goBack();

    ASSERT_TRUE(tapText("搜索记录"));
    auto terms = waitForTop<SearchHistoryViewController>();
    ASSERT_TRUE(terms) << "settings did not open the search history";
    EXPECT_TRUE(runLive([&] { return findText(kSearchTerm, terms) != nullptr; }, 5)) << "the search term is not kept";
    savePng("road_5_search_history");
    goBack();

    ASSERT_TRUE(tapText("观看记录"));
    ASSERT_TRUE(waitForTop<ViewHistoryViewController>()) << "settings did not open the watch history";
    goBack();

    ASSERT_TRUE(tapText("关于" + std::string(base::Bundle::displayName())));
    ASSERT_TRUE(waitForTop<AboutUsViewController>()) << "settings did not open the about screen";
    savePng("road_5_about");
    goBack();
}

TEST_F(MainRoadTest, LaunchBrowsePlayCachePlayOfflineSearchAndKeep) {
    step1_launchAndOpenAPoster();
    if (HasFatalFailure()) return;
    step2_playAnEpisode();
    if (HasFatalFailure()) return;
    step3_cacheTwoEpisodes();
    if (HasFatalFailure()) return;
    step4_playFromTheCacheOffline();
    if (HasFatalFailure()) return;
    step5_searchKeepAndBrowseTheLibrary();
}

// The screens the main road does not pass, each opened the way a user reaches it: the web page of
// the home screen's recommendation button, the channels tab, a ranked list, and a detail screen's
// intro page.
TEST_F(MainRoadTest, TheOtherScreensOpenFromWhereAUserFindsThem) {
    showApp();
    auto home = waitForTop<HomeViewController>();
    ASSERT_TRUE(home);
    ASSERT_TRUE(runLive([&] { return !home->listData().empty(); }, kStep));

    tap(home->btn_webAd.get());
    auto web = waitForTop<WebViewController>();
    ASSERT_TRUE(web) << "the recommendation button did not open the web page";
    ASSERT_TRUE(web->webview()) << "the web page has no web view";
    ASSERT_TRUE(runLive(
        [&] {
            const auto state = web->webview()->loadState();
            return state == web::WebView::LoadState::Finished || state == web::WebView::LoadState::Failed;
        },
        kStep))
        << "the web page neither finished nor failed loading";
    ASSERT_EQ(web->webview()->loadState(), web::WebView::LoadState::Finished) << "the web page failed to load";
    // The engine draws the page itself: picture the window's host once the page's own background
    // shows in it, beside its picture.
    hostWindow();
    const auto bar = web->navigationController()->navigationBar()->frame();
    EXPECT_TRUE(runLive([&] { return hostPixel({bar.width() - 15, bar.maxY() + 250}) == ui::Color::rgb(244, 250, 255); },
                        kStep))
        << "the loaded web page never painted in the window";
    savePng("screens_web");
    ASSERT_TRUE(tapText("关闭"));
    ASSERT_TRUE(waitForTop<HomeViewController>()) << "the web page did not close";

    tapTab(1);
    auto channels = waitForTop<CategoryViewController>();
    ASSERT_TRUE(channels) << "the 排行 tab does not show the channels";
    ASSERT_TRUE(runLive([&] { return findText("电影", channels) != nullptr; }, kStep)) << "no channels";
    savePng("screens_channels");
    tap(highest(findAllText("电影")));
    auto list = waitForTop<ListViewController>();
    ASSERT_TRUE(list) << "the channel did not open its ranked list";
    ASSERT_TRUE(runLive([&] { return !list->dataArray().empty(); }, kStep)) << "the ranked list stayed empty";
    runLive([] { return false; }, 0.5);
    savePng("screens_ranked_list");

    tapAt(list->tb_list->convertPoint({list->tb_list->bounds().width() / 2, 40}, nullptr));
    auto detail = waitForTop<DetailViewController>();
    ASSERT_TRUE(detail) << "the list row did not open its detail screen";
    ASSERT_TRUE(runLive([&] { return detail->videoInfo() != nullptr; }, kStep));
    runLive([] { return false; }, 0.5);
    tap(findId("btn_intro", detail));
    auto intro = waitForTop<DetailIntroViewController>();
    ASSERT_TRUE(intro) << "the intro row did not open the intro page";
    EXPECT_TRUE(findText(detail->videoInfo()->title.value_or("?"), intro));
    savePng("screens_intro");
    goBack();
    EXPECT_EQ(topScreen(), detail);
}
