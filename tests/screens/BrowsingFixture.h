#pragma once
// Helpers shared by the browsing screens' tests (home, search, lists): the app's tabs, the video
// id a pushed detail screen was opened with, and the window point at a view's centre. Ad networks
// answer only when a test drives them (fill, fail, click), so no ad changes a screen by surprise.

#include <memory>
#include <string>

#include "platform/base/Settings.h"
#include "platform/services/AdNetworks.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/TabBarController.h"
#include "screens/detail/DetailViewController.h"
#include "support/ScreenFixture.h"

class BrowsingFixture : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        base::Settings::set("ad_fill", "none");
        services::AdNetworks::shared().reset();
    }
    void TearDown() override {
        services::AdNetworks::shared().reset();
        base::Settings::set("ad_fill", std::nullopt);
        ScreenFixture::TearDown();
    }
    // The ad of that network and format waiting for its answer whose placement is `place` (any
    // when empty); waits for it to be asked.
    std::shared_ptr<services::AdObject> waitingAd(services::AdNetwork network, services::AdFormat format,
                                                  const std::string& place = "") {
        std::shared_ptr<services::AdObject> found;
        waitFor([&] {
            for (const auto& ad : services::AdNetworks::shared().waiting(network, format)) {
                const auto& values = ad->values();
                const bool matches = place.empty() || (values.is_object() && values.value("placementId", "") == place) ||
                                     (values.is_object() && values.value("AdUnitTag", "") == place);
                if (matches) found = ad;
            }
            return found != nullptr;
        });
        return found;
    }
    // Fills that ad with the items (its network's own sample items when none are given).
    bool fillNext(services::AdNetwork network, services::AdFormat format, const std::string& place = "",
                  const nlohmann::json& items = nullptr) {
        auto ad = waitingAd(network, format, place);
        if (!ad) return false;
        services::AdNetworks::shared().fill(ad, items);
        idle();
        return true;
    }
    std::shared_ptr<ui::NavigationController> tab(size_t index) {
        auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(ui::SharedApplication::shared().rootViewController());
        if (!tabs || index >= tabs->viewControllers().size()) return nullptr;
        return std::dynamic_pointer_cast<ui::NavigationController>(tabs->viewControllers()[index]);
    }
    // The id of the detail screen on top of the tab's stack, or "" when none is on top.
    std::string openedVid(size_t tabIndex) {
        auto nav = tab(tabIndex);
        auto detail = nav ? std::dynamic_pointer_cast<DetailViewController>(nav->topViewController()) : nullptr;
        return detail ? detail->vid() : "";
    }
    static ui::Point centreOf(const ui::View& view) {
        const ui::Rect r = view.convertRect(view.bounds(), nullptr);
        return {r.x() + r.width() / 2, r.y() + r.height() / 2};
    }
};
