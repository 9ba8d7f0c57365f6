// The launch splash of the start-up reply's first "adv" entry, with the whole app launched over
// the sample backend: each kind, its report, and the InMobi splash screen on the sample ad.

#include <gtest/gtest.h>

#include "AdSlotFixture.h"
#include "ads/InMobiSplashViewController.h"
#include "ads/LaunchSplash.h"
#include "app/AppDelegate.h"
#include "platform/base/Base64.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/services/InMobiSplashCache.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/Window.h"

using services::AdFormat;
using services::AdNetwork;
using services::AdNetworks;

namespace {

class LaunchSplashTest : public AdSlotFixture {
protected:
    void TearDown() override {
        // Clears the splash cache's pinged trackers so they do not carry over into the next test.
        services::InMobiSplashCache::shared().reset();
        ui::Device::current().reset();
        AdSlotFixture::TearDown();
    }
    // Launches the app with these splash entries in its start-up reply.
    std::shared_ptr<LaunchSplash> launchWith(const nlohmann::json& adv) {
        // The init.php reply is set before showApp(), so the app reads these entries at launch.
        // Null comes back when there is no app delegate or no splash was started.
        backend().setData("init.php", {{"showshare", true}, {"adv", adv}});
        showApp();
        auto app = AppDelegate::shared();
        return app ? app->launchSplash() : nullptr;
    }
    // Each report is a request to this page. Its form field "i" holds the entry's id as a string,
    // "v" the app's short version and "d" the vendor identifier.
    nlohmann::json reports() { return backend().requestsTo("ad_clicked_dovenkar.php"); }
};

}  // namespace

TEST_F(LaunchSplashTest, TheFirstEntrysIdPicksTheKindAndOtherIdsStartNothing) {
    struct Case {
        nlohmann::json adv;
        bool started;
    };
    // An empty list, an unknown id (99) and a non-numeric id ("abc") start nothing. "26" as a
    // string starts a splash, and the second entry (59) is never read.
    for (const Case& c : std::vector<Case>{{nlohmann::json::array(), false},
                                           {nlohmann::json::array({{{"id", 99}}}), false},
                                           {nlohmann::json::array({{{"id", "abc"}}}), false},
                                           {nlohmann::json::array({{{"id", "26"}, {"placeid", "p"}}, {{"id", 59}}}), true}}) {
        SCOPED_TRACE(c.adv.dump());
        // Reset on each case so the splash count below covers only this launch.
        AdNetworks::shared().reset();
        auto splash = launchWith(c.adv);
        EXPECT_EQ(splash != nullptr, c.started);
        // The home screen's own slots may be loading by now: only splashes count here.
        size_t splashes = 0;
        for (const auto& ad : AdNetworks::shared().ads()) splashes += ad->format() == services::AdFormat::Splash;
        EXPECT_EQ(splashes, c.started ? 1u : 0u);
        if (c.started) {
            // The string id "26" picks gdt_splash, not the baidu one the second entry would give.
            EXPECT_TRUE(splash->gdt_splash()) << "only the first entry counts";
        }
    }
}

TEST_F(LaunchSplashTest, GdtSplashShowsOverTheLaunchImageAndReportsItsIdAsReceived) {
    auto splash = launchWith(nlohmann::json::array({{{"id", "26"}, {"appkey", "gdt-app"}, {"placeid", "gdt-splash"}}}));
    ASSERT_TRUE(splash && splash->gdt_splash());
    const auto& values = splash->gdt_splash()->values();
    EXPECT_EQ(values["appkey"], "gdt-app");
    EXPECT_EQ(values["placementId"], "gdt-splash");
    // fetchDelay is always 3, whatever the entry holds.
    EXPECT_EQ(values["fetchDelay"], 3);
    savePng("splash_gdt_loading");
    AdNetworks::shared().fill(splash->gdt_splash());
    idle();
    savePng("splash_gdt");
    // The report is sent once the ad is received. The numeric id goes back as the string "26".
    ASSERT_TRUE(waitFor([&] { return reports().size() == 1; }));
    EXPECT_EQ(reports()[0]["form"]["i"], "26");
    EXPECT_EQ(reports()[0]["form"]["v"], base::Bundle::shortVersion());
    EXPECT_EQ(reports()[0]["form"]["d"], base::Device::vendorIdentifier());
    // After 3 seconds the overlay is gone and no second report was sent.
    advance(3);
    EXPECT_FALSE(splash->gdt_splash()->overlay());
    EXPECT_EQ(reports().size(), 1u);
}

