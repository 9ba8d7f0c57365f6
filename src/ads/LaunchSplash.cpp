/*
 * Starts the launch ad chosen by the entry's "id". GDT and Baidu use `AdSplash` objects whose
 * notices come back through `adNotice`. InMobi uses `InMobiSplashViewController`, with a
 * placeholder view covering the root until that controller loads or dismisses. The custom source
 * shows an alert whose OK button reports the click and opens a URL. Every source uses the launch
 * image as its background colour when `launchImage` finds one.
 */
#include "ads/LaunchSplash.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "ads/AdConfig.h"
#include "ads/AdSourceId.h"
#include "net/ApiServerConfig.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SharedApplication.h"
#include "util/Reply.h"

std::shared_ptr<LaunchSplash> LaunchSplash::start(const nlohmann::json& entry, const std::string& adIdStr,
                                                  std::shared_ptr<ui::Window> window,
                                                  std::shared_ptr<ui::ViewController> root,
                                                  std::shared_ptr<Communication> comm) {
    auto splash = std::make_shared<LaunchSplash>();
    splash->currentAdConfig_ = entry;
    splash->adIdStr_ = adIdStr;
    splash->window_ = std::move(window);
    splash->root_ = root;
    splash->comm_ = std::move(comm);
    // With no launch image for this screen, `adBgColor_` keeps its default.
    if (auto image = launchImage()) splash->adBgColor_ = ui::Color::fromPatternImage(image);
    const Reply reply(splash->currentAdConfig_);
    switch (reply["id"].integer(-1)) {
        case AdSourceId::kSplashGDT: splash->loadGDTSplash(); break;
        case AdSourceId::kSplashCustom: splash->customSplash(); break;
        case AdSourceId::kSplashBaidu: splash->loadBaiduSplash(); break;
        case AdSourceId::kSplashInMobi: splash->loadInMobiSplash(); break;
        // An unknown or missing id starts nothing and returns null.
        default: return nullptr;
    }
    return splash;
}

std::string LaunchSplash::launchImageKey() {
    const ui::Rect bounds = ui::Screen::main().bounds();
    const auto& device = ui::Device::current();
    // The key is long side, short side, whole scale, major system version and orientation. A
    // 568×320 portrait screen at scale 2 on major version 9 gives "568,320,2,9,p".
    const long longSide = static_cast<long>(std::max(bounds.width(), bounds.height()));
    const long shortSide = static_cast<long>(std::min(bounds.width(), bounds.height()));
    const long scale = static_cast<long>(device.screenScale());
    const long major = std::strtol(device.systemVersion().c_str(), nullptr, 10);
    return base::Text::format("%li,%li,%li,%li,%s", longSide, shortSide, scale, major,
                              ui::isLandscape(device.orientation()) ? "l" : "p");
}

