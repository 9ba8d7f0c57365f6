// The home screen over the sample backend: carousel, notice and poster rows, taps into the detail
// screen, the web-ad badge, refreshes that fail or read wrong, drags past either edge of the
// carousel and of a poster wall, and the screen going away while its requests run.

#include <gtest/gtest.h>

#include "ads/AdHandle.h"
#include "app/AppDelegate.h"
#include "platform/base/Clock.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/ScrollView.h"
#include "screens/BrowsingFixture.h"
#include "screens/home/HomeViewController.h"
#include "screens/home/IndexViewCell.h"
#include "screens/web/WebViewController.h"
#include "util/Reply.h"

using services::AdFormat;
using services::AdNetwork;
using services::AdNetworks;

class HomeScreenTest : public BrowsingFixture {
protected:
    // The app with the home screen, filled from both replies unless told not to wait.
    std::shared_ptr<HomeViewController> openHome(bool waitForReplies = true) {
        showApp();
        auto home = std::dynamic_pointer_cast<HomeViewController>(tab(0)->viewControllers().front());
        EXPECT_TRUE(home);
        if (home && waitForReplies) {
            EXPECT_TRUE(waitFor([&] { return home->focusData().size() == 4 && home->listData().size() == 4; }));
            idle();
        }
        return home;
    }
    static std::vector<std::shared_ptr<IndexViewCell>> rows(HomeViewController& home) {
        std::vector<std::shared_ptr<IndexViewCell>> out;
        for (const auto& cell : home.tableview->visibleCells()) {
            if (auto row = std::dynamic_pointer_cast<IndexViewCell>(cell)) out.push_back(row);
        }
        return out;
    }
    // Scrolls the table to its end, where the footer ad stands.
    void scrollToFooter(HomeViewController& home) {
        home.tableview->setContentOffset({0, home.tableview->contentSize().height - home.tableview->bounds().height()});
        idle();
    }
    // Pulls the table down past the refresh header and waits until both replies are handled:
    // the first one alone already ends the header's animation.
    void pullToRefresh(HomeViewController& home) {
        home.refreshHeader->beginRefreshing();
        idle();
        ASSERT_TRUE(waitFor([&] { return !home.isLoading(); })) << "the refresh's replies never came";
        EXPECT_FALSE(home.refreshHeader->isRefreshing());
    }
};

TEST_F(HomeScreenTest, ShowsFocusNoticeAndFourSectionsOfTwoPages) {
    auto home = openHome();
    ASSERT_TRUE(home);
    EXPECT_EQ(home->imgWall->allCount(), 4u);
    EXPECT_EQ(home->imgWall->page_control->numberOfPages(), 4);
    EXPECT_TRUE(findText("星海拾光：穿越星海的奇幻冒险"));
    // Only the page on show and its neighbour are built.
    EXPECT_EQ(home->imgWall->items().size(), 2u);

    EXPECT_TRUE(findText("欢迎使用！当前连接的是示例后台，所有影片与图片仅供演示。"));
    EXPECT_EQ(home->noticeConstraint->constant(), HomeViewController::kNoticeHeight);
    EXPECT_TRUE(findText("热播电影"));
    EXPECT_TRUE(findText("热门剧集"));
    auto shown = rows(*home);
    ASSERT_GE(shown.size(), 2u);
    for (const auto& row : shown) {
        EXPECT_EQ(row->gallery->allPages(), 2u);
        EXPECT_EQ(row->page_control->numberOfPages(), 2);
    }
    // The web-ad button with its badge: nothing was ever tapped.
    ASSERT_TRUE(home->btn_webAd);
    ASSERT_TRUE(home->btn_badge);
    EXPECT_TRUE(findText("荐"));
    EXPECT_TRUE(findText("新"));
    // Let the posters arrive before the picture is taken.
    waitFor([&] { return false; }, 0.5);
    savePng("home");
}

TEST_F(HomeScreenTest, PosterAndCarouselTapsOpenTheirVideos) {
    auto home = openHome();
    ASSERT_TRUE(home);
    auto first = rows(*home).at(0);
    // Second page of the first row: items 3..5; its first tile is item 3 ("1004").
    first->gallery->scrollview->setContentOffset({first->gallery->scrollview->bounds().width(), 0});
    idle();
    EXPECT_EQ(first->page_control->currentPage(), 1);
    auto page = first->gallery->items();
    std::shared_ptr<GalleryItem> second;
    for (const auto& item : page) {
        if (item->page == 1) second = item;
    }
    ASSERT_TRUE(second);
    tap(second->tiles().at(0).get());
    EXPECT_EQ(openedVid(0), "1004");
    tab(0)->popViewControllerAnimated(false);
    idle();

    tap(home->imgWall.get());
    EXPECT_EQ(openedVid(0), "1003");
}

