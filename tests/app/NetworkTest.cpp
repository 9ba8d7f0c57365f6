/*
 * Runs the launched app through network changes and activation. Each change sets a simulated
 * reachability status and runs the main loop until idle so that the app has reacted; the test then
 * checks alerts, the player stub, the download control and orientation. The network alert appears
 * only while the player is up, and leaving WiFi stops every active download. FakePlayer counts the
 * two player calls the app makes.
 */
#include "AppFixture.h"
#include "pipeline/DownloadControl.h"
#include "pipeline/VideoDownloader.h"
#include "store/PListHandle.h"

using services::NetworkStatus;
using services::Reachability;

namespace {

// Counts the app's calls instead of playing anything.
class FakePlayer : public LivePlayer {
public:
    int closed = 0;
    int activated = 0;
    void playerDidBecomeActive() override { ++activated; }
    void event_touch_close() override { ++closed; }
};

}  // namespace

class NetworkTest : public AppFixture {
protected:
    void change(NetworkStatus status) {
        Reachability::setSimulatedStatus(status);
        // Runs the main loop until idle, so whatever the change set going has run before the test
        // looks.
        main->runUntilIdle();
    }
    std::vector<std::shared_ptr<ui::AlertView>> networkAlerts() {
        std::vector<std::shared_ptr<ui::AlertView>> out;
        for (auto& alert : ui::AlertView::visibleAlerts()) {
            // Filtering by tag keeps other alerts out of the count.
            if (alert->tag() == AppDelegate::kNetworkAlertTag) out.push_back(alert);
        }
        return out;
    }
    std::shared_ptr<FakePlayer> player = std::make_shared<FakePlayer>();
};

TEST_F(NetworkTest, PlayerUpSeesOneAlertUntilAButtonIsPressed) {
    launch();
    app->setInPlayer(true);
    app->setPlayer(player);

    // Two changes, yet only one alert: a second change does not stack another while the first is
    // up.
    change(NetworkStatus::ReachableViaWWAN);
    change(NetworkStatus::NotReachable);
    auto alerts = networkAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "提示");
    EXPECT_EQ(alerts[0]->message(), "系统监测到您处于非WiFi状态，已经暂停播放/下载");
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "退出");
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(1), "继续播放");

    // "继续播放" only dismisses; the next change may alert again.
    alerts[0]->clickButtonAtIndex(1);
    EXPECT_EQ(player->closed, 0);
    // Dismissing clears the flag, so a later change may alert again.
    EXPECT_FALSE(app->showNetworkAlert());
    change(NetworkStatus::ReachableViaWiFi);
    // A return to WiFi puts up no alert.
    EXPECT_TRUE(networkAlerts().empty());
    change(NetworkStatus::ReachableViaWWAN);
    alerts = networkAlerts();
    ASSERT_EQ(alerts.size(), 1u);

    // "退出" closes the player.
    alerts[0]->clickButtonAtIndex(0);
    EXPECT_EQ(player->closed, 1);
    EXPECT_TRUE(networkAlerts().empty());
}

TEST_F(NetworkTest, NoAlertWithoutThePlayer) {
    launch();
    change(NetworkStatus::ReachableViaWWAN);
    EXPECT_TRUE(networkAlerts().empty());
    EXPECT_FALSE(app->showNetworkAlert());
}

TEST_F(NetworkTest, LeavingWiFiStopsEveryDownloadEvenWhenMobileDataIsAllowed) {
    launch();
    // Stores true in Wifi3GConfig.plist; the test's name calls this allowing mobile data, and the
    // downloads still stop below.
    PListHandle::addObjectToArray("Wifi3GConfig.plist", true,
                                  [](const nlohmann::json&, size_t, bool&) { return true; });
    auto control = DownloadControl::sharedInstance();
    control->claimActive(DownloadKey::stored("episode-a"), VideoDownloader::init());
    control->claimActive(DownloadKey::stored("episode-b"), VideoDownloader::init());
    ASSERT_EQ(control->downloadVideos().size(), 2u);

    change(NetworkStatus::ReachableViaWWAN);
    EXPECT_TRUE(control->downloadVideos().empty());

    // A download claimed while on mobile data survives the move back to WiFi: returning to WiFi
    // stops nothing.
    control->claimActive(DownloadKey::stored("episode-c"), VideoDownloader::init());
    change(NetworkStatus::ReachableViaWiFi);
    EXPECT_EQ(control->downloadVideos().size(), 1u);
    // The download control is shared, so it is emptied for the next test.
    control->cancelAllDownloads();
}

TEST_F(NetworkTest, ActivationTellsTheLivePlayerAndPostsAppDidActive) {
    int posted = 0;
    base::Observation observation(AppDelegate::kAppDidActiveNotification,
                                  [&](const std::string&, const nlohmann::json& info) {
                                      EXPECT_TRUE(info.is_null());
                                      ++posted;
                                  });
    launch();
    // The first activation after launch counts too.
    EXPECT_EQ(posted, 1);

    app->setPlayer(player);
    app->applicationDidBecomeActive(ui::SharedApplication::shared());
    // Only a player that is both set and in use is told.
    EXPECT_EQ(player->activated, 0);  // set but not on screen
    app->setInPlayer(true);
    app->applicationDidBecomeActive(ui::SharedApplication::shared());
    EXPECT_EQ(player->activated, 1);
    // 3 = the launch's activation plus the two explicit ones; the notice is posted each time,
    // whether or not a player is told.
    EXPECT_EQ(posted, 3);
}

TEST_F(NetworkTest, OrientationFollowsThePlayer) {
    launch();
    auto& application = ui::SharedApplication::shared();
    auto shell = ui::SharedApplication::shared().rootViewController();
    // Portrait outside the player; inside it, only landscape right and no autorotation.
    EXPECT_EQ(app->applicationSupportedInterfaceOrientationsForWindow(application, app->window().get()),
              ui::OrientationMask::Portrait);
    EXPECT_TRUE(shell->shouldAutorotate());
    EXPECT_EQ(shell->supportedInterfaceOrientations(), ui::OrientationMask::Portrait);
    app->setInPlayer(true);
    EXPECT_EQ(app->applicationSupportedInterfaceOrientationsForWindow(application, app->window().get()),
              ui::OrientationMask::LandscapeRight);
    EXPECT_FALSE(shell->shouldAutorotate());
}
