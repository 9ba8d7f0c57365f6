// The player's ad slots on real slots and the networks' stand-ins, over the sample backend's
// per-slot lists and the real player: the pre-roll at the first ready status, the pause ad, the
// native overlay, clicks and the return to the app, and what a closed player must ignore.

#include <gtest/gtest.h>

#include "platform/base/NotificationCenter.h"
#include "platform/base/Settings.h"
#include "platform/media/QueuePlayer.h"
#include "platform/services/AdInterstitial.h"
#include "platform/services/AdNetworks.h"
#include "platform/services/Reachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/Slider.h"
#include "player/PlayerAds.h"
#include "player/PlayerFixture.h"

using namespace player_test;
using services::AdFormat;
using services::AdNetwork;
using services::AdNetworks;

namespace {

class PlayerAdsTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        skipGestureTip();
        // Nothing fills by itself: each test says when a network answers.
        base::Settings::set("ad_fill", "none");
        AdNetworks::shared().reset();
        PlayerAdSlots::setFactory(PlayerAds::make);
        for (const char* type : {"vod", "chaping", "vod_switch"}) backend().setSlotData(type, 0, nlohmann::json::array());
    }
    void TearDown() override {
        PlayerAdSlots::setFactory({});
        PlayerFixture::TearDown();
        AdNetworks::shared().reset();
        base::Settings::set("ad_fill", std::nullopt);
    }

    // One entry of a slot's list. In these tests the id picks the network and format: 22, 25 and
    // 38 give the first network's interstitial, 51 the second network's, 21 a banner, and 33, 55
    // and 60 natives of three networks. The key and place are built from the id, so 22 yields
    // "place-22", and closeSize becomes the overlay's close-button width.
    static nlohmann::json source(int id, bool native = false, int closeSize = 0, bool clickClose = false) {
        return {{"id", id},         {"appkey", "key-" + std::to_string(id)}, {"placeid", "place-" + std::to_string(id)},
                {"count", 1},       {"position", 0},                          {"native", native},
                {"close_size", closeSize}, {"click_close", clickClose}};
    }
    // Null when the player's slots are not PlayerAds, which waitForLists asserts against.
    static std::shared_ptr<PlayerAds> adsOf(const std::shared_ptr<PlayerViewController>& screen) {
        return std::dynamic_pointer_cast<PlayerAds>(screen->adSlots());
    }
    // Waits until the three slots have asked for their lists and handled the replies.
    void waitForLists(const std::shared_ptr<PlayerViewController>& screen) {
        auto ads = adsOf(screen);
        ASSERT_TRUE(ads);
        ASSERT_TRUE(waitFor([&] { return backend().requestsTo("adv_config_v3.php").size() >= 3; }));
        ASSERT_TRUE(waitFor([&] {
            for (const auto& slot : {ads->ad(), ads->adVod(), ads->adSwitch()}) {
                if (slot && slot->isWaitingForReply()) return false;
            }
            return true;
        })) << "the player's ad slots never had their lists";
    }
    // Polls, up to the 3 given, for a load waiting on that network and format and returns the
    // newest one, or null. It does not fail by itself, so callers assert on the result.
    std::shared_ptr<services::AdObject> waiting(AdNetwork network, AdFormat format) {
        waitFor([&] { return !AdNetworks::shared().waiting(network, format).empty(); }, 3);
        auto list = AdNetworks::shared().waiting(network, format);
        return list.empty() ? nullptr : list.back();
    }
    static size_t loadCalls() { return AdNetworks::shared().callsNamed("load").size(); }
    static size_t presentations() { return AdNetworks::shared().callsNamed("present").size(); }
    std::shared_ptr<PlayerViewController> playLong() {
        auto screen = present(online(serveLongMp4()));
        waitForLists(screen);
        return screen;
    }
    // Advances the clock 0.6, waits until the first load ends or errors, lets queued work run,
    // then fails the test on an error.
    void untilReady(const std::shared_ptr<PlayerViewController>& screen) {
        advance(0.6);
        ASSERT_TRUE(waitFor([&] { return !screen->firstLoading() || screen->isError(); }, 10));
        idle();
        ASSERT_FALSE(screen->isError());
    }
};

