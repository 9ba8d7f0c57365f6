/*
 * Runs the start-up sequence in a fixed order and reports each step to launchStepDone. A
 * synchronous start-up request's reply sets review mode, share targets, hosts, the notice and the
 * open-URL blacklist; the window is then shown and the splash starts, but only when the first
 * "adv" entry is a map. A push payload resets the icon badge and, while the app is inactive with a
 * tab bar root, opens a video's detail after a short delay. Reachability changes away from WiFi
 * cancel downloads and, in the player, raise one tagged alert whose buttons come back here. comm_
 * is shared by the start-up request, the token report and the splash.
 */
#include "app/AppDelegate.h"

#include <cstdlib>

#include "ads/LaunchSplash.h"
#include "app/DeepLinkTarget.h"
#include "app/MainStoryboard.h"
#include "model/ApiResponse.h"
#include "net/ApiServerConfig.h"
#include "net/NSString_DES.h"
#include "pipeline/DownloadControl.h"
#include "pipeline/M3u8Parser.h"
#include "pipeline/SqliteHandle.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Settings.h"
#include "platform/base/Text.h"
#include "platform/services/Analytics.h"
#include "platform/services/PushService.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TabBarItem.h"
#include "store/PListHandle.h"

namespace {

// Weak, so the process-wide accessor never keeps the delegate alive; shared() gives none once the
// owner releases it.
std::weak_ptr<AppDelegate> gShared;

// The truth value of a bool or a number; anything else (or nothing) is false.
bool truthOf(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>();
    // Any nonzero number counts, so 0.5 and -1 are true and 0 is false.
    if (value.is_number()) return value.get<double>() != 0;
    return false;
}

// Returns null both for a non-object and for a missing key, so callers only need to test the type
// of the result.
nlohmann::json valueFor(const nlohmann::json& data, const char* key) {
    if (!data.is_object()) return nullptr;
    const auto it = data.find(key);
    return it == data.end() ? nlohmann::json() : *it;
}

// A payload's video id as text: text as it is, a number in decimal; nothing for anything else.
std::optional<std::string> videoIdText(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    // An integer prints as its decimal digits, for example 12345 gives "12345". A float goes
    // through "%.15g", so 12345.0 also gives "12345".
    if (value.is_number_integer()) return value.dump();
    if (value.is_number_float()) return base::Text::format("%.15g", value.get<double>());
    return std::nullopt;
}

// The whole number a badge shows, read as far as it goes ("12" is 12, none or "新" is 0).
int64_t badgeCount(const std::optional<std::string>& badge) {
    if (!badge) return 0;
    // strtoll stops at the first non-digit, so "12新" gives 12 and "新" gives 0.
    return std::strtoll(badge->c_str(), nullptr, 10);
}

}  // namespace

AppDelegate::AppDelegate() = default;
AppDelegate::~AppDelegate() = default;

std::shared_ptr<AppDelegate> AppDelegate::shared() { return gShared.lock(); }

void AppDelegate::setShared(std::shared_ptr<AppDelegate> delegate) { gShared = delegate; }

// ---- 1. Life cycle ---------------------------------------------------------------------------

