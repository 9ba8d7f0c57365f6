#include "app/MainViewController.h"

#include "app/AppDelegate.h"
#include "platform/base/Text.h"
#include "platform/ui/Image.h"
#include "platform/ui/TabBarItem.h"

namespace {

std::shared_ptr<ui::Image> originalImage(const std::string& name) {
    auto image = ui::Image::named(name);
    return image ? image->withRenderingMode(ui::ImageRenderingMode::Original) : nullptr;
}

}  // namespace

void MainViewController::viewDidLoad() {
    ui::TabBarController::viewDidLoad();
    const auto& screens = viewControllers();
    for (size_t i = 0; i < screens.size() && i < kTabImages.size(); ++i) {
        const auto& item = screens[i]->tabBarItem();
        item->setImage(originalImage(kTabImages[i]));
        item->setSelectedImage(originalImage(base::Text::format("%s_cur", kTabImages[i])));
        item->setTitleColor(ui::Color::rgb(35, 179, 255), ui::ControlStates::Selected);
    }
    auto app = AppDelegate::shared();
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
