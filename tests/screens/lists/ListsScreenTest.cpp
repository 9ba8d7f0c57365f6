// Channels and the ranked list over the sample backend: channels open their lists, a list pages
// 20 then the rest of the catalogue and stops, an order change or pull-down while a page loads never duplicates or
// loses rows, a failed page is asked again, malformed replies keep the rows, and a list popped
// while its request runs calls nothing back.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "ads/AdHandle.h"
#include "platform/ui/Device.h"
#include "platform/ui/SegmentedControl.h"
#include "screens/BrowsingFixture.h"
#include "screens/lists/CategoryViewController.h"
#include "screens/lists/ListViewController.h"
#include "util/Reply.h"

class ListsScreenTest : public BrowsingFixture {
protected:
    // The "全部" channel lists every video of the sample catalogue: one file each.
    static size_t allVideos() {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(APP_SAMPLE_CATALOGUE_DIR "/videos")) {
            if (entry.path().extension() == ".json") ++count;
        }
        return count;
    }
    std::shared_ptr<CategoryViewController> openChannels() {
        showApp();
        std::dynamic_pointer_cast<ui::TabBarController>(ui::SharedApplication::shared().rootViewController())
            ->setSelectedIndex(1);
        idle();
        auto nav = tab(1);
        auto channels = nav ? std::dynamic_pointer_cast<CategoryViewController>(nav->viewControllers().front()) : nullptr;
        EXPECT_TRUE(channels);
        if (!channels) return nullptr;
        // The tab's screen loads when the tab is first shown.
        channels->loadViewIfNeeded();
        EXPECT_TRUE(waitFor([&] { return channels->dataArray().size() == 4; }));
        return channels;
    }
    // Opens the "全部" channel's list from the channels tab and waits for its first page.
    std::shared_ptr<ListViewController> openAllList() {
        auto channels = openChannels();
        if (!channels) return nullptr;
        channels->tableViewDidSelectRowAtIndexPath(*channels->tb_data, {0, 3});
        // The push slides in.
        advance(1);
        auto list = std::dynamic_pointer_cast<ListViewController>(tab(1)->topViewController());
        EXPECT_TRUE(list);
        if (list) {
            EXPECT_TRUE(waitFor([&] { return list->dataArray().size() == 20; }));
        }
        idle();
        return list;
    }
    // Drags the list's bottom edge `past` points beyond the end of its content.
    void dragPastEnd(ListViewController& list, double past = 11) {
        auto& table = *list.tb_list;
        table.layoutIfNeeded();
        const double y = table.contentSize().height - table.bounds().height() + table.contentInset().bottom + past;
        // From the top, so the drag is a change even when the offset was there before.
        table.setContentOffset({0, 0});
        table.setContentOffset({0, y});
        idle();
    }
    static std::vector<std::string> ids(const ListViewController& list) {
        std::vector<std::string> out;
        for (const Reply& item : Reply(list.dataArray()).items()) out.push_back(item["id"].text());
        return out;
    }
    std::vector<std::string> sentOffsets() {
        std::vector<std::string> out;
        const auto sent = backend().requestsTo("list.php");
        for (const Reply& r : Reply(sent).items()) out.push_back(r["query"]["offset"].text());
        return out;
    }
};

TEST_F(ListsScreenTest, ChannelsShowAndOpenTheirLists) {
    auto channels = openChannels();
    ASSERT_TRUE(channels);
    idle();
    EXPECT_TRUE(findText("电影"));
    EXPECT_TRUE(findText("全部"));
    waitFor([&] { return false; }, 0.3);
    savePng("channels");

    tap(findText("电影"));
    auto list = std::dynamic_pointer_cast<ListViewController>(tab(1)->topViewController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), "电影");
    ASSERT_TRUE(waitFor([&] { return list->dataArray().size() == 8; }));
    const auto sent = backend().requestsTo("list.php");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["query"]["channel"], "movie");
    EXPECT_EQ(sent[0]["query"]["order"], "orders");
    EXPECT_EQ(sent[0]["query"]["offset"], "0");
    EXPECT_EQ(sent[0]["query"]["limit"], "20");
    // Fewer than 20: no paging.
    EXPECT_FALSE(list->tabLoadMore().allowLoad());
}

