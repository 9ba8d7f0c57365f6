#pragma once
// Helpers shared by the browsing screens' tests (home, search, lists): the app's tabs, the video
// id a pushed detail screen was opened with, and the window point at a view's centre.

#include <memory>
#include <string>

#include "platform/ui/NavigationController.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/TabBarController.h"
#include "screens/detail/DetailViewController.h"
#include "support/ScreenFixture.h"

class BrowsingFixture : public ScreenFixture {
protected:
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
