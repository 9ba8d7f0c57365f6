#include "app/MainStoryboard.h"

#include <array>

#include "app/BaseViewController.h"
#include "app/MainViewController.h"
#include "app/PlaceholderDetailViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarItem.h"

namespace {

constexpr std::array<const char*, 4> kTitles = {"首页", "排行", "本地", "更多"};

std::shared_ptr<ui::ViewController> makeTabShell() {
    std::vector<std::shared_ptr<ui::ViewController>> tabs;
    for (const char* title : kTitles) {
        auto first = std::make_shared<BaseViewController>();
        first->setTitle(title);
        auto nav = ui::NavigationController::make(first);
        nav->setTabBarItem(std::make_shared<ui::TabBarItem>(title, nullptr, nullptr));
        tabs.push_back(nav);
    }
    auto shell = std::make_shared<MainViewController>();
    shell->setViewControllers(std::move(tabs));
    return shell;
}

}  // namespace

std::shared_ptr<ui::ScreenRegistry> MainStoryboard::load() {
    auto registry = ui::ScreenRegistry::named(kName);
    // Registering again replaces the same entries, so a test that cleared the registry gets them back.
    registry->registerScreen(kTabShell, makeTabShell);
    registry->setInitialScreen(kTabShell);
    registry->registerScreen(kDetailView, [] { return std::make_shared<PlaceholderDetailViewController>(); });
    return registry;
}

std::string MainStoryboard::tabTitle(size_t index) { return index < kTitles.size() ? kTitles[index] : ""; }