TEST_F(PlayerAdsTest, ThePrerollShowsAtTheFirstReadyStatusWithTheRealPlayerOrAtOnceWhenItLoadsLater) {
    for (const bool loadsFirst : {true, false}) {
        SCOPED_TRACE(loadsFirst ? "loaded before the item is ready" : "loaded after");
        AdNetworks::shared().reset();
        backend().setSlotData("vod", 0, nlohmann::json::array({source(22)}));
        auto screen = playLong();
        auto ads = adsOf(screen);
        ASSERT_TRUE(ads);
        auto gdt = waiting(AdNetwork::GDT, AdFormat::Interstitial);
        ASSERT_TRUE(gdt) << "the pre-roll loads as soon as its list is in";
        // The list entry's place becomes the loaded object's placement id.
        EXPECT_EQ(gdt->values()["placementId"], "place-22");
        if (loadsFirst) {
            AdNetworks::shared().fill(gdt);
            idle();
            EXPECT_EQ(presentations(), 0u) << "nothing shows before the item is ready";
            // Loaded but not presented, so the player must not hold the video's touches yet.
            EXPECT_FALSE(ads->showInterstitial());
            untilReady(screen);
        } else {
            untilReady(screen);
            EXPECT_EQ(presentations(), 0u);
            AdNetworks::shared().fill(gdt);
            idle();
        }
        EXPECT_EQ(presentations(), 1u);
        // Both the slots and the screen report the presented interstitial.
        EXPECT_TRUE(ads->showInterstitial());
        EXPECT_TRUE(screen->showInterstitial());
        // Closing the interstitial gives the video its touches back.
        AdNetworks::shared().dismiss(gdt);
        idle();
        EXPECT_FALSE(screen->showInterstitial());
        screen->event_touch_close();
        advance(1);
    }
}

// Each case must end with nothing presented. For the banner id, the banner load is filled when it
// exists, to show that even a filled banner presents nothing.
TEST_F(PlayerAdsTest, ABannerOrAMalformedPrerollListShowsNothingAndLeavesTheVideoItsTouches) {
    struct Case {
        const char* name;
        nlohmann::json list;
    };
    for (const Case& c : {Case{"a banner id", nlohmann::json::array({source(21)})},
                          Case{"a list that is an object", source(22)},
                          Case{"entries that are not objects", nlohmann::json::array({22, "22", nullptr})}}) {
        SCOPED_TRACE(c.name);
        AdNetworks::shared().reset();
        backend().setSlotData("vod", 0, c.list);
        auto screen = playLong();
        untilReady(screen);
        if (auto banner = AdNetworks::shared().last(AdNetwork::GDT, AdFormat::Banner)) {
            AdNetworks::shared().fill(banner);
            idle();
        }
        EXPECT_EQ(presentations(), 0u);
        EXPECT_FALSE(screen->showInterstitial()) << "nothing was presented, so nothing may block the video";
        const float before = screen->sl_progress->value();
        // A 200-point horizontal drag over the video must move the progress slider, which shows
        // the video still takes the touches.
        swipe({100, 180}, {300, 180}, 0.2);
        EXPECT_NE(screen->sl_progress->value(), before);
        screen->event_touch_close();
        advance(1);
    }
}