TEST_F(HomeScreenTest, DraggingFarPastEitherEdgeKeepsEveryIndexInRange) {
    auto home = openHome();
    ASSERT_TRUE(home);
    auto& wall = *home->imgWall;
    const ui::Point c = centreOf(wall);
    // Far past the first page to the right, then far past the last to the left.
    swipe(c, {c.x + 600, c.y}, 0.2);
    advance(2);
    EXPECT_EQ(wall.currentIndex(), 0u);
    for (int i = 0; i < 6; ++i) {
        swipe({c.x + 150, c.y}, {c.x - 450, c.y}, 0.1);
        advance(1);
    }
    EXPECT_EQ(wall.currentIndex(), 3u);
    tap(&wall);
    EXPECT_EQ(openedVid(0), "2005");
    tab(0)->popViewControllerAnimated(false);
    idle();

    auto row = rows(*home).at(0);
    const ui::Point r = centreOf(*row->gallery);
    for (int i = 0; i < 4; ++i) {
        swipe({r.x + 150, r.y}, {r.x - 450, r.y}, 0.1);
        advance(1);
    }
    EXPECT_EQ(row->gallery->currentPageIndex(), 1u);
    EXPECT_LE(row->gallery->items().size(), 3u);
    swipe(r, {r.x + 800, r.y}, 0.1);
    advance(1);
    EXPECT_EQ(row->gallery->currentPageIndex(), 0u);
}

TEST(ImageWallPage, StaysWithinThePagesWhateverTheOffset) {
    struct Case {
        double x;
        uint64_t page;
    };
    const Case cases[] = {{-1000, 0}, {-160, 0}, {0, 0}, {159, 0}, {160, 1}, {479, 1}, {480, 2}, {960, 3}, {5000, 3}};
    for (const auto& c : cases) EXPECT_EQ(ImageWall::pageForOffset(c.x, 320, 4), c.page) << c.x;
    EXPECT_EQ(ImageWall::pageForOffset(500, 320, 0), 0u);
    EXPECT_EQ(ImageWall::pageForOffset(500, 0, 4), 0u);
}

TEST_F(HomeScreenTest, FailedSlowOrMalformedRefreshKeepsWhatIsShown) {
    auto home = openHome();
    ASSERT_TRUE(home);
    const auto focus = home->focusData();
    const auto lists = home->listData();

    backend().fail("index_focus.php", "drop");
    backend().fail("index_lists.php", "status", {{"status", "500"}});
    pullToRefresh(*home);
    EXPECT_EQ(home->focusData(), focus);
    EXPECT_EQ(home->listData(), lists);

    backend().reset();
    // Wrong shapes: the focus data is a map, the sections' elements are a number and a text
    // beside one good section whose posters hold a number.
    backend().setData("index_focus.php", {{"id", "1"}});
    backend().setData("index_lists.php", nlohmann::json::array({7, "x", {{"title", "只有一节"}, {"data", {1, {{"id", "9"}}}}}}));
    pullToRefresh(*home);
    ASSERT_EQ(home->listData().size(), 1u);
    EXPECT_EQ(home->focusData(), focus);
    idle();
    EXPECT_TRUE(findText("只有一节"));
    ASSERT_EQ(rows(*home).size(), 1u);
    EXPECT_EQ(rows(*home)[0]->gallery->allCount(), 1u);

    // The sections come at once and end the header; the slow focus reply keeps the carousel
    // until it comes.
    backend().fail("index_focus.php", "slow", {{"seconds", "5"}});
    backend().setData("index_focus.php", nlohmann::json::array());
    home->refreshHeader->beginRefreshing();
    idle();
    ASSERT_TRUE(waitFor([&] { return !home->refreshHeader->isRefreshing(); }));
    ASSERT_TRUE(home->isLoading()) << "the focus reply was not held back";
    EXPECT_EQ(home->focusData(), focus);
    ASSERT_TRUE(waitFor([&] { return !home->isLoading(); }, 30)) << "the slow focus reply never came";
    EXPECT_TRUE(home->focusData().empty());
    // An empty list is a reply like any other: the carousel empties and a tap reads nothing.
    EXPECT_EQ(home->imgWall->allCount(), 0u);
    tap(home->imgWall.get());
    EXPECT_EQ(openedVid(0), "");
}

