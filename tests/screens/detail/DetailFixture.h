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
        launch();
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

    // The app's shell, launched once per test.
    void launch() {
        if (launched_) return;
        showApp();
        launched_ = true;
    }

    // A small series of one source and two episodes; `extra` adds or replaces keys of "data".
    static nlohmann::json series(const std::string& id, const nlohmann::json& extra = nlohmann::json::object()) {
        nlohmann::json episodes = nlohmann::json::array();
        for (int n = 1; n <= 2; ++n) episodes.push_back({{"title", "第" + std::to_string(n) + "集"}, {"number", n}});
        nlohmann::json data = {{"id", id},
                               {"type", "teleplay"},
                               {"title", "山海情"},
                               {"poster", "http://127.0.0.1:9/p.jpg"},
                               {"rating", "9.4"},
                               {"rating_count", "1200"},
                               {"tags", "剧情"},
                               {"sites", {"a.example"}},
                               {"sitetotitle", {{"a.example", "甲站"}}},
                               {"submovies",
                                {{"a.example", nlohmann::json::array({{{"min", 1}, {"max", 2}, {"submovies", episodes}}})}}}};
        data.update(extra);
        return data;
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