TEST_F(PlayerAdsTest, PausingShowsThePauseAdFromTheNextSourceAfterAFailureButNotOnceResumed) {
    backend().setSlotData("chaping", 0, nlohmann::json::array({source(25), source(51)}));
    auto screen = playLong();
    untilReady(screen);
    auto ads = adsOf(screen);
    EXPECT_FALSE(AdNetworks::shared().last(AdNetwork::GDT, AdFormat::Interstitial)) << "the pause slot waits for a pause";
    // A picture and a length to show under the ad.
    ASSERT_TRUE(waitFor([&] { return screen->player()->currentVideoFrame() && screen->player()->currentTime() > 1.0; }));
    advance(0.2);

    // The tap pauses playback, which makes the pause slot load its first source.
    tap(screen->btn_play.get());
    ASSERT_FALSE(screen->isPlaying());
    auto gdt = waiting(AdNetwork::GDT, AdFormat::Interstitial);
    ASSERT_TRUE(gdt);
    AdNetworks::shared().fail(gdt);
    idle();
    auto baidu = waiting(AdNetwork::Baidu, AdFormat::Interstitial);
    ASSERT_TRUE(baidu) << "the slot goes on to its next source by itself";
    AdNetworks::shared().fill(baidu);
    idle();
    EXPECT_EQ(presentations(), 1u);
    EXPECT_TRUE(ads->showInterstitial());
    // Saves a picture of the paused video under the presented ad.
    savePng("player_pause_ad.png");
    AdNetworks::shared().dismiss(baidu);
    idle();
    EXPECT_FALSE(ads->showInterstitial());

    // Resumed before the next pause ad loads: it is not shown.
    tap(screen->btn_play.get());
    ASSERT_TRUE(screen->isPlaying());
    // The second tap pauses again and loads the next pause ad, and the third resumes before that
    // ad fills, so filling it must add no presentation.
    tap(screen->btn_play.get());
    tap(screen->btn_play.get());
    auto late = waiting(AdNetwork::Baidu, AdFormat::Interstitial);
    ASSERT_TRUE(late);
    AdNetworks::shared().fill(late);
    idle();
    EXPECT_EQ(presentations(), 1u);
    EXPECT_FALSE(ads->showInterstitial());
}

TEST_F(PlayerAdsTest, ANativeItemShowsItsOverlayLaterAndASecondReplacesTheFirst) {
    backend().setSlotData("chaping", 0, nlohmann::json::array({source(33, true, 30, true)}));
    auto screen = playLong();
    untilReady(screen);
    auto ads = adsOf(screen);
    tap(screen->btn_play.get());
    auto loader = waiting(AdNetwork::GDT, AdFormat::Native);
    ASSERT_TRUE(loader);
    // The filled item's data is an array with one entry holding a title and an empty image.
    AdNetworks::shared().fill(loader, nlohmann::json::array({{{"title", "一"}, {"img", ""}}}));
    idle();
    auto first = ads->customAdView();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->superview()) << "shown only after 0.3 s";
    advance(0.3);
    ASSERT_EQ(first->superview().get(), screen->view().get());
    // The overlay is the topmost subview of the player's view, and its close button takes the
    // source's 30.
    EXPECT_EQ(screen->view()->subviews().back(), first);
    EXPECT_EQ(first->btn_close->frame().width(), 30);
    EXPECT_FALSE(ads->showInterstitial()) << "the overlay does not hold the video's touches";

    // Back in the app: playback pauses and the pause slot loads again; the new item replaces the old.
    base::NotificationCenter::defaultCenter().post(AppDelegate::kAppDidActiveNotification);
    idle();
    auto again = waiting(AdNetwork::GDT, AdFormat::Native);
    ASSERT_TRUE(again);
    ASSERT_NE(again, loader);
    AdNetworks::shared().fill(again, nlohmann::json::array({{{"title", "二"}, {"img", ""}}}));
    idle();
    // Filling the new loader closes and detaches the first overlay at once, before the second
    // appears 0.3 s later.
    EXPECT_TRUE(first->isClosed());
    EXPECT_FALSE(first->superview());
    advance(0.3);
    auto second = ads->customAdView();
    ASSERT_TRUE(second);
    ASSERT_EQ(second->superview().get(), screen->view().get());
    EXPECT_EQ(second->nativeAdData()["title"], "二");

    // A tap on the item is reported, and the return through the ad neither pauses-ads nor keeps the mark.
    const size_t reports = backend().requestsTo("ad_clicked_dovenkar.php").size();
    tap(second->view_ad_content.get());
    ASSERT_TRUE(waitFor([&] { return backend().requestsTo("ad_clicked_dovenkar.php").size() == reports + 1; }));
    EXPECT_TRUE(ads->ad()->interstitialClick());
    // A return to the app right after a click loads nothing and clears the click mark.
    const size_t loads = loadCalls();
    base::NotificationCenter::defaultCenter().post(AppDelegate::kAppDidActiveNotification);
    idle();
    EXPECT_EQ(loadCalls(), loads) << "no pause ad right after leaving through an ad";
    EXPECT_FALSE(ads->ad()->interstitialClick());

    // Its close button takes it away.
    tap(second->btn_close.get());
    EXPECT_FALSE(ads->customAdView());
    EXPECT_FALSE(second->superview());
}