bool AppDelegate::applicationDidFinishLaunchingWithOptions(ui::SharedApplication& application,
                                                           const nlohmann::json& launchOptions) {
    application.setStatusBarHidden(false);
    application.setStatusBarStyle(ui::StatusBarStyle::Default);
    launchStepDone(LaunchStep::StatusBar);

    registerForPush();
    launchStepDone(LaunchStep::PushRegistration);

    // The token starts empty; applicationDidRegisterForRemoteNotificationsWithDeviceToken fills it
    // in.
    appToken_ = "";
    launchStepDone(LaunchStep::Token);

    createPListFiles();
    launchStepDone(LaunchStep::PListFiles);

    startAnalytics();
    launchStepDone(LaunchStep::Analytics);

    SqliteHandle::zvxDatabaseFileHandle();
    SqliteHandle::initDatabase();
    launchStepDone(LaunchStep::Database);

    // Both singletons exist before requestStartupConfiguration asks ApiServerConfig for the
    // start-up address.
    DownloadControl::sharedInstance();
    ApiServerConfig::sharedInstance();
    launchStepDone(LaunchStep::Managers);

    application.setApplicationIconBadgeNumber(0);
    launchStepDone(LaunchStep::IconBadge);

    watchNetwork();
    launchStepDone(LaunchStep::Reachability);

    requestStartupConfiguration();
    launchStepDone(LaunchStep::InitRequest);

    // The request is synchronous, so apiRes already holds the reply. Without a reply, data is
    // null: the flags become false, the share list and blacklist become empty, and the hosts stay
    // as they were.
    const auto& reply = comm_->apiRes();
    const nlohmann::json data = reply ? reply->data : nlohmann::json();
    applyStartupReply(data);
    launchStepDone(LaunchStep::ReplyApplied);

    // The splash reads its entry's fields, so only a map starts one.
    const nlohmann::json adv = valueFor(data, "adv");
    if (adv.is_array() && !adv.empty() && adv.front().is_object()) {
        // The window is made key and visible only on this path, before the splash, which draws
        // over it.
        makeWindowKeyAndVisible();
        currentAdConfig_ = adv.front();
        // A text or numeric id becomes the splash's id string; any other type gives "".
        adIdStr_ = videoIdText(valueFor(currentAdConfig_, "id")).value_or("");
        startLaunchSplash();
        launchStepDone(LaunchStep::Splash);
    }

    // Unlike applicationDidReceiveRemoteNotification, this path does not require "aps", only that
    // the payload is a map.
    const nlohmann::json payload = valueFor(launchOptions, services::PushService::kLaunchOptionsRemoteNotificationKey);
    if (payload.is_object()) {
        notificationsHandle(payload, true);
        launchStepDone(LaunchStep::PushLaunch);
    }
    return true;
}

void AppDelegate::registerForPush() {
    const int types = services::PushService::Badge | services::PushService::Sound | services::PushService::Alert;
    // Weak captures let a late callback do nothing once the delegate is gone.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    services::PushService::Receiver receiver{
        [weak](const std::string& token) {
            if (auto self = weak.lock())
                self->applicationDidRegisterForRemoteNotificationsWithDeviceToken(ui::SharedApplication::shared(), token);
        },
        [weak](const nlohmann::json& payload) {
            if (auto self = weak.lock())
                self->applicationDidReceiveRemoteNotification(ui::SharedApplication::shared(), payload);
        },
    };
    // Systems before 8 register for remote notifications directly, later ones register the
    // notification settings first; the push service here has the one registration for both.
    services::PushService::shared().registerForRemoteNotifications(types, std::move(receiver));
}

void AppDelegate::createPListFiles() {
    // The last three files are created with initial values (false, false and -1).
    PListHandle::createPListFile("SearchHistory.plist", PListHandle::kArrayType);
    PListHandle::createPListFile("History.plist", PListHandle::kArrayType);
    PListHandle::createPListFile("Favorite.plist", PListHandle::kArrayType);
    PListHandle::createPListFileWithData("Wifi3GConfig.plist", PListHandle::kArrayType, false);
    PListHandle::createPListFileWithData("DownloadWhilePlay.plist", PListHandle::kArrayType, false);
    PListHandle::createPListFileWithData("Downloadnums.plist", PListHandle::kArrayType, -1);
}

void AppDelegate::startAnalytics() {
    auto& umeng = services::Analytics::umeng();
    umeng.setAppVersion(base::Bundle::shortVersion());
    // The app key comes from the "umeng_app_key" setting and falls back to kDefaultUmengKey.
    umeng.startWithAppkey(base::Settings::value("umeng_app_key", kDefaultUmengKey));
    auto& google = services::Analytics::google();
    google.configure();
    google.setReportsUncaughtExceptions(true);
}

