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
    // Waits until the network has an ad of that kind waiting for its answer, and fills it with
    // the items (its own sample items when none are given).
    bool fillNext(services::AdNetwork network, services::AdFormat format, const nlohmann::json& items = nullptr) {
        auto& networks = services::AdNetworks::shared();
        if (!waitFor([&] { return !networks.waiting(network, format).empty(); })) return false;
        networks.fill(networks.waiting(network, format).front(), items);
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