// An item marked expired gets an overlay that stays detached. A fresh item after the next return
// to the app is shown with the second network's type. A click on it sets the close-on-return flag,
// and playerDidBecomeActive then closes and detaches the overlay, drops it and clears the flag.
TEST_F(PlayerAdsTest, AnExpiredBaiduItemNeverShowsAndAClickedOneClosesOnTheReturnToThePlayer) {
    backend().setSlotData("chaping", 0, nlohmann::json::array({source(55, true, 0, true)}));
    auto screen = playLong();
    untilReady(screen);
    auto ads = adsOf(screen);
    tap(screen->btn_play.get());
    auto expired = waiting(AdNetwork::Baidu, AdFormat::Native);
    ASSERT_TRUE(expired);
    AdNetworks::shared().fill(expired, nlohmann::json::array({{{"title", "旧"}, {"materialType", 0}, {"expired", true}}}));
    idle();
    advance(0.3);
    ASSERT_TRUE(ads->customAdView());
    EXPECT_FALSE(ads->customAdView()->superview()) << "an expired item is never shown";

    base::NotificationCenter::defaultCenter().post(AppDelegate::kAppDidActiveNotification);
    idle();
    auto fresh = waiting(AdNetwork::Baidu, AdFormat::Native);
    ASSERT_TRUE(fresh);
    ASSERT_NE(fresh, expired);
    AdNetworks::shared().fill(fresh, nlohmann::json::array({{{"title", "新"}, {"materialType", 0}, {"expired", false}}}));
    idle();
    advance(0.3);
    auto overlay = ads->customAdView();
    ASSERT_TRUE(overlay && overlay->superview());
    EXPECT_EQ(overlay->nativeAdType(), CustomInterstitial::kTypeBaidu);

    AdNetworks::shared().click(fresh);
    idle();
    EXPECT_TRUE(ads->closeBaiduNativeInterstitial()) << "the source asks to close on the return";
    screen->playerDidBecomeActive();
    EXPECT_TRUE(overlay->isClosed());
    EXPECT_FALSE(overlay->superview());
    EXPECT_FALSE(ads->customAdView());
    EXPECT_FALSE(ads->closeBaiduNativeInterstitial());
}

TEST_F(PlayerAdsTest, AnInMobiItemTappedOpensItsLandingPageReportsTheClickAndClosesWhenItsSourceSaysSo) {
    backend().setSlotData("chaping", 0, nlohmann::json::array({source(60, true, 0, true)}));
    auto screen = playLong();
    untilReady(screen);
    auto ads = adsOf(screen);
    tap(screen->btn_play.get());
    auto native = waiting(AdNetwork::InMobi, AdFormat::Native);
    ASSERT_TRUE(native);
    const std::string landing = "http://127.0.0.1:9/landing";
    // This network's item arrives as a JSON string holding a screenshot address and a landing
    // address.
    AdNetworks::shared().fill(native, nlohmann::json::array({nlohmann::json{{"screenshots", {{"url", ""}}}, {"landingURL", landing}}.dump()}));
    idle();
    advance(0.3);
    auto overlay = ads->customAdView();
    ASSERT_TRUE(overlay && overlay->superview());
    EXPECT_EQ(overlay->nativeAdType(), CustomInterstitial::kTypeInMobi);

    // Counts opened addresses before the tap, so exactly one more must appear, and it must be the
    // landing address.
    const size_t opened = ui::SharedApplication::shared().openedURLs().size();
    tap(overlay->view_ad_content.get());
    ASSERT_EQ(ui::SharedApplication::shared().openedURLs().size(), opened + 1);
    EXPECT_EQ(ui::SharedApplication::shared().openedURLs().back(), landing);
    ASSERT_TRUE(waitFor([&] { return !backend().requestsTo("ad_clicked_dovenkar.php").empty(); }));
    // The first click report carries the source id 60 as its "i" form field.
    EXPECT_EQ(backend().requestsTo("ad_clicked_dovenkar.php")[0]["form"]["i"], "60");
    EXPECT_TRUE(overlay->isClosed()) << "its source closes it on a click";
    EXPECT_FALSE(ads->customAdView());
}

