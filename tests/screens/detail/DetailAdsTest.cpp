// The detail screen's ads and sharing over the sample backend's ad lists, with the networks'
// stand-ins driven by hand: the top banner, the inline native row, the end-of-play overlay, the
// web-ad strip and the share sheet with its result.

#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "platform/base/Settings.h"
#include "platform/services/AdNetworks.h"
#include "platform/services/ChatShare.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/Window.h"
#include "screens/detail/DetailFixture.h"
#include "screens/web/WebViewController.h"

using services::AdFormat;
using services::AdNetwork;
using services::AdNetworks;

namespace {

// SetUp sets ad_fill to "none" and resets the networks, so no ad answers until a test fills, fails
// or clicks it; TearDown undoes the same steps in reverse order.
class DetailAdsTest : public DetailFixture {
protected:
    void SetUp() override {
        DetailFixture::SetUp();
        base::Settings::set("ad_fill", "none");
        AdNetworks::shared().reset();
        // No slot has sources unless a test gives it some, the home tab's under the screen included.
        for (const auto& [type, position] : std::vector<std::pair<std::string, uint64_t>>{
                 {"banner", 1}, {"banner", 2}, {"banner", 3}, {"banner", 4}, {"native_typelist", 0},
                 {"native_index_focus", 0}, {"native_index_below", 0}, {"native_detail", 0}, {"vod_end", 0}}) {
            backend().setSlotData(type, position, nlohmann::json::array());
        }
    }
    void TearDown() override {
        AdNetworks::shared().reset();
        base::Settings::set("ad_fill", std::nullopt);
        DetailFixture::TearDown();
    }

    // One source entry in the shape the backend returns, with appkey and placeid taken from the
    // id; source(49, true, 30), for example, is a native source whose close_size of 30 the
    // end-of-play overlay reports as btnSize 30.
    static nlohmann::json source(int id, bool native = false, int closeSize = 0, bool clickClose = false) {
        return {{"id", id},         {"appkey", "key-" + std::to_string(id)}, {"placeid", "place-" + std::to_string(id)},
                {"count", 1},       {"position", 0},                          {"native", native},
                {"close_size", closeSize}, {"click_close", clickClose}};
    }

    // Opens the video and waits until its three slots have handled their lists (the requests
    // went out with the reply; the home tab's slots under the screen ask for theirs too).
    std::shared_ptr<DetailViewController> open(const std::string& vid = "401") {
        // The detail reply carries the share address and two share texts; the sharing test finds
        // the session text as the friends message's description and the timeline text as the
        // timeline message's title.
        backend().setData("detail.php", series(vid, {{"share_url", "http://127.0.0.1:9/share/" + vid},
                                                     {"sharewords_weixin_session", "好剧推荐"},
                                                     {"sharewords_weixin_timeline", "朋友圈里的话"}}));
        auto detail = openDetail(vid);
        EXPECT_TRUE(detail->ad() && detail->ad2() && detail->ad3());
        // Counts as done once no slot is waiting for its list; a null slot counts as done. The
        // limit is real seconds, not the fixture's clock.
        EXPECT_TRUE(waitFor(
            [&] {
                for (const auto& slot : {detail->ad(), detail->ad2(), detail->ad3()}) {
                    if (slot && slot->isWaitingForReply()) return false;
                }
                return true;
            },
            kReplySeconds))
            << "the detail screen's ad slots never had their source lists";
        return detail;
    }

    // Real seconds a loopback reply may take while every test program runs at once.
    static constexpr double kReplySeconds = 30;

    // The most recent ad object asked of that network in that format, or null when none has been
    // asked, which the tests rely on through EXPECT_FALSE.
    std::shared_ptr<services::AdObject> last(AdNetwork network, AdFormat format) {
        return AdNetworks::shared().last(network, format);
    }
    // Each test expects either exactly one click report or none at all.
    size_t reports() { return backend().requestsTo("ad_clicked_dovenkar.php").size(); }
};

// Two items: only the first is shown, which is why the native row test expects the second title to
// be absent.
nlohmann::json gdtItems() {
    return nlohmann::json::array({{{"title", "广告标题"}, {"desc", "一段说明文字"}, {"icon", "http://127.0.0.1:9/i.png"}},
                                  {{"title", "第二条"}, {"desc", "不显示"}}});
}

// The fixture's device is a phone.
constexpr double kPhoneBanner = 50;

}  // namespace

