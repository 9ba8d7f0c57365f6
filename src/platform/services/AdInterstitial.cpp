/*
 * Shows a ready interstitial as a placeholder card over the root screen's window, or over its view
 * when it has no window. The card goes away on dismissal or destruction. The card's tap and close
 * actions go back through AdNetworks and hold the ad weakly, so they do nothing once the ad is
 * released.
 */
#include "platform/services/AdInterstitial.h"

#include "platform/services/AdNetworks.h"
#include "platform/services/AdPlaceholder.h"
#include "platform/ui/Window.h"

namespace services {

AdInterstitial::AdInterstitial(AdNetwork network) : AdObject(network, AdFormat::Interstitial) {}

AdInterstitial::~AdInterstitial() {
    if (overlay_) overlay_->removeFromSuperview();
}

bool AdInterstitial::presentFromRootViewController(const std::shared_ptr<ui::ViewController>& root) {
    // The attempt is recorded before the checks, so tests see presents that showed nothing too.
    AdNetworks::shared().record(*this, "present");
    if (!isReady() || !root) return false;
    auto view = root->view();
    std::shared_ptr<ui::View> host = view->window() ? view->window()->shared_from_this() : view;
    std::weak_ptr<AdObject> weak = weak_from_this();
    overlay_ = AdPlaceholder::card(
        host->bounds(), std::string(adNetworkName(network())) + " 插屏广告\n本地示例",
        [weak] { if (auto self = weak.lock()) AdNetworks::shared().click(self); },
        [weak] { if (auto self = weak.lock()) AdNetworks::shared().dismiss(self); });
    host->addSubview(overlay_);
    setState(State::Shown);
    send(AdNotice::PresentedScreen);
    return true;
}

void AdInterstitial::dismiss() {
    // An ad already Gone gets no second removal or notice.
    if (state() == State::Gone) return;
    if (overlay_) overlay_->removeFromSuperview();
    overlay_.reset();
    AdObject::dismiss();
}

}  // namespace services
