/*
 * Shows an InMobi splash that the shared cache supplies. `init` configures the cache and registers
 * the controller as a weak receiver. A fill parses the ad into `splashData_`, tells the delegate,
 * and starts a one-second repeating timer that drives the countdown. Every exit funnels through
 * `dismissSplash`, which runs once, stops the timer and reports whether the exit came from a tap.
 * `viewDidLoad` renders whatever data is present when the view is built.
 */
#include "ads/InMobiSplashViewController.h"

#include "platform/base/Base64.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/ui/Font.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SharedApplication.h"
#include "util/Reply.h"

std::shared_ptr<InMobiSplashViewController> InMobiSplashViewController::init() {
    auto splash = std::make_shared<InMobiSplashViewController>();
    splash->inMobiRequestHandler_ = std::make_shared<InMobiRequestHandler>();
    auto& cache = services::InMobiSplashCache::shared();
    // The cache is set up on every `init` with this controller's request handler, before the ad is
    // requested.
    cache.setup(kCacheSize, kTimeoutMs, splash->inMobiRequestHandler_, 1);
    // The cache holds the receiver weakly, so a controller freed before a fill simply receives
    // nothing.
    cache.requestAd(std::weak_ptr<services::InMobiSplashReceiver>(splash));
    return splash;
}

InMobiSplashViewController::~InMobiSplashViewController() {
    // The timer calls back through a weak pointer, but it is invalidated here so it stops firing.
    if (splashTimer_) splashTimer_->invalidate();
}

void InMobiSplashViewController::splashAdDidFill(const services::SplashAd& ad) {
    if (dismissed_) return;
    base::log("onFill");
    const nlohmann::json object = base::Json::parse(ad.responseText);
    // A null result (unreadable `pubContent`) still reports a load to the delegate; `renderAd`
    // then draws nothing.
    splashData_ = extractInmobiSplashAdFromResponseFromAdDictionary(object, ad.images);
    if (auto delegate = delegate_.lock()) delegate->inMobiSplashViewControllerDidSplashAdLoad(*this, true);
    // The delegate may dismiss the splash from its load callback, as `LaunchSplash` does when the
    // root is busy. In that case no timer is started.
    if (dismissed_) return;
    std::weak_ptr<InMobiSplashViewController> weak =
        std::static_pointer_cast<InMobiSplashViewController>(shared_from_this());
    splashTimer_ = base::Timer::scheduled(1.0, true, [weak](base::Timer&) {
        if (auto self = weak.lock()) self->splashStatus();
    });
}

void InMobiSplashViewController::splashAdDidNotFill() {
    base::log("onNoFill");
    dismissSplash(false);
}

std::optional<SplashScreenDataClass> InMobiSplashViewController::extractInmobiSplashAdFromResponseFromAdDictionary(
    const nlohmann::json& ad, const std::map<std::string, std::string>& adImageData) {
    const Reply reply(ad);
    const auto encoded = reply["pubContent"].string();
    // A missing `pubContent` or a failed base64 decode yields null JSON, which fails the object
    // check below.
    const auto decoded = encoded ? base::Base64::decode(*encoded) : std::nullopt;
    const nlohmann::json content = decoded ? base::Json::parse(*decoded) : nlohmann::json();
    if (!content.is_object()) {
        base::log("The Pubcontent in Ad failed to Parse");
        return std::nullopt;
    }
    const Reply pub(content);
    SplashScreenDataClass data;
    data.main_image = pub["screenshots"].json();
    data.landingURL = pub["landingURL"].text();
    // Tracker URLs come from the outer ad object, not from the decoded content. Entries under "8"
    // become click trackers, entries under "18" become render trackers, and non-string entries are
    // skipped.
    for (const auto& url : reply["eventTracking"]["8"]["urls"].items()) {
        if (auto text = url.string()) data.click_trackers.push_back(*text);
    }
    for (const auto& url : reply["eventTracking"]["18"]["urls"].items()) {
        if (auto text = url.string()) data.render_trackers.push_back(*text);
    }
    const Reply image(data.main_image);
    // The picture bytes are matched by the screenshot's URL; with no match `mainImageData` stays
    // empty.
    if (auto it = adImageData.find(image["url"].text()); it != adImageData.end()) data.mainImageData = it->second;
    return data;
}

void InMobiSplashViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    const ui::Rect screen = ui::Screen::main().bounds();
    adImage = std::make_shared<ui::ImageView>();
    adImage->setFrame(screen);
    adImage->setIdentifier("inmobi_splash_image");
    adImage->setUserInteractionEnabled(true);
    std::weak_ptr<InMobiSplashViewController> weak =
        std::static_pointer_cast<InMobiSplashViewController>(shared_from_this());
    adImage->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->OnSplashAdClicked();
    }));
    view()->addSubview(adImage);

    btn_skip = ui::Button::make();
    btn_skip->setFrame(ui::Rect(screen.width() - 80, 30, 70, 25));
    btn_skip->setTitleColor(ui::Color::white());
    btn_skip->titleLabel()->setShadowColor(ui::Color::black());
    btn_skip->titleLabel()->setShadowOffset(ui::Size(0.3, 0.3));
    btn_skip->titleLabel()->setFont(ui::Font::systemFont(14));
    btn_skip->layer().setBorderColor(ui::Color::white());
    btn_skip->layer().setBorderWidth(0.7);
    btn_skip->layer().setCornerRadius(9);
    btn_skip->layer().setShadowColor(ui::Color(0, 1, 0, 1));
    btn_skip->layer().setShadowOffset(ui::Size(0.3, 0.3));
    btn_skip->layer().setShadowOpacity(1);
    btn_skip->layer().setShadowRadius(9);
    btn_skip->addAction(ui::ControlEvent::TouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->skipSplash();
    });
    updateSkipTitle();
    view()->addSubview(btn_skip);
    // If the fill has not happened yet, `splashData_` is empty and `renderAd` returns without
    // drawing.
    renderAd(splashData_);
}

void InMobiSplashViewController::renderAd(const std::optional<SplashScreenDataClass>& data) {
    // Render trackers are pinged only when a picture is actually set.
    if (!data || data->mainImageData.empty() || !adImage) return;
    adImage->setImage(ui::Image::fromData(data->mainImageData));
    adImage->setContentMode(ui::ContentMode::ScaleAspectFill);
    adImage->setClipsToBounds(true);
    for (const auto& url : data->render_trackers) services::InMobiSplashCache::shared().pingTracker(url);
}

void InMobiSplashViewController::updateSkipTitle() {
    if (btn_skip) btn_skip->setTitle(base::Text::format("跳过 %ld", static_cast<long>(countdown_)));
}

void InMobiSplashViewController::splashStatus() {
    if (dismissed_) return;
    // From 5, five ticks reach 0, so the splash closes about five seconds after the fill. The
    // title shows each value on the way.
    --countdown_;
    updateSkipTitle();
    if (countdown_ <= 0) dismissSplash(false);
}

void InMobiSplashViewController::OnSplashAdClicked() {
    if (dismissed_) return;
    base::log("SplashAdClicked");
    // The splash closes as a click even when there is no data or the landing page cannot be
    // opened.
    if (splashData_) {
        for (const auto& url : splashData_->click_trackers) services::InMobiSplashCache::shared().pingTracker(url);
        auto& application = ui::SharedApplication::shared();
        if (!splashData_->landingURL.empty() && application.canOpenURL(splashData_->landingURL))
            application.openURL(splashData_->landingURL);
    }
    dismissSplash(true);
}

void InMobiSplashViewController::skipSplash() { dismissSplash(false); }

void InMobiSplashViewController::dismissSplash(bool clicked) {
    if (dismissed_) return;
    // Marks the splash before notifying, so the timer, the skip button and taps all stop at their
    // `dismissed_` guards.
    dismissed_ = true;
    if (splashTimer_) splashTimer_->invalidate();
    splashTimer_.reset();
    if (auto delegate = delegate_.lock()) delegate->inMobiSplashViewControllerDidSplashAdDismiss(*this, clicked);
}
