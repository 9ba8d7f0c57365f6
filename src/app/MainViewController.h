#pragma once
// The tab shell: four tabs, "home", "list", "local" (downloads) and "setting" (更多), each a
// navigation stack. In review mode the downloads tab is left out.

#include <cstddef>

#include "platform/ui/TabBarController.h"

class MainViewController : public ui::TabBarController {
public:
    static constexpr size_t kLocalTabIndex = 2;

    void viewDidLoad() override;
    // Never while the player is on screen.
    bool shouldAutorotate() const override;
    ui::InterfaceOrientationMask supportedInterfaceOrientations() const override;
};