TEST_F(LaunchSplashTest, BaiduSplashLivesInItsContainerUntilItCloses) {
    auto splash = launchWith(nlohmann::json::array({{{"id", 59}, {"appkey", "baidu-app"}, {"placeid", "baidu-splash"}}}));
    ASSERT_TRUE(splash && splash->baidu_splash());
    ASSERT_TRUE(splash->baidu_customSplashView());
    EXPECT_TRUE(splash->baidu_customSplashView()->isDescendantOf(window().get()));
    EXPECT_EQ(splash->baidu_splash()->values()["AdUnitTag"], "baidu-splash");
    // What the network asked for as it loaded.
    EXPECT_EQ(splash->baidu_splash()->asked(), (nlohmann::json{{"publisherId", "baidu-app"}, {"enableLocation", false}}));
    AdNetworks::shared().fill(splash->baidu_splash());
    idle();
    savePng("splash_baidu");
    ASSERT_TRUE(waitFor([&] { return reports().size() == 1; }));
    EXPECT_EQ(reports()[0]["form"]["i"], "59");
    // A click is the close path here: afterwards the container is no longer in any superview.
    AdNetworks::shared().click(splash->baidu_splash());
    idle();
    EXPECT_FALSE(splash->baidu_customSplashView()->superview());
}

// A tap on the GDT splash opens its landing page, which takes the user out of the app: each notice
// writes its line, in the order the network sends them.
TEST_F(LaunchSplashTest, GdtSplashTapWritesItsNoticesInOrder) {
    auto splash = launchWith(nlohmann::json::array({{{"id", 26}, {"appkey", "gdt-app"}, {"placeid", "gdt-splash"}}}));
    ASSERT_TRUE(splash && splash->gdt_splash());
    AdNetworks::shared().fill(splash->gdt_splash());
    idle();
    // Capture starts after the fill, so only lines written from the click on are gathered.
    base::LogCapture log;
    AdNetworks::shared().click(splash->gdt_splash());
    idle();
    std::vector<std::string> notices;
    // Every line is checked against all three texts, so notices lists them in log order. A
    // missing, repeated or reordered notice changes the vector.
    for (const auto& line : log.lines()) {
        for (const char* text : {"开屏广告点击回调", "应用进入后台时回调", "开屏广告关闭回调"}) {
            if (line.find(text) != std::string::npos) notices.push_back(text);
        }
    }
    EXPECT_EQ(notices, (std::vector<std::string>{"开屏广告点击回调", "应用进入后台时回调", "开屏广告关闭回调"}));
    EXPECT_FALSE(splash->gdt_splash()->overlay());
}

TEST_F(LaunchSplashTest, BaiduSplashThatFailsTakesItsContainerAway) {
    auto splash = launchWith(nlohmann::json::array({{{"id", 59}}}));
    ASSERT_TRUE(splash && splash->baidu_splash());
    // A failed load removes the container, and since nothing was received no report is sent.
    AdNetworks::shared().fail(splash->baidu_splash());
    idle();
    EXPECT_FALSE(splash->baidu_customSplashView()->superview());
    EXPECT_TRUE(reports().empty());
}

TEST_F(LaunchSplashTest, OwnAlertShowsOnlyWithAButtonAndItsOtherButtonReportsAndOpens) {
    struct Case {
        nlohmann::json data;
        std::vector<std::string> buttons;  // titles, cancel first
    };
    const std::string url = "http://127.0.0.1:9/promo";
    // Both buttons give cancel then ok. A cancel button alone or an ok button alone gives one
    // button. No buttons, or data that is not an object, shows no alert.
    for (const Case& c : std::vector<Case>{
             {{{"title", "新版本"}, {"cancelbtn", "以后"}, {"okbtn", "去看看"}, {"url", url}}, {"以后", "去看看"}},
             {{{"title", "公告"}, {"cancelbtn", "知道了"}}, {"知道了"}},
             {{{"title", "只有确定"}, {"okbtn", "好"}, {"url", url}}, {"好"}},
             {{{"title", "无按钮"}}, {}},
             {"not a map", {}}}) {
        SCOPED_TRACE(c.data.dump());
        backend().reset();
        ui::SharedApplication::shared().reset();
        launchWith(nlohmann::json::array({{{"id", 28}, {"data", c.data}}}));
        const auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), c.buttons.empty() ? 0u : 1u);
        if (c.buttons.empty()) continue;
        const auto& alert = alerts[0];
        ASSERT_EQ(alert->numberOfButtons(), static_cast<long>(c.buttons.size()));
        for (size_t i = 0; i < c.buttons.size(); ++i) EXPECT_EQ(alert->buttonTitleAtIndex(i), c.buttons[i]);
        if (c.buttons.size() == 2) savePng("splash_custom_alert");
        const bool hasOk = c.data.contains("okbtn");
        // Taps the ok button when there is one, and otherwise the cancel button.
        const long index = hasOk ? alert->firstOtherButtonIndex() : alert->cancelButtonIndex();
        // The button's rect is converted to window coordinates so that the tap lands on it.
        tapAt(alert->convertRect(alert->buttonRect(index), nullptr).center());
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
        if (hasOk) {
            ASSERT_TRUE(waitFor([&] { return reports().size() == 1; }));
            EXPECT_EQ(reports()[0]["form"]["i"], "28");
            EXPECT_EQ(ui::SharedApplication::shared().openedURLs(), std::vector<std::string>{url});
        } else {
            // A condition that is never true makes this a fixed 0.3-second wait, giving any late
            // report time to arrive before checking that none came.
            waitFor([] { return false; }, 0.3);
            EXPECT_TRUE(reports().empty());
        }
    }
}

