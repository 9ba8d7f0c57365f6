#pragma once
// The app's shell with a detail screen pushed on its first tab, the way a poster tap opens it.

#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/TabBarController.h"
#include "screens/detail/DetailViewController.h"
#include "support/ScreenFixture.h"

class DetailFixture : public ScreenFixture {
protected:
    // Waits for the reply (or the alert that replaces it) and for the first source's selection.
    std::shared_ptr<DetailViewController> openDetail(const std::string& vid, bool waitForReply = true) {
        if (!launched_) {
            showApp();
            launched_ = true;
        }
        auto detail = std::make_shared<DetailViewController>();
        detail->setVid(vid);
        firstTab()->pushViewController(detail, false);
        idle();
        if (waitForReply) {
            EXPECT_TRUE(waitFor([&] { return detail->videoInfo() || !ui::AlertView::visibleAlerts().empty(); }));
            // The first source is picked 0.2 s after the reply; the grid's height 0.1 s later.
            advance(0.5);
        }
        return detail;
    }

    std::shared_ptr<ui::TabBarController> tabs() {
        return std::dynamic_pointer_cast<ui::TabBarController>(ui::SharedApplication::shared().rootViewController());
    }
    std::shared_ptr<ui::NavigationController> firstTab() {
        return std::dynamic_pointer_cast<ui::NavigationController>(tabs()->viewControllers().at(0));
    }

private:
    bool launched_ = false;
};