TEST_F(ListsScreenTest, PagesTwentyThenTheRestAndStops) {
    const size_t total = allVideos();
    // A second page that is short, so paging stops after it.
    ASSERT_GT(total, 20u);
    ASSERT_LT(total, 40u);
    auto list = openAllList();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->tabLoadMore().allowLoad());
    waitFor([&] { return false; }, 0.3);
    idle();
    savePng("ranked_list");

    // Less than 10 points past the end does not load.
    dragPastEnd(*list, 9.5);
    EXPECT_FALSE(list->tabLoadMore().loading());
    EXPECT_EQ(sentOffsets(), (std::vector<std::string>{"0"}));
    dragPastEnd(*list, 10.5);
    ASSERT_TRUE(waitFor([&] { return list->dataArray().size() == total; }));
    idle();
    EXPECT_FALSE(list->tabLoadMore().loading());
    EXPECT_FALSE(list->tabLoadMore().allowLoad());
    EXPECT_EQ(sentOffsets(), (std::vector<std::string>{"0", "20"}));
    const auto all = ids(*list);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), total);

    dragPastEnd(*list, 30);
    EXPECT_FALSE(list->tabLoadMore().loading());
    EXPECT_EQ(sentOffsets().size(), 2u);
}

TEST_F(ListsScreenTest, AnOrderChangeWhoseReplyComesDuringTheHeadersSlideLeavesTheHeaderClosed) {
    auto list = openAllList();
    ASSERT_TRUE(list);
    auto& table = *list->tb_list;
    for (int segment : {1, 2, 0}) {
        SCOPED_TRACE(segment);
        list->segment->setSelectedSegmentIndex(segment);
        list->changeOrder(segment);
        idle();
        // The loopback reply comes while the clock stands: before the slide's first frame.
        ASSERT_TRUE(waitFor([&] { return !list->refreshHeader->isRefreshing(); }));
        advance(1);
        EXPECT_DOUBLE_EQ(table.contentOffset().y, table.minimumContentOffset().y);
    }
    savePng("list_after_order_change");
}

TEST_F(ListsScreenTest, OrderChangeOrPullDownWhileAPageLoadsDropsThatPage) {
    auto list = openAllList();
    ASSERT_TRUE(list);
    // Page 2 is held until the test lets it go.
    backend().fail("list.php", "slow", {{"seconds", "300"}, {"times", "1"}});
    const size_t asked = backend().requestsTo("list.php").size();
    dragPastEnd(*list);
    ASSERT_TRUE(list->tabLoadMore().loading());
    ASSERT_TRUE(waitFor([&] { return backend().requestsTo("list.php").size() > asked; }));
    // "按评分" while page 2 is on its way.
    list->segment->setSelectedSegmentIndex(2);
    list->changeOrder(2);
    idle();
    EXPECT_FALSE(list->tabLoadMore().loading());
    ASSERT_TRUE(waitFor([&] { return list->order() == "rating" && !list->refreshHeader->isRefreshing(); }));
    // Page 2 of the old order comes now, after the new first page: were it still the list's, it
    // would be handled before the list has nothing running.
    backend().fail("list.php", "ok");
    ASSERT_TRUE(waitFor([&] { return !list->isRequestRunning(); }));
    ASSERT_EQ(list->dataArray().size(), 20u);
    const auto byRating = ids(*list);
    EXPECT_EQ(std::set<std::string>(byRating.begin(), byRating.end()).size(), 20u);
    EXPECT_EQ(list->currentOffset(), 0);
    EXPECT_TRUE(list->tabLoadMore().allowLoad());

    // Paging goes on from the new order.
    dragPastEnd(*list);
    ASSERT_TRUE(waitFor([&] { return list->dataArray().size() == allVideos(); }));
    const auto all = ids(*list);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), allVideos());
    const auto sent = backend().requestsTo("list.php");
    EXPECT_EQ(sent.back()["query"]["order"], "rating");
    EXPECT_EQ(sent.back()["query"]["offset"], "20");
}

TEST_F(ListsScreenTest, AFailedOrUnreadablePageIsAskedAgain) {
    auto list = openAllList();
    ASSERT_TRUE(list);
    struct Case {
        const char* mode;
    };
    for (const Case& c : {Case{"drop"}, Case{"undecryptable"}}) {
        backend().fail("list.php", c.mode, {{"times", "1"}});
        dragPastEnd(*list);
        ASSERT_TRUE(waitFor([&] { return !list->tabLoadMore().loading(); })) << c.mode;
        EXPECT_EQ(list->dataArray().size(), 20u) << c.mode;
        EXPECT_EQ(list->currentOffset(), 0) << c.mode;
    }
    // A page whose data is a map reads as a failure too.
    backend().setData("list.php", {{"id", "1"}});
    dragPastEnd(*list);
    ASSERT_TRUE(waitFor([&] { return !list->tabLoadMore().loading(); }));
    EXPECT_EQ(list->dataArray().size(), 20u);
    backend().reset();

    dragPastEnd(*list);
    ASSERT_TRUE(waitFor([&] { return list->dataArray().size() == allVideos(); }));
    EXPECT_EQ(sentOffsets(), (std::vector<std::string>{"20"}));
}

