#pragma once
// The application delegate: runs the start-up sequence, fetches and applies the backend's
// start-up configuration, and then holds the app-wide state that screens read.
//
// Sections:
//   1. Life cycle      start-up, activation, the calls that only log
//   2. Push            device token report, payloads and the deep link into a video's detail
//   3. Network         reachability changes, the non-WiFi alert (tag 9) and its buttons
//   4. Other apps      share results coming back by URL
//   5. Shell           tab badges, orientation per window, the window and its root
//   6. App-wide state  review mode, share switch, web-ad entry, share targets, notice, blacklist,
//                      device token, the player, the share manager
//
// Everything here runs on the main thread. One instance per process, reachable through shared().

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/LivePlayer.h"
#include "model/Notice.h"
#include "model/ShareObj.h"
#include "net/Communication.h"
#include "platform/base/NotificationCenter.h"
#include "platform/services/ChatShare.h"
#include "platform/services/Reachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

class LaunchSplash;

class AppDelegate : public ui::AlertViewDelegate, public std::enable_shared_from_this<AppDelegate> {
public:
    // The steps of the start-up sequence, in their order.
    enum class LaunchStep {
        StatusBar,
        PushRegistration,
        Token,
        PListFiles,
        Analytics,
        Database,
        Managers,
        IconBadge,
        Reachability,
        InitRequest,
        ReplyApplied,
        Splash,
        PushLaunch,
    };

    static constexpr int kNetworkAlertTag = 9;
    static constexpr double kDeepLinkDelay = 0.2;
    static constexpr const char* kAppDidActiveNotification = "appDidActive";
    static constexpr const char* kPushLaunchEvent = "APP_DID_LAUNGHED_FROM_APS";
    // Watched for changes only; the monitor never resolves it.
    static constexpr const char* kReachabilityHost = "www.example.com";
    // The page-and-event service's app key (setting "umeng_app_key").
    static constexpr const char* kDefaultUmengKey = "5f3c2a9e8b7d4c1a6e0f9b2d";

    AppDelegate();
    ~AppDelegate() override;

    // The application delegate of this process, or none before start-up (and in tests without one).
    static std::shared_ptr<AppDelegate> shared();
    static void setShared(std::shared_ptr<AppDelegate> delegate);

    // 1. Life cycle --------------------------------------------------------------------------
    // The start-up sequence. Launch options may carry a push payload under
    // services::PushService::kLaunchOptionsRemoteNotificationKey.
    bool applicationDidFinishLaunchingWithOptions(ui::SharedApplication& application,
                                                  const nlohmann::json& launchOptions);
    void applicationDidBecomeActive(ui::SharedApplication& application);
    void applicationWillResignActive(ui::SharedApplication& application);
    void applicationDidEnterBackground(ui::SharedApplication& application);
    void applicationWillEnterForeground(ui::SharedApplication& application);

    // 2. Push --------------------------------------------------------------------------------
    void applicationDidRegisterForRemoteNotificationsWithDeviceToken(ui::SharedApplication& application,
                                                                     const std::string& deviceToken);
    // Only payloads holding "aps" are handled.
    void applicationDidReceiveRemoteNotification(ui::SharedApplication& application, const nlohmann::json& payload);
    void notificationsHandle(const nlohmann::json& payload, bool launchApp);
    // The token's text as the platform describes bytes: "<0a1b2c3d 4e5f...>".
    static std::string deviceTokenDescription(const std::string& tokenBytes);