TEST_F(DetailAdsTest, TheBannerShiftsThePageByItsHeightAndAClickBringsTheNextSourceAfterAMoment) {
    // Two sources in order: the first banner is asked of source 21's network, and source 5's
    // banner only once the first has been clicked.
    backend().setSlotData("banner", 4, nlohmann::json::array({source(21), source(5)}));
    auto detail = open();
    // Before any fill the pager sits directly under the top layout guide.
    const double top = detail->topLayoutGuideLength();
    EXPECT_EQ(detail->pager->frame().y(), top);
    auto gdt = last(AdNetwork::GDT, AdFormat::Banner);
    ASSERT_TRUE(gdt);
    // Filling with no items uses the network's own sample.
    AdNetworks::shared().fill(gdt);
    idle();
    ASSERT_TRUE(detail->adView());
    // Lays out first, so the frames below already include the banner.
    window()->layoutIfNeeded();
    // The banner is full width and 50 high at the guide; if the guide were 64, the pager would
    // move from y 64 to 114.
    EXPECT_EQ(detail->adView()->frame(), ui::Rect(0, top, detail->view()->bounds().width(), kPhoneBanner));
    EXPECT_EQ(detail->pager->frame().y(), top + kPhoneBanner);
    advance(0.2);

    // A click goes to the backend once; the page moves back up, and 0.3 s later the next source loads.
    AdNetworks::shared().click(gdt);
    idle();
    EXPECT_EQ(detail->pager->frame().y(), top);
    ASSERT_TRUE(waitFor([&] { return reports() == 1; }));
    // The form's "i" field carries the clicked source's id, 21.
    EXPECT_EQ(backend().requestsTo("ad_clicked_dovenkar.php")[0]["form"]["i"], "21");
    // The report's reply comes in before the reload and must not disturb the list.
    ASSERT_TRUE(waitFor([&] { return !detail->ad()->isWaitingForReply(); }, kReplySeconds))
        << "the click report was never answered";
    // Before 0.3 s have passed the next source's banner has not been asked for.
    EXPECT_FALSE(last(AdNetwork::Google, AdFormat::Banner));
    advance(0.3);
    auto google = last(AdNetwork::Google, AdFormat::Banner);
    ASSERT_TRUE(google);
    AdNetworks::shared().fill(google);
    idle();
    // The next banner's fill pushes the page down by the banner height again.
    EXPECT_EQ(detail->pager->frame().y(), top + kPhoneBanner);
}

TEST_F(DetailAdsTest, AFailedBannerLeavesNoGapAndAnotherSlotsFailureLeavesTheBannerAlone) {
    backend().setSlotData("banner", 4, nlohmann::json::array({source(21), source(50)}));
    backend().setSlotData("native_detail", 0, nlohmann::json::array({source(46, true)}));
    auto detail = open();
    const double top = detail->topLayoutGuideLength();
    // The first banner fails before it ever shows, so neither a banner view nor a gap is left.
    AdNetworks::shared().fail(last(AdNetwork::GDT, AdFormat::Banner));
    idle();
    EXPECT_FALSE(detail->adView());
    EXPECT_EQ(detail->pager->frame().y(), top);

    // Auto-next went on to the Baidu banner; it shows, then the native row's source fails.
    auto baidu = last(AdNetwork::Baidu, AdFormat::Banner);
    ASSERT_TRUE(baidu);
    AdNetworks::shared().fill(baidu);
    idle();
    ASSERT_TRUE(detail->adView());
    // A failure in the native row's slot must leave the banner and the page offset as they are,
    // and leave the row closed.
    AdNetworks::shared().fail(last(AdNetwork::GDT, AdFormat::Native));
    idle();
    EXPECT_TRUE(detail->adView());
    EXPECT_EQ(detail->pager->frame().y(), top + kPhoneBanner);
    EXPECT_EQ(detail->nativeAdConstraint, 0);
}