// Entry 69 requests its ad from the sample backend, which answers with the sample image and
// trackers.
TEST_F(LaunchSplashTest, InMobiSplashCountsDownOnTheSampleAdAndPingsItsTrackers) {
    auto splash = launchWith(nlohmann::json::array({{{"id", 69}}}));
    ASSERT_TRUE(splash && splash->inmobiSplashVC());
    ASSERT_TRUE(splash->inmobi_splash_view());
    EXPECT_TRUE(splash->inmobi_splash_view()->superview()) << "the launch image covers the app while it loads";
    auto app = AppDelegate::shared();
    auto root = app->rootViewController();
    ASSERT_TRUE(waitFor([&] { return root->presentedViewController() != nullptr; }));
    auto screen = splash->inmobiSplashVC();
    EXPECT_EQ(root->presentedViewController(), screen);
    const auto request = backend().requestsTo("inmobi_splash_request.php");
    ASSERT_EQ(request.size(), 1u);
    // 36 characters is the length of a UUID written with hyphens.
    EXPECT_EQ(request[0]["query"]["ifa"].get<std::string>().size(), 36u);
    ASSERT_TRUE(screen->adImage->image()) << "the sample image from the backend";
    // The skip title ends in the seconds left: 5 when shown, one less for each second advanced.
    EXPECT_EQ(screen->btn_skip->currentTitle(), "跳过 5");
    auto& cache = services::InMobiSplashCache::shared();
    // Showing pings only the render tracker. The click tracker stays untouched until a tap.
    EXPECT_EQ(cache.pingedTrackers(), std::vector<std::string>{backend().backBase() + "inmobi/render"});
    ASSERT_TRUE(waitFor([&] { return reports().size() == 1; }));
    EXPECT_EQ(reports()[0]["form"]["i"], "69");
    savePng("splash_inmobi");
    advance(1);
    EXPECT_EQ(screen->btn_skip->currentTitle(), "跳过 4");
    advance(1);
    EXPECT_EQ(screen->btn_skip->currentTitle(), "跳过 3");
    tap(screen->btn_skip.get());
    EXPECT_TRUE(screen->isDismissed());
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(splash->inmobi_splash_view()->superview());
    advance(3);
    // After the skip, 3 more seconds leave the title at 3, which shows the countdown no longer
    // runs.
    EXPECT_EQ(screen->btn_skip->currentTitle(), "跳过 3") << "the timer stopped";
}