TEST_F(ListsScreenTest, AGarbledChannelsReplyKeepsTheRows) {
    auto channels = openChannels();
    ASSERT_TRUE(channels);
    backend().setData("channel.php", {{"title", "不是列表"}});
    channels->refreshHeader->beginRefreshing();
    idle();
    ASSERT_TRUE(waitFor([&] { return !channels->refreshHeader->isRefreshing(); }));
    EXPECT_EQ(channels->dataArray().size(), 4u);

    // Elements of the wrong shape are skipped.
    backend().setData("channel.php", nlohmann::json::array({1, "x", {{"title", "新频道"}, {"apiurl", 5}}}));
    channels->refreshHeader->beginRefreshing();
    idle();
    ASSERT_TRUE(waitFor([&] { return !channels->refreshHeader->isRefreshing(); }));
    ASSERT_EQ(channels->dataArray().size(), 1u);
    idle();
    EXPECT_TRUE(findText("新频道"));
}

TEST_F(ListsScreenTest, AListPoppedWhileItsRequestRunsCallsNothingBack) {
    auto channels = openChannels();
    ASSERT_TRUE(channels);
    // The list's first page is held until the test lets it go.
    backend().fail("list.php", "slow", {{"seconds", "300"}});
    const size_t asked = backend().requestsTo("list.php").size();
    tap(findText("电视剧"));
    std::weak_ptr<ListViewController> weak = std::dynamic_pointer_cast<ListViewController>(tab(1)->topViewController());
    ASSERT_FALSE(weak.expired());
    ASSERT_TRUE(waitFor([&] { return backend().requestsTo("list.php").size() > asked; }));
    tab(1)->popViewControllerAnimated(false);
    idle();
    EXPECT_TRUE(weak.expired());
    // The reply comes now: a list its request kept would handle it before it has nothing running.
    backend().fail("list.php", "ok");
    ASSERT_TRUE(waitFor([&] {
        auto list = weak.lock();
        return !list || !list->isRequestRunning();
    }));
    EXPECT_EQ(tab(1)->topViewController(), channels);
}

