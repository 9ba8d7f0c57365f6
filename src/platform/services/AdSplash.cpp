/*
 * Shows a splash over a host view. loadAndShowIn lays a cover in the background colour and loads.
 * fill draws the sample band on it, reports Shown and schedules dismiss after kShowSeconds. A
 * click or that timer ends it through dismiss, which cancels pending tasks and removes the cover.
 * The host is held weakly and the cover strongly, so the destructor takes the cover off the host.
 */
#include "platform/services/AdSplash.h"

#include "platform/services/AdNetworks.h"
#include "platform/services/AdPlaceholder.h"

namespace services {

AdSplash::AdSplash(AdNetwork network) : AdObject(network, AdFormat::Splash) {}

AdSplash::~AdSplash() {
    if (overlay_) overlay_->removeFromSuperview();
}

void AdSplash::loadAndShowIn(const std::shared_ptr<ui::View>& host) {
    host_ = host;
    if (host) {
        overlay_ = std::make_shared<ui::View>(host->bounds());
        overlay_->setBackgroundColor(background_);
        overlay_->setIdentifier("ad_splash_cover");
        host->addSubview(overlay_);
    }
    load();
}

void AdSplash::fail(const std::string& reason) {
    if (state() != State::Loading) return;
    if (overlay_) overlay_->removeFromSuperview();
    overlay_.reset();
    AdObject::fail(reason);
}

void AdSplash::fill(const nlohmann::json& items) {
    if (state() != State::Loading) return;
    auto host = host_.lock();
    // Without a live host the fill becomes a failure, which removes any cover and sends Failed
    // instead of Loaded.
    if (!host) {
        fail("nothing to show the splash in");
        return;
    }
    // The base fill sets Loaded and sends Loaded; setState then moves on to Shown, so the delegate
    // hears Loaded and then Shown.
    AdObject::fill(items);
    std::weak_ptr<AdObject> weak = weak_from_this();
    // After a failure or a dismiss has removed the cover, a later load finds none, so a clear one
    // is made here without the background colour.
    if (!overlay_) {
        overlay_ = std::make_shared<ui::View>(host->bounds());
        host->addSubview(overlay_);
    }
    overlay_->addSubview(AdPlaceholder::splash(overlay_->bounds(),
                                               std::string(adNetworkName(network())) + " 开屏广告 · 本地示例\n3 秒后关闭",
                                               [weak] { if (auto self = weak.lock()) AdNetworks::shared().click(self); }));
    setState(State::Shown);
    send(AdNotice::Shown);
    tasks_.postDelayed(kShowSeconds, [weak] { if (auto self = weak.lock()) self->dismiss(); });
}

void AdSplash::click() {
    // Only a showing splash takes a click. Its notices (Clicked, WentToBackground for GDT, then
    // Dismissed) are queued in that order.
    if (state() != State::Shown) return;
    AdObject::click();
    // GDT tells its delegate when its landing page takes the user out of the app.
    if (network() == AdNetwork::GDT) send(AdNotice::WentToBackground);
    dismiss();
}

void AdSplash::dismiss() {
    if (state() == State::Gone) return;
    tasks_.cancelAll();
    if (overlay_) overlay_->removeFromSuperview();
    overlay_.reset();
    AdObject::dismiss();
}

}  // namespace services