TEST_F(DetailAdsTest, AGdtItemFillsTheInlineRowAfterHalfASecondAndItsTapReportsAndClosesIt) {
    backend().setSlotData("banner", 4, nlohmann::json::array({source(21)}));
    backend().setSlotData("native_detail", 0, nlohmann::json::array({source(46, true)}));
    auto detail = open();
    // No idle between the two fills; the idle that follows handles both.
    AdNetworks::shared().fill(last(AdNetwork::GDT, AdFormat::Banner));
    auto loader = last(AdNetwork::GDT, AdFormat::Native);
    ASSERT_TRUE(loader);
    AdNetworks::shared().fill(loader, gdtItems());
    idle();
    // Straight after the fill the row is still closed; it opens only after kGdtRowDelay.
    EXPECT_EQ(detail->nativeAdConstraint, 0);
    advance(DetailViewController::kGdtRowDelay);
    EXPECT_EQ(detail->nativeAdConstraint, DetailViewController::kNativeRowHeight);
    EXPECT_EQ(detail->view_native_ad->frame().height(), DetailViewController::kNativeRowHeight);
    // The row sits between the segmented control and the sub-movie collection: it begins at the
    // control's bottom and the collection begins at its bottom.
    EXPECT_EQ(detail->view_native_ad->frame().y(), detail->segmentedControl->frame().maxY());
    EXPECT_EQ(detail->cv_submovies->frame().y(), detail->view_native_ad->frame().maxY());
    EXPECT_TRUE(findText("广告标题"));
    EXPECT_TRUE(findText("一段说明文字"));
    // Besides the title and description, the ad marker text is shown.
    EXPECT_TRUE(findText("广告"));
    EXPECT_FALSE(findText("第二条"));
    EXPECT_EQ(detail->img_native_sign->image(), ui::Image::named("icon_ad_sign_gdt"));
    EXPECT_FALSE(AdNetworks::shared().callsNamed("attach").empty());
    savePng("detail_banner_and_native_row");

    const auto row = detail->view_native_ad->convertRect(detail->view_native_ad->bounds(), nullptr);
    // A point 150 in from the row's left edge at its middle height counts as a click: the network
    // records it, the row closes and one report goes out with id 46.
    tapAt({row.x() + 150, row.midY()});
    EXPECT_FALSE(AdNetworks::shared().callsNamed("click").empty());
    EXPECT_EQ(detail->nativeAdConstraint, 0);
    EXPECT_TRUE(detail->view_native_ad->isHidden());
    ASSERT_TRUE(waitFor([&] { return reports() == 1; }));
    EXPECT_EQ(backend().requestsTo("ad_clicked_dovenkar.php")[0]["form"]["i"], "46");
    // With the row closed, the collection moves back up to the control's bottom.
    EXPECT_EQ(detail->cv_submovies->frame().y(), detail->segmentedControl->frame().maxY());
}

TEST_F(DetailAdsTest, TheInlineRowsCloseButtonGivesTheSpaceBackAndBaiduItemsDrawInTheirOwnView) {
    backend().setSlotData("native_detail", 0, nlohmann::json::array({source(55, true)}));
    auto detail = open();
    auto baidu = last(AdNetwork::Baidu, AdFormat::Native);
    ASSERT_TRUE(baidu);
    // The item gives its description under "text", with materialType 0.
    AdNetworks::shared().fill(baidu, nlohmann::json::array({{{"title", "百度标题"}, {"text", "百度说明"}, {"materialType", 0}}}));
    idle();
    // This row opens straight after the idle, with no waiting for a delay.
    EXPECT_EQ(detail->nativeAdConstraint, DetailViewController::kNativeRowHeight);
    auto* title = findText("百度标题");
    ASSERT_TRUE(title);
    // These items are drawn inside their own view, found by its identifier.
    EXPECT_EQ(title->superview()->identifier(), "baiduNativeAdView");
    EXPECT_EQ(detail->img_native_sign->image(), ui::Image::named("icon_ad_sign_baidu"));
    EXPECT_EQ(detail->img_native_sign->frame().size, ui::Size(10, 11));
    // The close button takes back the row's height without sending any report.
    tap(detail->btn_native_close.get());
    EXPECT_EQ(detail->nativeAdConstraint, 0);
    EXPECT_EQ(detail->cv_submovies->frame().y(), detail->segmentedControl->frame().maxY());
    idle();
    EXPECT_EQ(reports(), 0u) << "closing the row is not a click";
}