TEST_F(HomeScreenTest, ARefreshWhoseRepliesComeDuringTheHeadersSlideLeavesTheHeaderClosed) {
    auto home = openHome();
    ASSERT_TRUE(home);
    auto& table = *home->tableview;
    for (int round = 0; round < 2; ++round) {
        // Both loopback replies come while the clock stands, before the slide that opens the
        // header has moved a frame.
        pullToRefresh(*home);
        advance(1);
        EXPECT_DOUBLE_EQ(table.contentOffset().y, table.minimumContentOffset().y) << "round " << round;
    }
    savePng("home_after_refresh");
}

TEST_F(HomeScreenTest, WebAdBadgeAndItsTimeKeptInFull) {
    auto& defaults = base::UserDefaults::standard();
    struct Case {
        std::optional<double> age;
        bool badge;
    };
    const double now = 1.8e9 + 0.75;
    base::Clock::setFixedNow(now);
    for (const Case& c : {Case{std::nullopt, true}, Case{43199, false}, Case{43200, true}}) {
        if (c.age) defaults.setObject(HomeViewController::kWebAdClickTimeKey, now - *c.age);
        else defaults.removeObjectForKey(HomeViewController::kWebAdClickTimeKey);
        auto home = openHome(false);
        ASSERT_TRUE(home);
        EXPECT_EQ(home->btn_badge != nullptr, c.badge) << c.age.value_or(-1);
    }
    defaults.removeObjectForKey(HomeViewController::kWebAdClickTimeKey);
    auto home = openHome(false);
    ASSERT_TRUE(home->btn_badge);
    tap(home->btn_webAd.get());
    EXPECT_FALSE(home->btn_badge->superview());
    // A double keeps the fraction of today's time; a float would be off by up to a minute.
    EXPECT_EQ(defaults.doubleForKey(HomeViewController::kWebAdClickTimeKey), now);
    base::Clock::setFixedNow(std::nullopt);
    // The entry's page opens in the in-app web page.
    idle();
    std::shared_ptr<ui::ViewController> shown = ui::SharedApplication::shared().rootViewController()->presentedViewController();
    if (!shown) shown = home->navigationController()->presentedViewController();
    if (!shown) shown = home->presentedViewController();
    auto presented = std::dynamic_pointer_cast<ui::NavigationController>(shown);
    ASSERT_TRUE(presented);
    auto web = std::dynamic_pointer_cast<WebViewController>(presented->topViewController());
    ASSERT_TRUE(web);
    EXPECT_EQ(web->urlStr(), backend().frontBase() + "media/web/promo.html");
}

TEST_F(HomeScreenTest, WithoutAWebAdEntryThereIsNoLeftButton) {
    backend().setData("init.php", {{"notice", nullptr}, {"pagead", {{"detail", {{"title", "x"}}}}}});
    auto home = openHome(false);
    ASSERT_TRUE(home);
    EXPECT_FALSE(home->btn_webAd);
    EXPECT_FALSE(home->navigationItem()->leftBarButtonItem());
    EXPECT_EQ(home->noticeConstraint->constant(), 0);
}

TEST_F(HomeScreenTest, AClosedNoticeStaysClosedUntilAnotherOneComes) {
    auto home = openHome(false);
    ASSERT_TRUE(home);
    tap(findId("home_close_notice"));
    EXPECT_EQ(home->noticeConstraint->constant(), 0);
    EXPECT_EQ(base::UserDefaults::standard().objectForKey(HomeViewController::kNoticeReadKey)["noticeid"], 1);
    home = openHome(false);
    EXPECT_EQ(home->noticeConstraint->constant(), 0);
}

TEST_F(HomeScreenTest, GoingAwayWhileRequestsRunCallsNothingBack) {
    // Every answer is held until the test lets it go.
    backend().fail("*", "slow", {{"seconds", "300"}});
    auto home = std::make_shared<HomeViewController>();
    show(home);
    EXPECT_TRUE(home->imgWall);
    // Both requests are on their way.
    ASSERT_TRUE(waitFor([&] {
        return backend().requestsTo("index_focus.php").size() == 1 && backend().requestsTo("index_lists.php").size() == 1;
    }));
    std::weak_ptr<HomeViewController> weak = home;
    home.reset();
    // Another screen takes the window: the home screen goes with its requests.
    show(std::make_shared<BaseViewController>());
    EXPECT_TRUE(weak.expired());
    // The replies come now. A screen its requests kept would handle them, and its slots would ask
    // for their ad lists: only once nothing of it is on its way is there nothing left to come.
    backend().fail("*", "ok");
    ASSERT_TRUE(waitFor([&] {
        auto left = weak.lock();
        return !left || (!left->isLoading() && !left->ad->isWaitingForReply() && !left->ad2->isWaitingForReply());
    }));
    advance(10);
    EXPECT_TRUE(backend().requestsTo("adv_config_v3.php").empty());
    EXPECT_TRUE(AdNetworks::shared().ads().empty());
}