TEST_F(LaunchSplashTest, InMobiTapPingsClickTrackersBeforeOpeningTheLandingPage) {
    auto splash = launchWith(nlohmann::json::array({{{"id", 69}}}));
    auto root = AppDelegate::shared()->rootViewController();
    ASSERT_TRUE(waitFor([&] { return root->presentedViewController() != nullptr; }));
    auto screen = splash->inmobiSplashVC();
    tap(screen->adImage.get());
    auto& cache = services::InMobiSplashCache::shared();
    // The click tracker is the last one pinged before the landing page opens, and the splash
    // screen is dismissed.
    EXPECT_EQ(cache.pingedTrackers().back(), backend().backBase() + "inmobi/click");
    EXPECT_EQ(ui::SharedApplication::shared().openedURLs(),
              std::vector<std::string>{backend().frontBase() + "media/web/promo.html"});
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(LaunchSplashTest, InMobiWithoutAnAdUncoversTheAppWithinTheTimeOutAndLeavesOtherScreensAlone) {
    // The reply must not come while the test runs, however slowly the machine launches the app.
    backend().fail("inmobi_splash_request.php", "slow", {{"seconds", "120"}});
    auto splash = launchWith(nlohmann::json::array({{{"id", 69}}}));
    ASSERT_TRUE(splash && splash->inmobi_splash_view());
    auto root = AppDelegate::shared()->rootViewController();
    // Another screen comes up before the splash gives up.
    auto other = std::make_shared<ui::ViewController>();
    root->presentViewController(other, false);
    idle();
    // The clock is advanced 1.5 seconds, then the test waits up to 3 seconds of real time for the
    // splash to give up.
    advance(1.5);
    waitFor([&] { return splash->inmobiSplashVC()->isDismissed(); }, 3);
    EXPECT_TRUE(splash->inmobiSplashVC()->isDismissed());
    EXPECT_FALSE(splash->inmobi_splash_view()->superview());
    // The splash leaves the other presented screen in place.
    EXPECT_EQ(root->presentedViewController(), other) << "only the splash is ever dismissed";
    EXPECT_TRUE(reports().empty());
}

TEST_F(LaunchSplashTest, InMobiContentNestedTooDeepShowsNothingAndTheAppGoesOn) {
    // About 1 MB of brackets in "screenshots": taking a copy of such a value would overflow the
    // stack, so the content reads as not JSON.
    const std::string content = "{\"screenshots\":" + std::string(400000, '[') + std::string(400000, ']') +
                                ",\"landingURL\":\"" + backend().frontBase() + "media/web/promo.html\"}";
    // The reply has a render tracker, yet content that fails to read pings no tracker and shows no
    // image.
    backend().setData("inmobi_splash_request.php",
                      nlohmann::json::array({{{"pubContent", base::Base64::encode(content)},
                                              {"eventTracking", {{"18", {{"urls", {backend().backBase() + "inmobi/render"}}}}}}}}));
    auto splash = launchWith(nlohmann::json::array({{{"id", 69}}}));
    ASSERT_TRUE(splash && splash->inmobiSplashVC());
    auto root = AppDelegate::shared()->rootViewController();
    ASSERT_TRUE(waitFor([&] { return root->presentedViewController() != nullptr; }));
    auto screen = splash->inmobiSplashVC();
    EXPECT_FALSE(screen->adImage->image());
    EXPECT_TRUE(services::InMobiSplashCache::shared().pingedTrackers().empty());
    // The countdown still runs on the empty screen.
    EXPECT_EQ(screen->btn_skip->currentTitle(), "跳过 5");
    advance(1);
    EXPECT_EQ(screen->btn_skip->currentTitle(), "跳过 4");
    // A tap opens nothing and closes it.
    tap(screen->adImage.get());
    EXPECT_TRUE(ui::SharedApplication::shared().openedURLs().empty());
    EXPECT_TRUE(screen->isDismissed());
    EXPECT_FALSE(root->presentedViewController());
    // A failed splash does not stop the rest of the start-up reply from applying.
    EXPECT_TRUE(AppDelegate::shared()->showShare()) << "the start-up reply still applies";
}

TEST(LaunchImage, KeyFollowsScreenScaleVersionAndOrientation) {
    struct Case {
        ui::Rect bounds;
        double scale;
        ui::UserInterfaceIdiom idiom;
        std::string version;
        ui::InterfaceOrientation orientation;
        std::string key;
        std::optional<std::string> file;
    };
    // The key is long side, short side, scale, major system version, then p or l for the
    // orientation. For example, 375 × 667 at scale 2 on 9.3 in portrait gives "667,375,2,9,p".
    const std::vector<Case> cases{
        {{0, 0, 375, 667}, 2, ui::UserInterfaceIdiom::Phone, "9.3", ui::InterfaceOrientation::Portrait, "667,375,2,9,p",
         "LaunchImage-800-667h@2x.png"},
        {{0, 0, 768, 1024}, 1, ui::UserInterfaceIdiom::Pad, "8.1", ui::InterfaceOrientation::LandscapeLeft,
         "1024,768,1,8,l", "LaunchImage-Portrait~ipad.png"},
        {{0, 0, 768, 1024}, 1, ui::UserInterfaceIdiom::Pad, "8.1", ui::InterfaceOrientation::Portrait, "1024,768,1,8,p",
         std::nullopt},
        {{0, 0, 320, 568}, 2, ui::UserInterfaceIdiom::Phone, "11.0", ui::InterfaceOrientation::Portrait,
         "568,320,2,11,p", std::nullopt},
    };
    // This test uses no fixture, so the application is created here before the screen is used.
    ui::Application::ensure();
    auto& screen = ui::Screen::main();
    const ui::Rect oldBounds = screen.bounds();
    const double oldScale = screen.scale();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        screen.setBounds(c.bounds);
        screen.setScale(c.scale);
        ui::Device::current().setUserInterfaceIdiom(c.idiom);
        ui::Device::current().setSystemVersion(c.version);
        ui::Device::current().setOrientation(c.orientation);
        EXPECT_EQ(LaunchSplash::launchImageKey(), c.key);
        EXPECT_EQ(LaunchSplash::launchImageFile(c.key), c.file);
        // launchImage() is null exactly when launchImageFile() finds no file for the key.
        EXPECT_EQ(LaunchSplash::launchImage() != nullptr, c.file.has_value());
    }
    // Device, bounds and scale are put back so later tests start from the original screen.
    ui::Device::current().reset();
    screen.setBounds(oldBounds);
    screen.setScale(oldScale);
}
