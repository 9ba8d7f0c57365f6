/*
 * Builds the banner's view, tagged with the network's name, and when a load is answered adds a
 * placeholder strip over the view's bounds before the shared fill step. Dismissal moves the banner
 * to Gone and sends Closed.
 */
#include "platform/services/AdBanner.h"

#include "platform/services/AdNetworks.h"
#include "platform/services/AdPlaceholder.h"

namespace services {

AdBanner::AdBanner(AdNetwork network, const ui::Rect& frame)
    : AdObject(network, AdFormat::Banner), view_(std::make_shared<ui::View>(frame)) {
    view_->setIdentifier(std::string("ad_banner_") + adNetworkName(network));
}

AdBanner::~AdBanner() = default;

void AdBanner::fill(const nlohmann::json& items) {
    // A banner that is no longer Loading ignores a fill, so nothing is added.
    if (state() != State::Loading) return;
    const ui::Rect frame(0, 0, view_->bounds().width(), view_->bounds().height());
    view_->addSubview(AdPlaceholder::banner(frame, std::string(adNetworkName(network())) + " 横幅广告 · 本地示例"));
    AdObject::fill(items);
    if (network() == AdNetwork::Baidu) {
        setState(State::Shown);
        send(AdNotice::Shown);
    }
}

void AdBanner::dismiss() {
    if (state() == State::Gone) return;
    setState(State::Gone);
    send(AdNotice::Closed);
}

}  // namespace services
