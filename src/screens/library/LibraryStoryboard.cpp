/*
 * Registers the five library screens under their storyboard ids, each with a factory that builds a
 * new instance per request. It then maps the settings screen's four segue names to push
 * transitions, naming each target by its id.
 */
#include "screens/library/LibraryStoryboard.h"

#include "screens/library/AboutUsViewController.h"
#include "screens/library/CacheConfigViewController.h"
#include "screens/library/MyFavViewController.h"
#include "screens/library/SettingViewController.h"
#include "screens/library/ViewHistoryViewController.h"

void LibraryStoryboard::registerScreens(ui::ScreenRegistry& registry) {
    registry.registerScreen(SettingViewController::kStoryboardId,
                            [] { return std::make_shared<SettingViewController>(); });
    registry.registerScreen(CacheConfigViewController::kStoryboardId,
                            [] { return std::make_shared<CacheConfigViewController>(); });
    registry.registerScreen(AboutUsViewController::kStoryboardId,
                            [] { return std::make_shared<AboutUsViewController>(); });
    registry.registerScreen(MyFavViewController::kStoryboardId, [] { return std::make_shared<MyFavViewController>(); });
    registry.registerScreen(ViewHistoryViewController::kStoryboardId,
                            [] { return std::make_shared<ViewHistoryViewController>(); });

    // The search history target is named by a bare id because this file does not register that
    // screen.
    registry.registerSegue(kToSearchHistory, kSearchHistoryId, ui::SegueKind::Push);
    registry.registerSegue(kToViewHistory, ViewHistoryViewController::kStoryboardId, ui::SegueKind::Push);
    registry.registerSegue(kToMyFav, MyFavViewController::kStoryboardId, ui::SegueKind::Push);
    registry.registerSegue(kToAboutUs, AboutUsViewController::kStoryboardId, ui::SegueKind::Push);
}