void AppDelegate::watchNetwork() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    reachabilityObservation_ = base::Observation(services::kReachabilityChangedNotification,
                                                 [weak](const std::string&, const nlohmann::json& userInfo) {
                                                     if (auto self = weak.lock()) self->reachabilityChanged(userInfo);
                                                 });
    // reachabilityChanged asks this monitor when a change notice carries no status of its own.
    hostReach_ = services::Reachability::reachabilityWithHostName(kReachabilityHost);
    hostReach_->startNotifier();
}

void AppDelegate::requestStartupConfiguration() {
    comm_ = Communication::init();
    // The client is synchronous so the reply is ready when startRequestGet returns, and it
    // decrypts the reply.
    comm_->setIsSync(true);
    comm_->setNeedDecrypt(true);
    Communication::Params params = Communication::Params::object();
    params["id"] = base::Device::vendorIdentifier();
    params["t"] = "launch";
    // "%lu" of 0 sends "0" as the "p" parameter.
    params["p"] = base::Text::format("%lu", 0ul);
    // Synchronous on the main thread: the reply has been handled when this returns.
    comm_->startRequestGet(ApiServerConfig::sharedInstance().API_Init(), std::nullopt, params);
}

void AppDelegate::applyStartupReply(const nlohmann::json& data) {
    inReview_ = truthOf(valueFor(data, "inreview"));
    showShare_ = truthOf(valueFor(data, "showshare"));

    const nlohmann::json pagead = valueFor(data, "pagead");
    // A "pagead" that is not a map is stored as null.
    adWebPage_ = pagead.is_object() ? pagead : nlohmann::json();

    // Cleared first, so each reply replaces the list. Entries that ShareObj::initWithDic rejects
    // are skipped, and each kept entry takes its key as shareType.
    share_list_.clear();
    const nlohmann::json share = valueFor(data, "share");
    if (share.is_object()) {
        for (const auto& [name, entry] : share.items()) {
            auto target = ShareObj::initWithDic(entry);
            if (!target) continue;
            target->shareType = name;
            // The WeChat app is registered only for a "weixin" entry that carries an appid.
            if (name == "weixin" && target->appid) services::ChatShare::wechat().registerApp(*target->appid);
            share_list_.push_back(std::move(target));
        }
    }

    auto& config = ApiServerConfig::sharedInstance();
    const nlohmann::json front = valueFor(data, "frontend_base");
    // Each host changes only when the reply gives it as text.
    if (front.is_string()) config.setHost_frontend(front.get<std::string>());
    const nlohmann::json back = valueFor(data, "backend_base");
    if (back.is_string()) config.setHost_backend(back.get<std::string>());

    notice_ = Notice::initWithDic(valueFor(data, "notice"));

    app_black_list_.clear();
    const nlohmann::json blacklist = valueFor(data, "openurl_blacklists");
    if (blacklist.is_array()) {
        for (const auto& entry : blacklist) {
            // Entries that are not text are dropped, so an array holding only numbers hands the
            // resolver an empty list.
            if (entry.is_string()) app_black_list_.push_back(entry.get<std::string>());
        }
    }
    // The resolver's hidden web view applies the list; without one it refuses nothing.
    M3u8Parser::setAppBlackList(blacklist.is_array() ? std::optional(app_black_list_) : std::nullopt);
}

void AppDelegate::startLaunchSplash() {
    // window_ has already been set by makeWindowKeyAndVisible, which runs just before this on the
    // launch path.
    launchSplash_ = LaunchSplash::start(currentAdConfig_, adIdStr_, window_, rootViewController(), comm_);
}

void AppDelegate::applicationDidBecomeActive(ui::SharedApplication&) {
    base::log("applicationDidBecomeActive");
    // The player is told only while inPlayer_ is set and a player is open; the notice is posted
    // either way.
    if (inPlayer_) {
        if (auto live = player()) live->playerDidBecomeActive();
    }
    base::NotificationCenter::defaultCenter().post(kAppDidActiveNotification);
}

void AppDelegate::applicationWillResignActive(ui::SharedApplication&) { base::log("applicationWillResignActive"); }