TEST_F(PlayerAdsTest, AClosedPlayerIgnoresLateItemsTheSwitchSlotAndTheReturnToTheApp) {
    backend().setSlotData("chaping", 0, nlohmann::json::array({source(33, true)}));
    backend().setSlotData("vod_switch", 0, nlohmann::json::array({source(38)}));
    // Two episodes in one group with the first playing, so playOther has another episode to switch
    // to.
    auto in = online(media("clip.mp4"), "30011001");
    in.videoInfo->vid = "3001";
    in.videoInfo->vtype = "anime";
    auto group = episodes(*in.videoPlay, 2, "300110");
    in.siteInfo->siteSubMovies = {group};
    in.videoPlay = group->subMovies[0];
    auto screen = present(in);
    waitForLists(screen);
    untilReady(screen);
    auto ads = adsOf(screen);

    // An episode switch loads the switch slot; its interstitial arrives after the close.
    screen->playOther();
    auto switchAd = waiting(AdNetwork::GDT, AdFormat::Interstitial);
    ASSERT_TRUE(switchAd);
    // A native item of the pause slot (the return to the app loads it) is waiting for its 0.3 s
    // when the player closes.
    base::NotificationCenter::defaultCenter().post(AppDelegate::kAppDidActiveNotification);
    auto loader = waiting(AdNetwork::GDT, AdFormat::Native);
    ASSERT_TRUE(loader);
    AdNetworks::shared().fill(loader);
    idle();
    auto overlay = ads->customAdView();
    ASSERT_TRUE(overlay);

    // Closing must cancel every slot. The switch slot is dropped, so its late fill presents
    // nothing, and the native overlay never attaches even after its 0.3 s have passed.
    screen->event_touch_close();
    EXPECT_TRUE(ads->isClosed());
    EXPECT_FALSE(ads->adSwitch()) << "the switch slot is cancelled and dropped too";
    AdNetworks::shared().fill(switchAd);
    advance(1);
    EXPECT_EQ(presentations(), 0u);
    EXPECT_FALSE(ads->showInterstitial());
    EXPECT_FALSE(overlay->superview());
    EXPECT_FALSE(ads->customAdView());

    // Each path by which a return to the app reaches the slots is tried: the notification, the
    // player's handler and the slots' own. None of them may load.
    const size_t loads = loadCalls();
    base::NotificationCenter::defaultCenter().post(AppDelegate::kAppDidActiveNotification);
    screen->playerDidBecomeActive();
    ads->becomeActive();
    idle();
    EXPECT_EQ(loadCalls(), loads) << "the return to the app loads nothing for a closed player";
}