// The carousel's native items go in at their source's position (2 in the sample list), carry the
// ad sign, count an impression when their page is built, and a tap reports the click instead of
// opening a video.
TEST_F(HomeScreenTest, NativeItemsJoinTheCarouselAtTheirPosition) {
    auto home = openHome();
    ASSERT_TRUE(home);
    const nlohmann::json item = {{"title", "示例原生广告"}, {"desc", "d"}, {"icon", ""}, {"img", ""}};
    ASSERT_TRUE(fillNext(AdNetwork::GDT, AdFormat::Native, "gdt-native-focus", nlohmann::json::array({item, 7, item})));
    idle();
    // The element that is not a map is left out.
    ASSERT_EQ(home->focusData().size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(home->focusIsAd(i), i == 2 || i == 3) << i;
    EXPECT_EQ(home->imgWall->allCount(), 6u);
    EXPECT_EQ(home->imgWall->currentIndex(), 0u);

    const size_t attachedBefore = AdNetworks::shared().callsNamed("attach").size();
    home->imgWall->showWall(2);
    idle();
    EXPECT_GT(AdNetworks::shared().callsNamed("attach").size(), attachedBefore);
    EXPECT_TRUE(findText("示例原生广告"));
    const size_t sentBefore = backend().requestsTo("ad_clicked_dovenkar.php").size();
    tap(home->imgWall.get());
    EXPECT_EQ(openedVid(0), "");
    EXPECT_EQ(AdNetworks::shared().callsNamed("click").size(), 1u);
    EXPECT_TRUE(waitFor([&] { return backend().requestsTo("ad_clicked_dovenkar.php").size() == sentBefore + 1; }));

    // The page after the two ads is the third focus item.
    home->imgWall->showWall(4);
    idle();
    tap(home->imgWall.get());
    EXPECT_NE(openedVid(0), "");
}

TEST_F(HomeScreenTest, NativeItemsPastTheEndAreAppended) {
    auto home = openHome();
    ASSERT_TRUE(home);
    backend().setSlotData("native_index_focus", 0,
                          nlohmann::json::array({{{"id", 33}, {"appkey", "a"}, {"placeid", "focus-at-9"}, {"count", 1},
                                                  {"position", 9}, {"native", true}, {"close_size", 0},
                                                  {"click_close", false}}}));
    pullToRefresh(*home);
    ASSERT_TRUE(fillNext(AdNetwork::GDT, AdFormat::Native, "focus-at-9"));
    ASSERT_EQ(home->focusData().size(), 5u);
    EXPECT_TRUE(home->focusIsAd(4));
    // A refresh brings the focus items alone until the slot fills again.
    pullToRefresh(*home);
    EXPECT_EQ(home->focusData().size(), 4u);
}

// The footer ad: built by the first GDT item, closed by its button, and gone after a click,
// which reports it; a later item builds a new one.
TEST_F(HomeScreenTest, TheFooterAdShowsClosesAndReportsItsClick) {
    auto home = openHome();
    ASSERT_TRUE(home);
    auto& networks = AdNetworks::shared();
    ASSERT_TRUE(fillNext(AdNetwork::GDT, AdFormat::Native, "gdt-native-below",
                         nlohmann::json::array({{{"title", "底部广告"}, {"desc", ""}, {"icon", ""}, {"img", ""}}})));
    ASSERT_TRUE(home->tb_footer_ad);
    EXPECT_EQ(home->tableview->tableFooterView(), home->tb_footer_ad);
    EXPECT_TRUE(findText("广告"));
    EXPECT_EQ(networks.callsNamed("attach").size(), 1u);
    home->tableview->setContentOffset({0, home->tableview->contentSize().height - home->tableview->bounds().height()});
    idle();
    savePng("home_footer_ad");

    tap(findId("home_below_ad_close"));
    EXPECT_FALSE(home->tb_footer_ad);
    EXPECT_TRUE(networks.callsNamed("click").empty());

    // The next sections reply asks again; this time the footer is tapped.
    pullToRefresh(*home);
    ASSERT_TRUE(fillNext(AdNetwork::GDT, AdFormat::Native, "gdt-native-below"));
    ASSERT_TRUE(home->tb_footer_ad);
    const size_t sentBefore = backend().requestsTo("ad_clicked_dovenkar.php").size();
    home->clickNativeAdView();
    idle();
    EXPECT_FALSE(home->tb_footer_ad);
    EXPECT_TRUE(home->belowAdData.is_null());
    EXPECT_EQ(networks.callsNamed("click").size(), 1u);
    EXPECT_TRUE(waitFor([&] { return backend().requestsTo("ad_clicked_dovenkar.php").size() == sentBefore + 1; }));
}

// A footer tap clicks the item the footer shows: a Baidu item that reused a GDT footer is the one
// clicked, and a footer the Baidu network draws takes no tap of the screen's (its own view reports
// its clicks), so a GDT item shown before is never clicked again.
TEST_F(HomeScreenTest, AFooterTapClicksTheItemItShows) {
    auto home = openHome();
    ASSERT_TRUE(home);
    auto& networks = AdNetworks::shared();
    ASSERT_TRUE(fillNext(AdNetwork::GDT, AdFormat::Native, "gdt-native-below"));
    ASSERT_TRUE(home->tb_footer_ad);
    auto clicks = [&](AdNetwork network) {
        size_t n = 0;
        for (const auto& call : networks.callsNamed("click")) n += call.network == network;
        return n;
    };
    auto reportedIds = [&] {
        std::vector<std::string> ids;
        const auto sent = backend().requestsTo("ad_clicked_dovenkar.php");
        for (const Reply& r : Reply(sent).items()) ids.push_back(r["form"]["i"].text());
        return ids;
    };
    backend().setSlotData("native_index_below", 0,
                          nlohmann::json::array({{{"id", 55}, {"appkey", "baidu-key"}, {"placeid", "baidu-below"},
                                                  {"count", 1}, {"position", 0}, {"native", true}, {"close_size", 0},
                                                  {"click_close", false}}}));

    // A Baidu item while the GDT footer stands: the footer is reused and shows the Baidu item.
    pullToRefresh(*home);
    ASSERT_TRUE(fillNext(AdNetwork::Baidu, AdFormat::Native));
    ASSERT_TRUE(home->tb_footer_ad);
    scrollToFooter(*home);
    tap(home->tb_footer_ad.get());
    EXPECT_FALSE(home->tb_footer_ad);
    EXPECT_EQ(clicks(AdNetwork::GDT), 0u);
    EXPECT_EQ(clicks(AdNetwork::Baidu), 1u);
    ASSERT_TRUE(waitFor([&] { return reportedIds().size() == 1; }));
    EXPECT_EQ(reportedIds(), std::vector<std::string>{"55"});

    // The next Baidu item builds a Baidu footer: a tap on it is the network's, not the screen's.
    pullToRefresh(*home);
    ASSERT_TRUE(fillNext(AdNetwork::Baidu, AdFormat::Native));
    ASSERT_TRUE(home->baiduNativeAdView);
    scrollToFooter(*home);
    tap(home->tb_footer_ad.get());
    EXPECT_TRUE(home->tb_footer_ad);
    EXPECT_EQ(clicks(AdNetwork::GDT), 0u);
    networks.click(networks.last(AdNetwork::Baidu, AdFormat::Native));
    idle();
    EXPECT_FALSE(home->tb_footer_ad);
    ASSERT_TRUE(waitFor([&] { return reportedIds().size() == 2; }));
    EXPECT_EQ(reportedIds(), (std::vector<std::string>{"55", "55"}));
    EXPECT_EQ(clicks(AdNetwork::GDT), 0u);
}

TEST_F(HomeScreenTest, AFailedFooterSourceGivesWayToBaidu) {
    auto home = openHome();
    ASSERT_TRUE(home);
    auto& networks = AdNetworks::shared();
    auto below = waitingAd(AdNetwork::GDT, AdFormat::Native, "gdt-native-below");
    ASSERT_TRUE(below);
    // The footer's GDT source fails; the slot is left with automatic advance off, so nothing follows.
    networks.fail(below);
    idle();
    EXPECT_FALSE(home->tb_footer_ad);
    EXPECT_TRUE(networks.waiting(AdNetwork::Baidu, AdFormat::Native).empty());
    // A Baidu item delivered to the footer's slot builds the taller footer.
    home->ad2->loadAd();
    ASSERT_TRUE(fillNext(AdNetwork::Baidu, AdFormat::Native));
    ASSERT_TRUE(home->tb_footer_ad);
    EXPECT_TRUE(home->baiduNativeAdView);
    EXPECT_NEAR(home->tb_footer_ad->frame().height(), 0.67 * home->view()->bounds().width(), 0.5);
}
