#pragma once
// The "Main" storyboard, made in code: the tab shell as its initial screen, each tab a
// navigation stack with its own first screen, the screens others open by identifier, and the
// segues every screen uses.
//
// Adding a screen: one registerScreen line in load() and, for a tab's first screen, its root in
// the tab table (storyboardScreen("HomeViewController")). A segue whose destination is not
// registered yet is refused, as any unknown screen is. Until the tabs' own screens exist each tab
// holds a plain screen with its Chinese title.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ScreenRegistry.h"

class MainStoryboard {
public:
    static constexpr const char* kName = "Main";
    static constexpr const char* kTabShell = "MainViewController";
    static constexpr const char* kDetailView = "DetailView";

    struct Tab {
        const char* title;
        // The selected image is the same name with "_cur".
        const char* image;
        const char* selectedImage;
        ui::ScreenRegistry::Factory makeRoot;
    };

    // The registry with every screen and segue registered.
    static std::shared_ptr<ui::ScreenRegistry> load();
    // The tabs by position: "首页", "排行", "本地" (left out in review mode), "更多".
    static const std::vector<Tab>& tabs();
    // The tab titles, by tab position.
    static std::string tabTitle(size_t index);
    // A factory that makes the screen registered under `identifier` in this storyboard.
    static ui::ScreenRegistry::Factory storyboardScreen(const std::string& identifier);
};