void AppDelegate::applicationDidEnterBackground(ui::SharedApplication&) { base::log("applicationDidEnterBackground"); }

void AppDelegate::applicationWillEnterForeground(ui::SharedApplication&) {
    base::log("applicationWillEnterForeground");
}

// ---- 2. Push -----------------------------------------------------------------------------------

std::string AppDelegate::deviceTokenDescription(const std::string& tokenBytes) {
    // Bytes 0a 1b 2c 3d 4e become "<0a1b2c3d 4e>": a space goes before every fourth byte after the
    // first.
    static const char* kHex = "0123456789abcdef";
    std::string text = "<";
    for (size_t i = 0; i < tokenBytes.size(); ++i) {
        if (i > 0 && i % 4 == 0) text += ' ';
        const auto byte = static_cast<unsigned char>(tokenBytes[i]);
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0f];
    }
    return text + ">";
}

void AppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(ui::SharedApplication&,
                                                                              const std::string& deviceToken) {
    appToken_ = deviceTokenDescription(deviceToken);
    const auto encrypted = encryptUseDESWithkey(appToken_, appDESKey());
    // When encryption fails, no report is sent, but appToken_ keeps the new text.
    if (!encrypted) return;
    if (!comm_) comm_ = Communication::init();
    // This switches the shared client to asynchronous for every later user, the splash included.
    comm_->setIsSync(false);
    Communication::Params params = Communication::Params::object();
    params["v"] = base::Bundle::shortVersion();
    params["dt"] = *encrypted;
    params["bid"] = base::Bundle::identifier();
    comm_->startRequestPost(ApiServerConfig::sharedInstance().API_Token_Send(), std::nullopt, params);
}

void AppDelegate::applicationDidReceiveRemoteNotification(ui::SharedApplication&, const nlohmann::json& payload) {
    if (payload.is_object() && payload.contains("aps")) notificationsHandle(payload, false);
}

void AppDelegate::notificationsHandle(const nlohmann::json& payload, bool) {
    auto& application = ui::SharedApplication::shared();
    application.setApplicationIconBadgeNumber(0);
    // An active app still gets its badge reset but logs and opens nothing.
    if (application.isActive()) return;
    if (!std::dynamic_pointer_cast<ui::TabBarController>(rootViewController())) return;

    // A payload without a usable video id still counts as a launch from a push, but opens nothing.
    const std::optional<std::string> vid = videoIdText(valueFor(payload, "videoid"));
    const std::string label = vid.value_or("");
    services::Analytics::umeng().event(kPushLaunchEvent, {{"videoid", label}});
    services::Analytics::google().event(kPushLaunchEvent,
                                        {{"category", "action"}, {"action", kPushLaunchEvent}, {"label", label}});

    // The push launch is already counted in analytics. An empty id or "0" stops here without
    // opening a screen.
    if (!vid || vid->empty() || *vid == "0") return;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The detail opens kDeepLinkDelay (0.2 s) later. The weak capture skips it if the delegate is
    // gone by then.
    base::postToMainDelayed(kDeepLinkDelay, [weak, id = *vid] {
        if (auto self = weak.lock()) self->openDetail(id);
    });
}

void AppDelegate::openDetail(const std::string& vid) {
    // The detail is pushed onto the selected tab's navigation controller. Any cast that fails
    // returns silently.
    auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(rootViewController());
    if (!tabs) return;
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(tabs->selectedViewController());
    if (!nav) return;
    auto detail = MainStoryboard::load()->instantiateViewControllerWithIdentifier(MainStoryboard::kDetailView);
    auto target = std::dynamic_pointer_cast<DeepLinkTarget>(detail);
    if (!target) return;
    target->setVid(vid);
    nav->pushViewController(detail, true);
}

// ---- 3. Network --------------------------------------------------------------------------------