// Every way the player closes shows the status bar again, however the bars or an ad left it, so
// the screens underneath are laid out with it.
TEST_F(PlayerAdsTest, EveryCloseShowsTheStatusBarAgain) {
    backend().setSlotData("chaping", 0, nlohmann::json::array({source(51)}));
    auto& application = ui::SharedApplication::shared();
    // Finds the visible alert tagged as the network alert, or returns null.
    const auto networkAlert = [] {
        for (auto& alert : ui::AlertView::visibleAlerts()) {
            if (alert->tag() == AppDelegate::kNetworkAlertTag) return alert;
        }
        return std::shared_ptr<ui::AlertView>();
    };
    // Reports a move to the cellular network, expects the network alert, and presses its cancel
    // button, which these cases use to leave the player. A failed assert here only leaves this
    // lambda.
    const auto leaveWiFi = [this, networkAlert] {
        app->reachabilityChanged({{"status", static_cast<int>(services::NetworkStatus::ReachableViaWWAN)}});
        auto alert = networkAlert();
        ASSERT_TRUE(alert);
        ASSERT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), "退出");
        alert->clickButtonAtIndex(alert->cancelButtonIndex());
    };
    // The long film playing with its bars hidden again after their 5 s.
    const auto playWithBarsHidden = [this](Inputs in) {
        auto screen = present(std::move(in));
        waitForLists(screen);
        untilReady(screen);
        advance(PlayerViewController::kBarsHideSeconds + 0.1);
        return screen;
    };
    struct Case {
        const char* name;
        std::function<std::shared_ptr<PlayerViewController>()> open;
        std::function<void(PlayerViewController&)> close;
    };
    const Case cases[] = {
        {"an episode picked after the bars hid, then 关闭",
         [&] {
             auto in = online(serveLongMp4(), "30011001");
             in.videoInfo->vtype = "anime";
             in.siteInfo->siteSubMovies = {episodes(*in.videoPlay, 2, "300110")};
             in.videoPlay = in.siteInfo->siteSubMovies[0]->subMovies[0];
             auto screen = playWithBarsHidden(in);
             // Picks another episode from the episode collection, then lets 0.3 s pass.
             screen->collectionViewDidSelectItemAtIndexPath(*screen->cv_submovies, {0, 1});
             advance(0.3);
             return screen;
         },
         [](PlayerViewController& screen) { screen.btn_close->sendActions(ui::ControlEvent::TouchUpInside); }},
        {"another site picked after a tap hid the bars",
         [&] {
             // The missing file makes playback fail on the first site, and the tap at (333, 180)
             // hides the bars, as the case's name says.
             auto in = online(media("missing.mp4"));
             for (const auto& [site, title] : {std::pair{kSite, "星光视频"}, std::pair{"feiyu.example", "飞鱼影院"}}) {
                 auto source = std::make_shared<SiteInfo>();
                 source->site = site;
                 source->title = title;
                 in.sites.push_back(source);
             }
             in.siteInfo = in.sites[0];
             auto screen = presentAndPlay(in);
             EXPECT_TRUE(screen->isError());
             tapAt({333, 180});
             advance(0.3);
             return screen;
         },
         [this](PlayerViewController& screen) {
             ASSERT_FALSE(screen.view_site->subviews().empty());
             tap(screen.view_site->subviews()[0].get());
         }},
        {"the network alert's 退出 after the bars hid",
         [&] { return playWithBarsHidden(online(serveLongMp4())); },
         [&](PlayerViewController&) { leaveWiFi(); }},
        {"the network alert's 退出 right after the pause ad closed",
         [&] {
             // Pausing loads the pause slot's second-network interstitial. EXPECT is used rather
             // than ASSERT so the lambda can still return the screen when nothing loads.
             auto screen = playWithBarsHidden(online(serveLongMp4()));
             screen->event_touch_vplay();
             auto baidu = waiting(AdNetwork::Baidu, AdFormat::Interstitial);
             EXPECT_TRUE(baidu);
             if (!baidu) return screen;
             AdNetworks::shared().fill(baidu);
             idle();
             EXPECT_TRUE(screen->showInterstitial());
             AdNetworks::shared().dismiss(baidu);
             idle();
             return screen;
         },
         [&](PlayerViewController&) { leaveWiFi(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AdNetworks::shared().reset();
        // Cleared so the first recorded call belongs to this case.
        delegate->calls.clear();
        auto screen = c.open();
        ASSERT_TRUE(screen);
        // Each case relies on its opening to leave the bar hidden; otherwise the final checks
        // would prove nothing.
        ASSERT_TRUE(application.isStatusBarHidden()) << "the case must start with the bar hidden";
        c.close(*screen);
        EXPECT_TRUE(screen->isClosed());
        advance(1);
        ASSERT_FALSE(delegate->calls.empty());
        EXPECT_TRUE(delegate->calls[0].starts_with("playCompleted:")) << delegate->calls[0];
        EXPECT_FALSE(application.isStatusBarHidden());
        EXPECT_EQ(application.statusBarStyle(), ui::StatusBarStyle::Default);
        host->view()->layoutIfNeeded();
        // 20 is the top layout guide's length with the status bar shown.
        EXPECT_EQ(host->topLayoutGuideLength(), 20);
    }
}

}  // namespace