// The native slot's GDT items go in as one run at the source's position (3 in the sample list) or
// on top when that is at or past the end; a tapped ad row reports the click and leaves alone.
TEST_F(ListsScreenTest, NativeAdRowsAmongTheChannels) {
    auto channels = openChannels();
    ASSERT_TRUE(channels);
    const nlohmann::json items = nlohmann::json::array(
        {{{"title", "原生广告甲"}, {"desc", "甲"}, {"icon", ""}, {"img", ""}}, "x",
         {{"title", "原生广告乙"}, {"desc", "乙"}, {"icon", ""}, {"img", ""}}});
    ASSERT_TRUE(fillNext(services::AdNetwork::GDT, services::AdFormat::Native, "gdt-native-channels", items));
    idle();
    ASSERT_EQ(channels->dataArray().size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(channels->rowIsAd(i), i == 3 || i == 4) << i;
    EXPECT_EQ(channels->dataArray()[5]["title"], "全部");
    EXPECT_TRUE(findText("原生广告甲"));
    // Both signs on an ad row only.
    const auto shown = channels->tb_data->visibleCells();
    ASSERT_GE(shown.size(), 5u);
    EXPECT_GE(services::AdNetworks::shared().callsNamed("attach").size(), 2u);
    savePng("channels_native_ads");

    const size_t sentBefore = backend().requestsTo("ad_clicked_dovenkar.php").size();
    channels->tableViewDidSelectRowAtIndexPath(*channels->tb_data, {0, 3});
    idle();
    ASSERT_EQ(channels->dataArray().size(), 5u);
    EXPECT_EQ(channels->dataArray()[3]["title"], "原生广告乙");
    EXPECT_TRUE(channels->rowIsAd(3));
    EXPECT_EQ(services::AdNetworks::shared().callsNamed("click").size(), 1u);
    EXPECT_TRUE(waitFor([&] { return backend().requestsTo("ad_clicked_dovenkar.php").size() == sentBefore + 1; }));
    // No list was opened.
    EXPECT_EQ(tab(1)->topViewController(), channels);

    // A pull-down brings the channels alone; a source at or past the end puts its ads on top.
    struct Case {
        int64_t position;
        size_t top;
    };
    for (const Case& c : {Case{4, 0}, Case{-1, 0}, Case{1, 1}}) {
        backend().setSlotData("native_typelist", 0,
                              nlohmann::json::array({{{"id", 32}, {"appkey", "a"}, {"placeid", "typelist"},
                                                      {"count", 1}, {"position", c.position}, {"native", true},
                                                      {"close_size", 0}, {"click_close", false}}}));
        channels->refreshHeader->beginRefreshing();
        idle();
        ASSERT_TRUE(waitFor([&] { return !channels->refreshHeader->isRefreshing(); }));
        ASSERT_TRUE(fillNext(services::AdNetwork::GDT, services::AdFormat::Native, "typelist")) << c.position;
        ASSERT_EQ(channels->dataArray().size(), 5u) << c.position;
        EXPECT_TRUE(channels->rowIsAd(c.top)) << c.position;
    }
}

namespace {
// The banner is 50 points high on a phone and 90 on a tablet.
struct BannerCase {
    ui::UserInterfaceIdiom idiom;
    double height;
};
const std::vector<BannerCase> kBannerCases{{ui::UserInterfaceIdiom::Phone, 50}, {ui::UserInterfaceIdiom::Pad, 90}};
}  // namespace

// The banner slot: a banner shifts the table down by its height; a failed source takes it away.
TEST_F(ListsScreenTest, TheBannerPushesTheTableDown) {
    DeviceReset deviceReset;
    for (const auto& c : kBannerCases) {
        SCOPED_TRACE(c.height);
        ui::Device::current().setUserInterfaceIdiom(c.idiom);
        services::AdNetworks::shared().reset();
        auto channels = openChannels();
        ASSERT_TRUE(channels);
        EXPECT_EQ(channels->constraintTop->constant(), 0);
        ASSERT_TRUE(fillNext(services::AdNetwork::GDT, services::AdFormat::Banner, "gdt-banner"));
        ASSERT_TRUE(channels->adView());
        EXPECT_EQ(channels->constraintTop->constant(), c.height);
        channels->view()->layoutIfNeeded();
        EXPECT_EQ(channels->adView()->frame().y(), channels->topLayoutGuideLength());
        EXPECT_EQ(channels->adView()->frame().height(), c.height);
        EXPECT_EQ(channels->tb_data->frame().y(), channels->topLayoutGuideLength() + c.height);

        // The banner's close button counts as a click: the slot takes its view away and the table
        // goes back up.
        tap(findId("ad_close_banner"));
        idle();
        EXPECT_EQ(channels->constraintTop->constant(), 0);
        EXPECT_FALSE(channels->adView());
    }
}

// The ranked list's banner moves its table down; popped with the banner showing, the list goes.
TEST_F(ListsScreenTest, TheListsBannerAndThePop) {
    DeviceReset deviceReset;
    for (const auto& c : kBannerCases) {
        SCOPED_TRACE(c.height);
        ui::Device::current().setUserInterfaceIdiom(c.idiom);
        services::AdNetworks::shared().reset();
        backend().setSlotData("banner", ListViewController::kBannerPosition,
                              nlohmann::json::array({{{"id", 21}, {"appkey", "a"}, {"placeid", "list-banner"},
                                                      {"count", 0}, {"position", 0}, {"native", false},
                                                      {"close_size", 0}, {"click_close", false}}}));
        auto list = openAllList();
        ASSERT_TRUE(list);
        ASSERT_TRUE(fillNext(services::AdNetwork::GDT, services::AdFormat::Banner, "list-banner"));
        ASSERT_TRUE(list->adView());
        EXPECT_EQ(list->tbConstraintTop->constant(), c.height);
        list->view()->layoutIfNeeded();
        EXPECT_EQ(list->adView()->frame().height(), c.height);
        EXPECT_EQ(list->tb_list->frame().y(), list->adView()->frame().maxY());

        std::weak_ptr<ListViewController> weak = list;
        list.reset();
        tab(1)->popViewControllerAnimated(false);
        idle();
        EXPECT_TRUE(weak.expired());
    }
}
