/*
 * Drives remote-notification handling end to end through the app fixture. Each test launches the
 * app, sets the shared application's state and badge, hands a payload to the push service, then
 * advances the main loop's clock to see what opens. The helpers read results back from the shared
 * tab bar, the analytics recorders and the top screen of a tab's navigation stack. A handled
 * payload clears the badge and records one event. When the app was not active, the detail screen
 * opens on whichever tab is selected once about a fifth of a second has passed.
 */
#include "AppFixture.h"
#include "app/MainViewController.h"
#include "screens/detail/DetailViewController.h"
#include "net/NSString_DES.h"
#include "platform/base/Bundle.h"
#include "platform/ui/NavigationController.h"

namespace {

// at() throws for an index past the last tab; the cast yields null when that tab holds no
// navigation controller.
std::shared_ptr<ui::NavigationController> tab(size_t index) {
    auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(ui::SharedApplication::shared().rootViewController());
    return std::dynamic_pointer_cast<ui::NavigationController>(tabs->viewControllers().at(index));
}

// Keeps only records of kind "event", so the tests count what push handling logged and no other
// kind of record the recorders keep.
std::vector<services::Analytics::Record> events(services::Analytics& service) {
    std::vector<services::Analytics::Record> out;
    for (const auto& r : service.records()) {
        if (r.kind == "event") out.push_back(r);
    }
    return out;
}

// Empty text when the tab's top screen is no detail screen, so an expected "" means nothing was
// opened.
std::string openedVid(size_t tabIndex) {
    auto detail = std::dynamic_pointer_cast<DetailViewController>(tab(tabIndex)->topViewController());
    return detail ? detail->vid() : "";
}

}  // namespace

class PushTest : public AppFixture {
protected:
    // Runs the loop only until idle: work the handler queues with a delay stays pending, so tests
    // can step the clock across that delay with advance().
    void deliver(const nlohmann::json& payload) {
        services::PushService::shared().deliverPayload(payload);
        main->runUntilIdle();
    }
};

TEST_F(PushTest, InactiveAppOpensTheDetailOnTheSelectedTabAfterAFifthOfASecond) {
    launch();
    auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(ui::SharedApplication::shared().rootViewController());
    ui::SharedApplication::shared().setApplicationState(ui::ApplicationState::Background);
    ui::SharedApplication::shared().setApplicationIconBadgeNumber(4);

    // Delivered while in the background, so the handler treats the app as brought up by the
    // notification.
    deliver({{"aps", {{"alert", "新剧上线"}, {"badge", 4}}}, {"videoid", "123"}});
    // The tab selected when the link fires counts, not the one selected when the push came.
    tabs->setSelectedIndex(1);
    // Badge clearing and both analytics events happen at delivery, before any clock advance.
    EXPECT_EQ(ui::SharedApplication::shared().applicationIconBadgeNumber(), 0);
    const auto umeng = events(services::Analytics::umeng());
    ASSERT_EQ(umeng.size(), 1u);
    EXPECT_EQ(umeng[0].name, "APP_DID_LAUNGHED_FROM_APS");
    EXPECT_EQ(umeng[0].detail, nlohmann::json({{"videoid", "123"}}));
    const auto google = events(services::Analytics::google());
    ASSERT_EQ(google.size(), 1u);
    EXPECT_EQ(google[0].detail["category"], "action");
    EXPECT_EQ(google[0].detail["label"], "123");

    // 0.19 s is just short of the delay and 0.21 s just past it. Before it, tab 1 holds only its
    // root; after it, a detail for "123" sits on top and tab 0 is untouched.
    main->advance(0.19);
    EXPECT_EQ(tab(1)->viewControllers().size(), 1u);
    main->advance(0.02);
    ASSERT_EQ(tab(1)->viewControllers().size(), 2u);
    EXPECT_EQ(openedVid(1), "123");
    EXPECT_EQ(tab(0)->viewControllers().size(), 1u);
}

TEST_F(PushTest, ActiveAppOnlyClearsTheBadge) {
    launch();
    ui::SharedApplication::shared().setApplicationIconBadgeNumber(2);
    deliver({{"aps", {{"badge", 2}}}, {"videoid", "123"}});
    // A full second is well past the open delay, so an unchanged stack means no open was scheduled
    // at all.
    main->advance(1.0);
    EXPECT_EQ(ui::SharedApplication::shared().applicationIconBadgeNumber(), 0);
    EXPECT_TRUE(events(services::Analytics::umeng()).empty());
    EXPECT_EQ(tab(0)->viewControllers().size(), 1u);
}

