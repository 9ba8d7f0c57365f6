#pragma once
// The "Main" storyboard, made in code: the tab shell as its initial screen, each tab a
// navigation stack with its own first screen, and the screens others open by identifier.
//
// Until the tabs' own screens exist, each tab holds a plain screen with its Chinese title, and
// "DetailView" is a placeholder that takes the video id.

#include <memory>
#include <string>

#include "platform/ui/ScreenRegistry.h"

class MainStoryboard {
public:
    static constexpr const char* kName = "Main";
    static constexpr const char* kTabShell = "MainViewController";
    static constexpr const char* kDetailView = "DetailView";

    // The registry with every screen registered.
    static std::shared_ptr<ui::ScreenRegistry> load();
    // The tab titles, by tab position.
    static std::string tabTitle(size_t index);
};