    // 3. Network -----------------------------------------------------------------------------
    // The monitor's change notice; its user info holds the new "status".
    void reachabilityChanged(const nlohmann::json& userInfo);
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, long buttonIndex) override;

    // 4. Other apps --------------------------------------------------------------------------
    bool applicationOpenURL(ui::SharedApplication& application, const std::string& url,
                            const std::string& sourceApplication, const nlohmann::json& annotation);

    // 5. Shell -------------------------------------------------------------------------------
    // Sets the badge of the tab at `index` to `count`; with `append` the count the badge shows
    // now is added first. A count of 0 removes the badge; an index without a tab does nothing.
    void addBadgeInTabbar(size_t index, int64_t count, bool append);
    ui::InterfaceOrientationMask applicationSupportedInterfaceOrientationsForWindow(ui::SharedApplication& application,
                                                                                  const ui::Window* window) const;

    // The window and the root screen the storyboard gives it. The root is shown (its view
    // loaded) by makeWindowKeyAndVisible, after start-up has applied the reply.
    std::shared_ptr<ui::Window> window() const { return window_; }
    void setWindow(std::shared_ptr<ui::Window> window) { window_ = std::move(window); }
    std::shared_ptr<ui::ViewController> rootViewController() const;
    void setRootViewController(std::shared_ptr<ui::ViewController> root) { root_ = std::move(root); }
    void makeWindowKeyAndVisible();

    // 6. App-wide state ------------------------------------------------------------------------
    bool inPlayer() const { return inPlayer_; }
    void setInPlayer(bool inPlayer) { inPlayer_ = inPlayer; }
    bool inReview() const { return inReview_; }
    void setInReview(bool inReview) { inReview_ = inReview; }
    bool showShare() const { return showShare_; }
    void setShowShare(bool showShare) { showShare_ = showShare; }
    const std::string& appToken() const { return appToken_; }
    void setAppToken(const std::string& appToken) { appToken_ = appToken; }
    const std::vector<std::string>& app_black_list() const { return app_black_list_; }
    void setApp_black_list(std::vector<std::string> list) { app_black_list_ = std::move(list); }
    const std::vector<std::shared_ptr<ShareObj>>& share_list() const { return share_list_; }
    void setShare_list(std::vector<std::shared_ptr<ShareObj>> list) { share_list_ = std::move(list); }
    // The player screen while it is open; it sets itself and none on close.
    std::shared_ptr<LivePlayer> player() const { return player_.lock(); }
    void setPlayer(const std::shared_ptr<LivePlayer>& player) { player_ = player; }
    const std::shared_ptr<Notice>& notice() const { return notice_; }
    void setNotice(std::shared_ptr<Notice> notice) { notice_ = std::move(notice); }
    // The receiver of share results; the detail screen sets its own share manager here.
    const std::shared_ptr<services::ChatResponseReceiver>& shareManager() const { return shareManager_; }
    void setShareManager(std::shared_ptr<services::ChatResponseReceiver> manager) { shareManager_ = std::move(manager); }
    // The start-up reply's "pagead" as it came (null when missing).
    const nlohmann::json& adWebPage() const { return adWebPage_; }
    void setAdWebPage(const nlohmann::json& adWebPage) { adWebPage_ = adWebPage; }

    // The splash state of the first "adv" entry (null and "" while no splash started).
    const nlohmann::json& currentAdConfig() const { return currentAdConfig_; }
    const std::string& adIdStr() const { return adIdStr_; }
    // The start-up request's client, reused for the token report and by the splash.
    const std::shared_ptr<Communication>& comm() const { return comm_; }
    bool showNetworkAlert() const { return showNetworkAlert_; }
    // The launch splash of this run, or none.
    const std::shared_ptr<LaunchSplash>& launchSplash() const { return launchSplash_; }

protected:
    // Starts the launch splash for `currentAdConfig()`.
    virtual void startLaunchSplash();
    // Any alert other than the network alert is the splash's own.
    virtual void splashAlertViewClickedButtonAtIndex(ui::AlertView& alert, long buttonIndex) {}
    // After each start-up step (tests and the launch benchmark watch the order).
    virtual void launchStepDone(LaunchStep step) {}

private:
    void registerForPush();
    static void createPListFiles();
    void startAnalytics();
    void watchNetwork();
    void requestStartupConfiguration();
    void applyStartupReply(const nlohmann::json& data);
    void openDetail(const std::string& vid);

    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::ViewController> root_;

    bool inPlayer_ = false;
    bool inReview_ = false;
    bool showShare_ = false;
    std::string appToken_;
    std::vector<std::string> app_black_list_;
    std::vector<std::shared_ptr<ShareObj>> share_list_;
    std::weak_ptr<LivePlayer> player_;
    std::shared_ptr<Notice> notice_;
    std::shared_ptr<services::ChatResponseReceiver> shareManager_;
    nlohmann::json adWebPage_;

    std::shared_ptr<Communication> comm_;
    std::shared_ptr<services::Reachability> hostReach_;
    base::Observation reachabilityObservation_;
    bool showNetworkAlert_ = false;
    nlohmann::json currentAdConfig_;
    std::string adIdStr_;
    std::shared_ptr<LaunchSplash> launchSplash_;
};