void AppDelegate::reachabilityChanged(const nlohmann::json& userInfo) {
    const nlohmann::json status = valueFor(userInfo, "status");
    // A notice without a status of its own: ask the monitor.
    const auto now = status.is_number_integer() ? static_cast<services::NetworkStatus>(status.get<int>())
                     : hostReach_                ? hostReach_->currentReachabilityStatus()
                                                 : services::NetworkStatus::NotReachable;
    // Only WiFi is left alone. Any other status, NotReachable included, cancels all downloads.
    if (now == services::NetworkStatus::ReachableViaWiFi) return;

    DownloadControl::sharedInstance()->cancelAllDownloads();
    // showNetworkAlert_ keeps a second alert from stacking while one is up; any button clears it.
    if (inPlayer_ && !showNetworkAlert_) {
        auto alert = ui::AlertView::make("提示", "系统监测到您处于非WiFi状态，已经暂停播放/下载", weak_from_this(), "退出",
                                         {"继续播放"});
        alert->setTag(kNetworkAlertTag);
        alert->show();
        showNetworkAlert_ = true;
    }
}

void AppDelegate::alertViewClickedButtonAtIndex(ui::AlertView& alert, long buttonIndex) {
    if (alert.tag() != kNetworkAlertTag) {
        // Alerts with any other tag go to the splash hook, which does nothing unless a subclass
        // overrides it.
        splashAlertViewClickedButtonAtIndex(alert, buttonIndex);
        return;
    }
    // The cancel button closes the open player; the other button only dismisses the alert.
    if (buttonIndex == alert.cancelButtonIndex()) {
        if (auto live = player()) live->event_touch_close();
    }
    showNetworkAlert_ = false;
}

// ---- 4. Other apps -----------------------------------------------------------------------------

bool AppDelegate::applicationOpenURL(ui::SharedApplication&, const std::string& url,
                                     const std::string& sourceApplication, const nlohmann::json&) {
    base::log("%s", sourceApplication.c_str());
    // Share results are routed by the calling app's bundle id. Any other source returns true
    // without handling the URL.
    if (sourceApplication == "com.tencent.xin") return services::ChatShare::wechat().handleOpenURL(url, shareManager_.get());
    if (sourceApplication == "com.sina.weibo") return services::ChatShare::weibo().handleOpenURL(url, shareManager_.get());
    return true;
}

// ---- 5. Shell ----------------------------------------------------------------------------------

void AppDelegate::addBadgeInTabbar(size_t index, int64_t count, bool append) {
    auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(rootViewController());
    // A missing tab bar or an index past the last tab does nothing.
    if (!tabs || index >= tabs->viewControllers().size()) return;
    const auto& item = tabs->viewControllers()[index]->tabBarItem();
    // With append, a badge showing "3" and a count of 2 give "5". A badge of "1" and a count of -1
    // give 0, which removes the badge.
    if (append) count += badgeCount(item->badgeValue());
    if (count == 0) item->setBadgeValue(std::nullopt);
    else item->setBadgeValue(base::Text::format("%ld", static_cast<long>(count)));
}

ui::InterfaceOrientationMask AppDelegate::applicationSupportedInterfaceOrientationsForWindow(
    ui::SharedApplication&, const ui::Window*) const {
    // Only landscape-right is allowed while in the player, and only portrait otherwise.
    return inPlayer_ ? ui::OrientationMask::LandscapeRight : ui::OrientationMask::Portrait;
}

std::shared_ptr<ui::ViewController> AppDelegate::rootViewController() const {
    // Falls back to the application's root when no storyboard root was set.
    return root_ ? root_ : ui::SharedApplication::shared().rootViewController();
}

void AppDelegate::makeWindowKeyAndVisible() {
    auto& application = ui::SharedApplication::shared();
    // Reuses the application's window if it has one, otherwise creates one. The window and the
    // root are installed only when they differ from the application's.
    if (!window_) window_ = application.window() ? application.window() : std::make_shared<ui::Window>();
    if (application.window() != window_) application.setWindow(window_);
    if (root_ && application.rootViewController() != root_) application.setRootViewController(root_);
    window_->makeKeyAndVisible();
}