// Each case's list holds either no entries at all or only entries that are not objects, so no item
// is usable.
TEST_F(DetailAdsTest, NativeListsWithoutAnUsableItemShowNothing) {
    struct Case {
        int id;
        AdNetwork network;
        nlohmann::json items;
    } cases[] = {
        {55, AdNetwork::Baidu, nlohmann::json::array()},
        {46, AdNetwork::GDT, nlohmann::json::array()},
        {55, AdNetwork::Baidu, nlohmann::json::array({1, "two", nullptr})},
        {46, AdNetwork::GDT, nlohmann::json::array({"标题", 2})},
    };
    // Gives each case its own video id ("410", "411", and so on), so every open pushes a new
    // screen.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items.dump());
        backend().setSlotData("native_detail", 0, nlohmann::json::array({source(c.id, true)}));
        // Clears the networks' records, so last() finds only this case's loader.
        AdNetworks::shared().reset();
        auto detail = open("41" + std::to_string(n++));
        auto loader = last(c.network, AdFormat::Native);
        ASSERT_TRUE(loader);
        AdNetworks::shared().fill(loader, c.items);
        idle();
        // One second passes, longer than the row delay, so a row that was going to open would
        // already be open.
        advance(1);
        EXPECT_EQ(detail->nativeAdConstraint, 0);
        EXPECT_TRUE(detail->view_native_ad->isHidden());
        // Pops the screen so the next case starts from the same stack.
        firstTab()->popViewControllerAnimated(false);
        idle();
    }
}

TEST_F(DetailAdsTest, TheEndOfPlayOverlayShowsASecondAfterThePlayEndsUnlessTheUserLeaves) {
    // Two sources with the same id; only the first sets close_size, 30, which the overlay reports
    // as its button size.
    backend().setSlotData("vod_end", 0, nlohmann::json::array({source(49, true, 30), source(49, true)}));
    auto detail = open();
    EXPECT_FALSE(last(AdNetwork::GDT, AdFormat::Native)) << "the end-of-play slot waits for a play";

    // A finished play is what makes the end-of-play slot ask for its ad.
    detail->playCompleted(detail->videoInfo(), detail->currentSite(), nullptr);
    idle();
    EXPECT_TRUE(detail->readyToPresentAd());
    auto loader = last(AdNetwork::GDT, AdFormat::Native);
    ASSERT_TRUE(loader);
    AdNetworks::shared().fill(loader, gdtItems());
    idle();
    auto overlay = detail->customAdView();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->btnSize(), 30);
    EXPECT_FALSE(overlay->superview());
    // The overlay is added between 0.99 s and 1.01 s after its fill, that is once a second has
    // passed.
    advance(0.99);
    EXPECT_FALSE(overlay->superview());
    advance(0.02);
    EXPECT_TRUE(overlay->superview());
    savePng("detail_end_of_play");

    // Its close button takes it away; the slot keeps its place.
    tap(overlay->btn_close.get());
    EXPECT_FALSE(overlay->superview());

    // A second play whose item arrives, then a segue within the second: never shown.
    detail->playCompleted(detail->videoInfo(), detail->currentSite(), nullptr);
    idle();
    auto second = last(AdNetwork::GDT, AdFormat::Native);
    ASSERT_TRUE(second);
    AdNetworks::shared().fill(second, gdtItems());
    idle();
    auto pending = detail->customAdView();
    ASSERT_TRUE(pending);
    // Halfway through the one-second wait, leaving for the intro drops the pending overlay, so the
    // remaining time passes without it ever being added.
    advance(0.5);
    detail->toIntro();
    idle();
    EXPECT_FALSE(detail->readyToPresentAd());
    EXPECT_FALSE(detail->customAdView());
    advance(1);
    EXPECT_FALSE(pending->superview());
}