TEST_F(PushTest, VideoIdDecidesWhatOpens) {
    struct Case {
        const char* name;
        nlohmann::json payload;
        bool handled;  // badge cleared and event recorded
        std::string opens;
    };
    // Every case with "aps" counts as handled, but only non-empty text other than "0", or a
    // number, opens a detail. A number is turned into its decimal text, so 456 opens "456".
    const std::vector<Case> cases = {
        {"text id", {{"aps", nlohmann::json::object()}, {"videoid", "77"}}, true, "77"},
        {"number id", {{"aps", nlohmann::json::object()}, {"videoid", 456}}, true, "456"},
        {"zero", {{"aps", nlohmann::json::object()}, {"videoid", "0"}}, true, ""},
        {"missing", {{"aps", nlohmann::json::object()}}, true, ""},
        {"object", {{"aps", nlohmann::json::object()}, {"videoid", {{"id", 1}}}}, true, ""},
        {"bool", {{"aps", nlohmann::json::object()}, {"videoid", true}}, true, ""},
        {"empty text", {{"aps", nlohmann::json::object()}, {"videoid", ""}}, true, ""},
        {"no aps", {{"videoid", "77"}}, false, ""},
    };
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from tab 0's root with any earlier open's delay run out. The umeng
        // records are also emptied, so the count below belongs to this case alone.
        tab(0)->popToRootViewControllerAnimated(false);
        main->advance(1.0);
        services::Analytics::umeng().clearRecords();
        // Inactive counts as not active, like Background, so handled cases also open.
        ui::SharedApplication::shared().setApplicationState(ui::ApplicationState::Inactive);
        ui::SharedApplication::shared().setApplicationIconBadgeNumber(1);
        deliver(c.payload);
        main->advance(1.0);
        EXPECT_EQ(ui::SharedApplication::shared().applicationIconBadgeNumber(), c.handled ? 0 : 1);
        EXPECT_EQ(events(services::Analytics::umeng()).size(), c.handled ? 1u : 0u);
        EXPECT_EQ(openedVid(0), c.opens);
    }
}

TEST_F(PushTest, LaunchFromAPushOpensTheDetail) {
    // The payload arrives in the launch options instead of through deliver(). PushLaunch is the
    // last launch step, and the detail opens after the same 0.2 s delay.
    launch({{services::PushService::kLaunchOptionsRemoteNotificationKey, {{"aps", nlohmann::json::object()}, {"videoid", "9"}}}});
    EXPECT_EQ(app->steps.back(), AppDelegate::LaunchStep::PushLaunch);
    main->advance(0.2);
    EXPECT_EQ(openedVid(0), "9");
}

TEST_F(PushTest, NothingOpensWhenTheRootIsNotTheTabShell) {
    launch();
    ui::SharedApplication::shared().setApplicationState(ui::ApplicationState::Background);
    // With a plain screen as root there is no tab bar to open on, and no event is expected either.
    app->setRootViewController(std::make_shared<ui::ViewController>());
    deliver({{"aps", nlohmann::json::object()}, {"videoid", "5"}});
    main->advance(1.0);
    EXPECT_TRUE(events(services::Analytics::umeng()).empty());
}

TEST_F(PushTest, TokenIsKeptAsTextAndReportedEncrypted) {
    launch();
    // Nine raw bytes are kept as hex text in groups of four bytes, with the leftover byte in a
    // short last group.
    services::PushService::shared().deliverToken(std::string("\x0a\x1b\x2c\x3d\x4e\x5f\x60\x71\xff", 9));
    main->runUntilIdle();
    EXPECT_EQ(app->appToken(), "<0a1b2c3d 4e5f6071 ff>");
    // The report goes out asynchronously after the token arrives, so the test waits for the
    // request instead of checking at once.
    ASSERT_TRUE(main->waitUntil([&] { return !backend().requestsTo("add_device_dovenkar.php").empty(); }));
    const auto sent = backend().requestsTo("add_device_dovenkar.php")[0];
    EXPECT_EQ(sent["server"], "back");
    EXPECT_EQ(sent["method"], "POST");
    EXPECT_EQ(sent["form"]["v"], base::Bundle::shortVersion());
    EXPECT_EQ(sent["form"]["bid"], base::Bundle::identifier());
    // The dt field is the description encrypted with the app's DES key. A failed decryption
    // becomes "" and so fails the comparison.
    EXPECT_EQ(decryptUseDESWithkey(sent["form"]["dt"].get<std::string>(), appDESKey()).value_or(""),
              "<0a1b2c3d 4e5f6071 ff>");
}

TEST(DeviceToken, DescribedInGroupsOfFourBytes) {
    // Empty input still gets the angle brackets. Four bytes make one group with no space, and 32
    // bytes make eight groups separated by single spaces.
    EXPECT_EQ(AppDelegate::deviceTokenDescription(""), "<>");
    EXPECT_EQ(AppDelegate::deviceTokenDescription(std::string("\x00\x01\x02\x03", 4)), "<00010203>");
    EXPECT_EQ(AppDelegate::deviceTokenDescription(std::string(32, '\xab')),
              "<abababab abababab abababab abababab abababab abababab abababab abababab>");
}
