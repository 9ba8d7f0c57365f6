#pragma once
// The library's screens and the settings screen's segues, registered into the "Main" storyboard
// by one call from MainStoryboard::load().

#include "platform/ui/ScreenRegistry.h"

class LibraryStoryboard {
public:
    static constexpr const char* kToSearchHistory = "Setting2SearchHistory";
    static constexpr const char* kToViewHistory = "Setting2ViewHistory";
    static constexpr const char* kToMyFav = "Setting2MyFav";
    static constexpr const char* kToAboutUs = "Setting2AboutUs";
    // Built by the search screens; the segue is refused until that screen is registered.
    static constexpr const char* kSearchHistoryId = "SearchHistoryViewController";

    static void registerScreens(ui::ScreenRegistry& registry);
};