std::optional<std::string> LaunchSplash::launchImageFile(const std::string& key) {
    static const std::map<std::string, std::string> table{
        {"568,320,2,7,p", "LaunchImage-700-568h@2x.png"},
        {"568,320,2,8,p", "LaunchImage-568h@2x.png"},
        {"568,320,2,9,p", "LaunchImage-568h@2x.png"},
        {"568,320,2,10,p", "LaunchImage-568h@2x.png"},
        {"1024,768,2,7,p", "LaunchImage-700-Portrait@2x~ipad.png"},
        {"1024,768,1,7,p", "LaunchImage-700-Portrait~ipad.png"},
        {"480,320,2,7,p", "LaunchImage-700@2x.png"},
        {"1024,768,2,8,p", "LaunchImage-Portrait@2x~ipad.png"},
        {"1024,768,2,9,p", "LaunchImage-Portrait@2x~ipad.png"},
        {"1024,768,2,10,p", "LaunchImage-Portrait@2x~ipad.png"},
        {"1024,768,1,8,l", "LaunchImage-Portrait~ipad.png"},
        {"1024,768,1,9,l", "LaunchImage-Portrait~ipad.png"},
        {"1024,768,1,10,l", "LaunchImage-Portrait~ipad.png"},
        {"480,320,2,8,p", "LaunchImage@2x.png"},
        {"480,320,2,9,p", "LaunchImage@2x.png"},
        {"667,375,2,8,p", "LaunchImage-800-667h@2x.png"},
        {"667,375,2,9,p", "LaunchImage-800-667h@2x.png"},
        {"667,375,2,10,p", "LaunchImage-800-667h@2x.png"},
        {"736,414,3,8,p", "LaunchImage-800-Portrait-736h@3x.png"},
        {"736,414,3,9,p", "LaunchImage-800-Portrait-736h@3x.png"},
        {"736,414,3,10,p", "LaunchImage-800-Portrait-736h@3x.png"},
    };
    const auto it = table.find(key);
    // A screen or version missing from the table gives no file, so there is no launch background.
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<ui::Image> LaunchSplash::launchImage() {
    const auto file = launchImageFile(launchImageKey());
    return file ? ui::Image::named(*file) : nullptr;
}

std::string LaunchSplash::entryText(const std::string& key) const {
    const auto config = AdConfig::initWithDic(currentAdConfig_);
    // An entry that `AdConfig` cannot read gives an empty string for every key.
    if (!config) return "";
    if (key == "appkey") return config->appkey.value_or("");
    // Any key other than "appkey" returns the placement id.
    return config->placeid.value_or("");
}

void LaunchSplash::loadGDTSplash() {
    gdt_splash_ = std::make_shared<services::AdSplash>(services::AdNetwork::GDT);
    gdt_splash_->setValue("appkey", entryText("appkey"));
    gdt_splash_->setValue("placementId", entryText("placeid"));
    gdt_splash_->setValue("fetchDelay", 3);
    gdt_splash_->setBackgroundColor(adBgColor_);
    gdt_splash_->setDelegate(weak_from_this());
    gdt_splash_->loadAndShowIn(window_);
}

void LaunchSplash::loadBaiduSplash() {
    if (!window_) return;
    // The Baidu ad draws into its own container over the whole window; `adNotice` removes the
    // container on failure, click or dismissal.
    baidu_customSplashView_ = std::make_shared<ui::View>(window_->frame());
    baidu_customSplashView_->setBackgroundColor(adBgColor_);
    baidu_customSplashView_->setIdentifier("baidu_splash_container");
    window_->addSubview(baidu_customSplashView_);
    baidu_splash_ = std::make_shared<services::AdSplash>(services::AdNetwork::Baidu);
    baidu_splash_->setDelegate(weak_from_this());
    baidu_splash_->setValue("AdUnitTag", entryText("placeid"));
    baidu_splash_->setValue("canSplashClick", true);
    baidu_splash_->loadAndShowIn(baidu_customSplashView_);
}

void LaunchSplash::loadInMobiSplash() {
    // The controller is created and asks the cache for an ad even when the root or window is gone
    // and no placeholder is added.
    inmobiSplashVC_ = InMobiSplashViewController::init();
    inmobiSplashVC_->setDelegate(weak_from_this());
    auto root = root_.lock();
    if (!root || !window_) return;
    inmobi_splash_view_ = std::make_shared<ui::View>(window_->frame());
    inmobi_splash_view_->setBackgroundColor(adBgColor_);
    inmobi_splash_view_->setIdentifier("inmobi_splash_placeholder");
    root->view()->addSubview(inmobi_splash_view_);
}

void LaunchSplash::customSplash() {
    const Reply data(currentAdConfig_);
    if (!data["data"].isObject()) return;
    const auto cancel = data["data"]["cancelbtn"].string();
    const auto ok = data["data"]["okbtn"].string();
    // An alert without any button could never be closed.
    if (!cancel && !ok) return;
    // The OK text is the only other button, so `firstOtherButtonIndex` refers to it.
    std::vector<std::string> others;
    if (ok) others.push_back(*ok);
    alert_ = ui::AlertView::make(data["data"]["title"].text(), "", weak_from_this(), cancel, others);
    alert_->show();
}

void LaunchSplash::alertViewClickedButtonAtIndex(ui::AlertView& alert, long buttonIndex) {
    // Decided by the button's role, not by a fixed index.
    if (buttonIndex == alert.cancelButtonIndex() || buttonIndex != alert.firstOtherButtonIndex()) return;
    reportAdClick();
    const Reply data(currentAdConfig_);
    if (auto url = data["data"]["url"].string()) ui::SharedApplication::shared().openURL(*url);
}

void LaunchSplash::reportAdClick() {
    // The communication object passed to `start` is reused when present; otherwise one is made on
    // first use.
    if (!comm_) comm_ = Communication::init();
    comm_->setIsSync(false);
    comm_->startRequestPost(ApiServerConfig::sharedInstance().API_Ad_Send(), std::nullopt,
                            {{"i", adIdStr_}, {"v", base::Bundle::shortVersion()}, {"d", base::Device::vendorIdentifier()}});
}

void LaunchSplash::adNotice(services::AdObject& ad, services::AdNotice notice, const std::optional<base::Error>&) {
    using services::AdNotice;
    // Notices are routed by comparing the sender's address with each held splash object.
    if (&ad == gdt_splash_.get()) {
        switch (notice) {
            // For GDT, only the shown notice triggers a report; the other notices are only logged.
            case AdNotice::Shown: reportAdClick(); break;
            case AdNotice::Failed: base::log("开屏广告展示失败"); break;
            case AdNotice::WentToBackground: base::log("应用进入后台时回调"); break;
            case AdNotice::Clicked: base::log("开屏广告点击回调"); break;
            case AdNotice::Dismissed: base::log("开屏广告关闭回调"); break;
            default: break;
        }
        return;
    }
    if (&ad == baidu_splash_.get()) {
        if (notice == AdNotice::Shown) {
            reportAdClick();
        } else if (notice == AdNotice::Failed || notice == AdNotice::Clicked || notice == AdNotice::Dismissed) {
            if (baidu_customSplashView_) baidu_customSplashView_->removeFromSuperview();
        }
    }
}

std::optional<std::string> LaunchSplash::publisherId(services::AdObject&) { return entryText("appkey"); }

void LaunchSplash::removeInMobiPlaceholder() {
    if (inmobi_splash_view_) inmobi_splash_view_->removeFromSuperview();
}

void LaunchSplash::inMobiSplashViewControllerDidSplashAdLoad(InMobiSplashViewController& splash, bool loaded) {
    // A load with no ad just uncovers the root.
    if (!loaded) {
        removeInMobiPlaceholder();
        return;
    }
    auto root = root_.lock();
    // With the root gone or already presenting another screen, the splash is dismissed without
    // being shown. This is why `splashAdDidFill` checks `dismissed_` again after this callback.
    if (!root || root->presentedViewController()) {
        // Something else is up already: the splash gives way.
        removeInMobiPlaceholder();
        splash.dismissSplash(false);
        return;
    }
    // Presenting loads the splash's view, and `viewDidLoad` then renders the data parsed just
    // before this callback.
    root->presentViewController(inmobiSplashVC_, false);
    reportAdClick();
}

void LaunchSplash::inMobiSplashViewControllerDidSplashAdDismiss(InMobiSplashViewController& splash, bool) {
    removeInMobiPlaceholder();
    // Only the splash itself is taken away, never a screen the root presents for another reason.
    auto root = root_.lock();
    // If the splash was never presented (for example, no fill), only the placeholder is removed.
    if (root && root->presentedViewController().get() == &splash) root->dismissViewController(false);
}