TEST_F(DetailAdsTest, AnEndOfPlayInterstitialIsPresentedOnlyAfterAPlay) {
    // A source without the native flag is asked for as an interstitial, and it is presented
    // exactly once after its fill.
    backend().setSlotData("vod_end", 0, nlohmann::json::array({source(22)}));
    auto detail = open();
    detail->playCompleted(detail->videoInfo(), detail->currentSite(), nullptr);
    idle();
    auto chaping = last(AdNetwork::GDT, AdFormat::Interstitial);
    ASSERT_TRUE(chaping);
    AdNetworks::shared().fill(chaping);
    idle();
    EXPECT_EQ(AdNetworks::shared().callsNamed("present").size(), 1u);
}

TEST_F(DetailAdsTest, AnInMobiOverlayClickOpensItsLandingPageAndClosesWhenTheSourceSaysSo) {
    // click_close is true, so a click on the overlay also removes it.
    backend().setSlotData("vod_end", 0, nlohmann::json::array({source(60, true, 0, true)}));
    auto detail = open();
    detail->playCompleted(detail->videoInfo(), detail->currentSite(), nullptr);
    idle();
    auto inmobi = last(AdNetwork::InMobi, AdFormat::Native);
    ASSERT_TRUE(inmobi);
    const std::string landing = "http://127.0.0.1:9/landing";
    // The single item is a JSON object written out as a string, holding the landing address and a
    // screenshot list.
    AdNetworks::shared().fill(inmobi, nlohmann::json::array(
                                          {nlohmann::json{{"landingURL", landing}, {"screenshots", {{"url", ""}}}}.dump()}));
    idle();
    advance(DetailViewController::kEndOfPlayDelay);
    auto overlay = detail->customAdView();
    ASSERT_TRUE(overlay);
    ASSERT_TRUE(overlay->superview());
    // The count is taken first, so earlier opened addresses do not matter: the tap must add
    // exactly one.
    const size_t opened = ui::SharedApplication::shared().openedURLs().size();
    tap(overlay->view_ad_content.get());
    ASSERT_EQ(ui::SharedApplication::shared().openedURLs().size(), opened + 1);
    EXPECT_EQ(ui::SharedApplication::shared().openedURLs().back(), landing);
    EXPECT_FALSE(overlay->superview());
    ASSERT_TRUE(waitFor([&] { return reports() == 1; }));
    EXPECT_EQ(backend().requestsTo("ad_clicked_dovenkar.php")[0]["form"]["i"], "60");
}

TEST_F(DetailAdsTest, TheWebAdStripOpensItsLinkAndItsCrossRemovesIt) {
    launch();
    // The strip's link points to a page the backend's front end serves.
    const std::string link = backend().frontBase() + "media/web/promo.html";
    AppDelegate::shared()->setAdWebPage({{"detail", {{"title", "限时活动"}, {"link", link}}}});
    auto detail = open();
    ASSERT_TRUE(detail->view_web_ad);
    const ui::Rect bounds = detail->view()->bounds();
    // The strip is 35 high, full width, and sits just above the bottom layout guide.
    EXPECT_EQ(detail->view_web_ad->frame(),
              ui::Rect(0, bounds.height() - detail->bottomLayoutGuideLength() - 35, bounds.width(), 35));
    EXPECT_GT(detail->bottomLayoutGuideLength(), 0) << "the tab bar shows under the pushed screen";
    ASSERT_TRUE(findText("限时活动"));
    tap(findText("限时活动"));
    advance(1);
    // The top controller may be the navigation controller itself or a controller inside one; both
    // cases lead to the web screen.
    auto top = ui::SharedApplication::shared().topViewController();
    ASSERT_TRUE(top);
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(top);
    if (!nav) nav = top->navigationController();
    ASSERT_TRUE(nav);
    auto web = std::dynamic_pointer_cast<WebViewController>(nav->topViewController());
    ASSERT_TRUE(web);
    EXPECT_EQ(web->urlStr(), link);
    // Closing the web page returns to the detail screen, where the strip's "×" removes it.
    web->btn_close_click();
    advance(1);
    tap(findText("×"));
    EXPECT_FALSE(detail->view_web_ad);
    EXPECT_FALSE(findText("限时活动"));

    // Data of the wrong shape builds no strip.
    AppDelegate::shared()->setAdWebPage({{"detail", "限时活动"}});
    auto other = open("402");
    EXPECT_FALSE(other->view_web_ad);
}

