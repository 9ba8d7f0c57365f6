/*
 * Sets up the tab shell: colours each tab's selected title, drops the downloads tab in review
 * mode, keeps to portrait, and refuses rotation while the player shows.
 */
#include "app/MainViewController.h"

#include "app/AppDelegate.h"
#include "platform/ui/TabBarItem.h"

void MainViewController::viewDidLoad() {
    ui::TabBarController::viewDidLoad();
    const auto& screens = viewControllers();
    // The tabs come with their titles and images from the storyboard's tab table.
    for (const auto& screen : screens) {
        screen->tabBarItem()->setTitleColor(ui::Color::rgb(35, 179, 255), ui::ControlStates::Selected);
    }
    auto app = AppDelegate::shared();
    // The size check keeps the erase in range: with fewer than three tabs nothing is removed.
    if (app && app->inReview() && screens.size() > kLocalTabIndex) {
        auto kept = screens;
        kept.erase(kept.begin() + kLocalTabIndex);
        setViewControllers(std::move(kept));
    }
}

bool MainViewController::shouldAutorotate() const {
    auto app = AppDelegate::shared();
    return !(app && app->inPlayer());
}

ui::InterfaceOrientationMask MainViewController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait;
}
