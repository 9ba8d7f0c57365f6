/*
 * Builds the "Main" screen registry: a factory for each screen by identifier, the tab shell as the
 * initial screen, and the segues between screens. Factories from storyboardScreen look the
 * registry up by name each time they run. The tab shell's factory runs only when the initial
 * screen is instantiated, after load() has registered every screen. It builds one navigation stack
 * per entry of tabs(), with a titled placeholder wherever a tab's root cannot be made.
 */
#include "app/MainStoryboard.h"

#include "app/BaseViewController.h"
#include "app/MainViewController.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarItem.h"
#include "player/PlayerViewController.h"
#include "screens/detail/DetailIntroViewController.h"
#include "screens/detail/DetailViewController.h"
#include "screens/downloads/LocalViewController.h"
#include "screens/home/HomeViewController.h"
#include "screens/library/LibraryStoryboard.h"
#include "screens/lists/CategoryViewController.h"
#include "screens/lists/ListViewController.h"
#include "screens/search/SearchHistoryViewController.h"
#include "screens/search/SearchViewController.h"
#include "screens/web/WebViewController.h"

namespace {

// A plain screen titled by its tab, until the tab's own screen exists.
ui::ScreenRegistry::Factory placeholder(const char* title) {
    // The title pointer is captured, not copied; it comes from the string literals of the static
    // tab table, which outlive every factory.
    return [title] {
        auto screen = std::make_shared<BaseViewController>();
        screen->setTitle(title);
        return std::shared_ptr<ui::ViewController>(screen);
    };
}

std::shared_ptr<ui::Image> originalImage(const std::string& name) {
    auto image = ui::Image::named(name);
    // A missing image yields null, so the tab item gets no image instead of a call on null.
    return image ? image->withRenderingMode(ui::ImageRenderingMode::Original) : nullptr;
}

std::shared_ptr<ui::ViewController> makeTabShell() {
    std::vector<std::shared_ptr<ui::ViewController>> tabs;
    for (const auto& tab : MainStoryboard::tabs()) {
        // A null factory and a factory that returns no screen both end in the placeholder, so
        // every tab always has a root.
        auto first = tab.makeRoot ? tab.makeRoot() : nullptr;
        if (!first) first = placeholder(tab.title)();
        auto nav = ui::NavigationController::make(first);
        nav->setTabBarItem(std::make_shared<ui::TabBarItem>(tab.title, originalImage(tab.image),
                                                            originalImage(tab.selectedImage)));
        tabs.push_back(nav);
    }
    auto shell = std::make_shared<MainViewController>();
    shell->setViewControllers(std::move(tabs));
    return shell;
}

// The web page opens in a navigation stack of its own.
std::shared_ptr<ui::ViewController> makeWebNav() {
    // Null when "WebViewController" gives no screen; the caller then gets nothing rather than an
    // empty stack.
    auto web = MainStoryboard::storyboardScreen("WebViewController")();
    return web ? ui::NavigationController::make(web) : nullptr;
}

}  // namespace

// A function-local static, built once on the first call; its factories only capture identifiers,
// so building it before load() is fine.
const std::vector<MainStoryboard::Tab>& MainStoryboard::tabs() {
    // Root factories: placeholder(...) until the screen is built, then storyboardScreen("...").
    static const std::vector<Tab> table = {
        {"首页", "home", "home_cur", storyboardScreen("HomeViewController")},
        {"排行", "list", "list_cur", storyboardScreen("ChannelViewController")},
        {"本地", "local", "local_cur", storyboardScreen(LocalViewController::kStoryboardId)},
        {"更多", "setting", "setting_cur", storyboardScreen("SettingViewController")},
    };
    return table;
}

std::shared_ptr<ui::ScreenRegistry> MainStoryboard::load() {
    auto registry = ui::ScreenRegistry::named(kName);
    // Registering again replaces the same entries, so a test that cleared the registry gets them back.
    registry->registerScreen(kTabShell, makeTabShell);
    registry->setInitialScreen(kTabShell);
    registry->registerScreen(kDetailView, [] { return std::make_shared<DetailViewController>(); });
    registry->registerScreen("IntroViewController", [] { return std::make_shared<DetailIntroViewController>(); });
    registry->registerScreen("WebViewController", [] { return std::make_shared<WebViewController>(); });
    registry->registerScreen("WebNav", makeWebNav);
    registry->registerScreen(LocalViewController::kStoryboardId, [] { return std::make_shared<LocalViewController>(); });
    registry->registerScreen(PlayerViewController::kStoryboardId, [] { return std::make_shared<PlayerViewController>(); });
    // LibraryStoryboard adds its own screens to this same registry.
    LibraryStoryboard::registerScreens(*registry);
    registry->registerScreen("HomeViewController", [] { return std::make_shared<HomeViewController>(); });
    registry->registerScreen("ChannelViewController", [] { return std::make_shared<CategoryViewController>(); });
    registry->registerScreen("ListViewController", [] { return std::make_shared<ListViewController>(); });
    registry->registerScreen("SearchViewController", [] { return std::make_shared<SearchViewController>(); });
    registry->registerScreen("SearchHistoryViewController", [] { return std::make_shared<SearchHistoryViewController>(); });

    // Segues come after every screen is registered, since one whose destination is unknown is
    // refused; toPlay and toWeb present modally, the rest push onto the current stack.
    registry->registerSegue("toPlay", "PlayerViewController", ui::SegueKind::Modal);
    registry->registerSegue("toDetail", kDetailView, ui::SegueKind::Push);
    registry->registerSegue("toWeb", "WebNav", ui::SegueKind::Modal);
    registry->registerSegue("toIntro", "IntroViewController", ui::SegueKind::Push);
    registry->registerSegue("toSearch", "SearchViewController", ui::SegueKind::Push);
    registry->registerSegue("toListView", "ListViewController", ui::SegueKind::Push);
    registry->registerSegue("toFavorite", "CollectionViewController", ui::SegueKind::Push);
    return registry;
}

// An index past the last tab gives an empty title, for example index 4 with four tabs.
std::string MainStoryboard::tabTitle(size_t index) { return index < tabs().size() ? tabs()[index].title : ""; }

ui::ScreenRegistry::Factory MainStoryboard::storyboardScreen(const std::string& identifier) {
    // Captures the identifier by value and finds the registry at call time, not at creation, so a
    // factory made before load() still works once its screen is registered.
    return [identifier] { return ui::ScreenRegistry::named(kName)->instantiateViewControllerWithIdentifier(identifier); };
}