TEST_F(DetailAdsTest, SharingGoesThroughTheSheetAndTheResultComesBackAsAnAlert) {
    launch();
    auto app = AppDelegate::shared();
    app->setShowShare(true);
    auto detail = open();
    // Opening the screen makes it the app's share manager; once it is popped the manager is
    // cleared.
    EXPECT_EQ(app->shareManager(), detail->shareManager());
    ASSERT_TRUE(findId("btn_share"));
    tap(findId("btn_share"));
    advance(CustomUIActivity::kSlideSeconds);
    ASSERT_TRUE(detail->shareSheet());
    EXPECT_TRUE(findText("分享"));
    // The sheet lies over the tab bar, so its cancel button is the one a tap reaches.
    const ui::Rect panel = detail->shareSheet()->view_panel->convertRect(detail->shareSheet()->view_panel->bounds(), nullptr);
    // The panel reaches the window's bottom edge, over the tab bar.
    EXPECT_EQ(panel.maxY(), window()->bounds().height());
    savePng("detail_share_sheet");

    auto& wechat = services::ChatShare::wechat();
    // Counts earlier messages so that only the two sent here are checked.
    const size_t before = wechat.sentMessages().size();
    tap(findText("微信好友"));
    tap(findText("微信朋友圈"));
    const auto sent = wechat.sentMessages();
    ASSERT_EQ(sent.size(), before + 2);
    // Scene 0 carries the share address, the series title and the session text; scene 1 below uses
    // the timeline text as its title and leaves the description empty.
    EXPECT_EQ(sent[before].scene, 0);
    EXPECT_EQ(sent[before].pageUrl, "http://127.0.0.1:9/share/401");
    EXPECT_EQ(sent[before].title, "山海情");
    EXPECT_EQ(sent[before].description, "好剧推荐");
    EXPECT_EQ(sent[before + 1].scene, 1);
    EXPECT_EQ(sent[before + 1].title, "朋友圈里的话");
    EXPECT_EQ(sent[before + 1].description, "");
    tap(findText("取消"));
    advance(CustomUIActivity::kSlideSeconds);

    struct Case {
        int code;
        const char* title;
    } cases[] = {{0, "分享成功"}, {-2, "分享失败"}};
    // errCode 0 brings the success alert and -2 the failure alert; each alert is dismissed before
    // the next case, so exactly one is visible each time.
    for (const auto& c : cases) {
        services::ChatResponse response;
        response.errCode = c.code;
        EXPECT_TRUE(app->applicationOpenURL(ui::SharedApplication::shared(), wechat.callbackAddress(response),
                                            "com.tencent.xin", {}));
        idle();
        const auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), c.title);
        tapAlertButton("好");
    }

    // Popped, the screen is no longer the app's share manager.
    EXPECT_EQ(firstTab()->topViewController(), detail);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    firstTab()->popViewControllerAnimated(false);
    idle();
    EXPECT_TRUE(detail->isTornDown());
    EXPECT_FALSE(app->shareManager());

    // Without the share switch there is no share button.
    app->setShowShare(false);
    open("403");
    EXPECT_FALSE(findId("btn_share"));
}

TEST_F(DetailAdsTest, APoppedScreenIsFreedAfterAShareWhetherTheSheetClosedOrStillShows) {
    launch();
    AppDelegate::shared()->setShowShare(true);
    // Runs once with the sheet closed before the pop and once with it still on screen.
    for (const bool closeFirst : {true, false}) {
        SCOPED_TRACE(closeFirst ? "sheet closed first" : "sheet still showing");
        auto detail = open();
        tap(findId("btn_share"));
        advance(CustomUIActivity::kSlideSeconds);
        // Held weakly, so the test itself never keeps the sheet alive.
        std::weak_ptr<CustomUIActivity> sheet = detail->shareSheet();
        ASSERT_TRUE(sheet.lock());
        tap(findText("微信好友"));
        if (closeFirst) {
            tap(findText("取消"));
            advance(CustomUIActivity::kSlideSeconds);
            // Closed, the sheet and the screen let go of each other.
            EXPECT_FALSE(detail->shareSheet());
            if (auto closed = sheet.lock()) {
                EXPECT_FALSE(closed->delegate());
            }
        }
        firstTab()->popViewControllerAnimated(false);
        idle();
        EXPECT_TRUE(detail->isTornDown());
        // Nothing of the sheet stays over the screens below.
        if (auto left = sheet.lock()) {
            EXPECT_FALSE(left->superview());
        }
        EXPECT_FALSE(findText("微信好友"));
        // After the test's own reference goes and an idle, nothing else may still hold the screen.
        std::weak_ptr<DetailViewController> weak = detail;
        detail.reset();
        idle();
        EXPECT_TRUE(weak.expired());
    }
}

TEST_F(DetailAdsTest, ClosingWhileAdStepsArePendingEndsThemAll) {
    backend().setSlotData("banner", 4, nlohmann::json::array({source(21)}));
    backend().setSlotData("native_detail", 0, nlohmann::json::array({source(46, true)}));
    backend().setSlotData("vod_end", 0, nlohmann::json::array({source(49, true)}));
    auto detail = open();
    auto banner = last(AdNetwork::GDT, AdFormat::Banner);
    // Only the row's loader is waiting at this point; the end-of-play slot has not asked yet.
    auto native = AdNetworks::shared().waiting(AdNetwork::GDT, AdFormat::Native);
    ASSERT_EQ(native.size(), 1u);
    // This fill starts the row's half-second delay, and the end-of-play fill below starts the
    // overlay's one-second wait.
    AdNetworks::shared().fill(native[0], gdtItems());
    detail->playCompleted(detail->videoInfo(), detail->currentSite(), nullptr);
    idle();
    auto endLoader = last(AdNetwork::GDT, AdFormat::Native);
    ASSERT_TRUE(endLoader);
    AdNetworks::shared().fill(endLoader, gdtItems());
    idle();
    ASSERT_TRUE(detail->customAdView());
    std::weak_ptr<CustomInterstitial> overlay = detail->customAdView();
    // Keeps the slot so its cancellation can be checked after the pop.
    auto slot = detail->ad();

    firstTab()->popViewControllerAnimated(false);
    idle();
    EXPECT_TRUE(detail->isTornDown());
    EXPECT_TRUE(slot->isCancelled());
    // The banner's late fill, the row's 0.5 s and the overlay's 1 s pass without a trace.
    if (banner) AdNetworks::shared().fill(banner);
    // Two seconds cover every pending delay, and the banner's late fill just before.
    advance(2);
    EXPECT_FALSE(detail->adView());
    EXPECT_EQ(detail->nativeAdConstraint, 0);
    if (auto shown = overlay.lock()) {
        EXPECT_FALSE(shown->superview());
    }
    // The slots let go of the screen, so it goes away.
    std::weak_ptr<DetailViewController> weak = detail;
    detail.reset();
    // The test's own reference to the slot goes too, so the only holders left are inside the app.
    slot.reset();
    idle();
    EXPECT_FALSE(weak.lock());
}
