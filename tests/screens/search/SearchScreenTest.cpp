// Search and search history over the sample backend: suggestions while typing, terms sent exactly
// as typed, results, recent terms, late and malformed replies, the screen popped with lookups
// pending, and the history screen's delete, clear and search-again.

#include <gtest/gtest.h>

#include "ads/AdHandle.h"
#include "app/MainStoryboard.h"
#include "platform/ui/TableViewCell.h"
#include "screens/BrowsingFixture.h"
#include "screens/home/HomeViewController.h"
#include "screens/search/SearchHistoryViewController.h"
#include "screens/search/SearchViewController.h"
#include "store/PListHandle.h"
#include "util/Reply.h"

class SearchScreenTest : public BrowsingFixture {
protected:
    // The app, with the search screen opened from the home screen's search strip.
    std::shared_ptr<SearchViewController> openSearch() {
        showApp();
        auto home = std::dynamic_pointer_cast<HomeViewController>(tab(0)->viewControllers().front());
        EXPECT_TRUE(home);
        if (!home) return nullptr;
        tap(home->view_search.get());
        advance(1);
        auto search = std::dynamic_pointer_cast<SearchViewController>(tab(0)->topViewController());
        EXPECT_TRUE(search);
        return search;
    }
    std::vector<std::string> sentTerms(const std::string& endpoint) {
        std::vector<std::string> out;
        const auto sent = backend().requestsTo(endpoint);
        for (const Reply& r : Reply(sent).items()) out.push_back(r["query"]["q"].text());
        return out;
    }
    static std::vector<std::string> history() {
        std::vector<std::string> out;
        const auto stored = PListHandle::getAllValues(SearchViewController::kHistoryFile, -1);
        for (const Reply& t : Reply(stored).items()) out.push_back(t.text());
        return out;
    }
    void submit(SearchViewController& search, const std::string& term) {
        search.bar_searchBar->setText(term);
        search.searchBarSearchButtonClicked(*search.bar_searchBar);
    }
};

TEST_F(SearchScreenTest, SuggestionsWhileTypingThenResultsForTheTermAsTyped) {
    auto search = openSearch();
    ASSERT_TRUE(search);
    // The strip asked for the keyboard.
    EXPECT_TRUE(search->bar_searchBar->isFirstResponder());
    EXPECT_FALSE(search->showKeyboard());
    backend().reset();

    type(search->bar_searchBar.get(), "星");
    advance(SearchViewController::kLookupDelay);
    ASSERT_TRUE(waitFor([&] { return !search->searchController->dataArray().empty(); }));
    idle();
    EXPECT_FALSE(search->isSearchControllerHidden());
    for (const auto& term : search->searchController->dataArray()) EXPECT_NE(term.find("星"), std::string::npos);
    for (const auto& q : sentTerms("ac.php")) EXPECT_EQ(q, "星");
    waitFor([&] { return false; }, 0.2);
    savePng("search_suggestions");

    search->searchBarSearchButtonClicked(*search->bar_searchBar);
    ASSERT_TRUE(waitFor([&] { return !search->dataArray().empty(); }));
    idle();
    EXPECT_TRUE(search->isSearchControllerHidden());
    EXPECT_EQ(sentTerms("search.php"), std::vector<std::string>{"星"});
    EXPECT_FALSE(search->view_tb_loading);
    waitFor([&] { return false; }, 0.3);
    savePng("search_results");

    // A term with & = + arrives whole, not escaped twice.
    const std::string odd = "a&b=c+d";
    submit(*search, odd);
    ASSERT_TRUE(waitFor([&] { return sentTerms("search.php").size() == 2; }));
    EXPECT_EQ(sentTerms("search.php").back(), odd);
    EXPECT_EQ(history(), (std::vector<std::string>{odd, "星"}));

    // A result row opens its video.
    submit(*search, "星海");
    ASSERT_TRUE(waitFor([&] { return !search->dataArray().empty(); }));
    idle();
    const std::string vid = Reply(search->dataArray())[0]["id"].text();
    search->tableViewDidSelectRowAtIndexPath(*search->dataTable, {0, 0});
    idle();
    EXPECT_EQ(openedVid(0), vid);
}

TEST_F(SearchScreenTest, RecentTermsNewestFirstAndChosenAgain) {
    auto search = openSearch();
    ASSERT_TRUE(search);
    for (const char* term : {"江湖", "星海", "江湖"}) submit(*search, term);
    ASSERT_TRUE(waitFor([&] { return sentTerms("search.php").size() == 3; }));
    EXPECT_EQ(history(), (std::vector<std::string>{"江湖", "星海"}));

    // Editing again with an empty field shows the recent terms.
    search->searchBarTextDidBeginEditing(*search->bar_searchBar);
    search->bar_searchBar->setText("");
    search->doSearch(std::nullopt);
    idle();
    EXPECT_FALSE(search->isSearchControllerHidden());
    EXPECT_EQ(search->searchController->dataArray(), (std::vector<std::string>{"江湖", "星海"}));

    // Choosing "星海" moves it to the front, searches it and hides the drop-down.
    search->searchController->tableViewDidSelectRowAtIndexPath(*search->searchControllerView, {0, 1});
    EXPECT_TRUE(search->isSearchControllerHidden());
    EXPECT_EQ(history(), (std::vector<std::string>{"星海", "江湖"}));
    ASSERT_TRUE(waitFor([&] { return sentTerms("search.php").size() == 4; }));
    EXPECT_EQ(sentTerms("search.php").back(), "星海");
}

TEST_F(SearchScreenTest, TheDelayedLookupLeavesOutSixPerEmSpaces) {
    auto search = openSearch();
    ASSERT_TRUE(search);
    backend().reset();
    search->bar_searchBar->setText("xing\u2006");
    search->searchBarShouldChangeTextInRange(*search->bar_searchBar, 5, 0, "h");
    advance(SearchViewController::kLookupDelay);
    ASSERT_TRUE(waitFor([&] { return sentTerms("ac.php").size() == 1; }));
    EXPECT_EQ(sentTerms("ac.php"), std::vector<std::string>{"xingh"});
    // Only U+2006: no delayed lookup.
    search->bar_searchBar->setText("");
    search->searchBarShouldChangeTextInRange(*search->bar_searchBar, 0, 0, "\u2006");
    EXPECT_EQ(search->pendingTaskCount(), 0u);
}

TEST_F(SearchScreenTest, ALateSuggestionNeverCoversTheResults) {
    auto search = openSearch();
    ASSERT_TRUE(search);
    backend().fail("ac.php", "slow", {{"seconds", "1"}});
    type(search->bar_searchBar.get(), "江");
    advance(SearchViewController::kLookupDelay);
    idle();
    submit(*search, "江湖");
    ASSERT_TRUE(waitFor([&] { return !search->dataArray().empty(); }));
    // The lookup's reply comes now.
    waitFor([&] { return false; }, 1.5);
    EXPECT_TRUE(search->isSearchControllerHidden());
    EXPECT_FALSE(search->dataArray().empty());
}

TEST_F(SearchScreenTest, MalformedRepliesShowOnlyWhatReadsRight) {
    auto search = openSearch();
    ASSERT_TRUE(search);
    backend().setData("ac.php", nlohmann::json::array({1, "江湖小馆", {{"q", "x"}}, nullptr}));
    type(search->bar_searchBar.get(), "江");
    ASSERT_TRUE(waitFor([&] { return !search->searchController->dataArray().empty(); }));
    EXPECT_EQ(search->searchController->dataArray(), std::vector<std::string>{"江湖小馆"});

    backend().setData("search.php", {{"id", "1"}});
    submit(*search, "江湖");
    ASSERT_TRUE(waitFor([&] { return !search->view_tb_loading; }));
    EXPECT_TRUE(search->dataArray().empty());

    backend().setData("search.php", nlohmann::json::array({"x", 3, {{"id", "1001"}, {"title", 5}}}));
    submit(*search, "江湖");
    ASSERT_TRUE(waitFor([&] { return !search->dataArray().empty(); }));
    idle();
    EXPECT_EQ(search->dataArray().size(), 1u);
}

TEST_F(SearchScreenTest, PoppedWithLookupsAndAPresetPendingSendsNothing) {
    showApp();
    auto search = std::dynamic_pointer_cast<SearchViewController>(MainStoryboard::storyboardScreen("SearchViewController")());
    ASSERT_TRUE(search);
    search->setSearchText("星海");
    tab(0)->pushViewController(search, false);
    idle();
    search->searchBarShouldChangeTextInRange(*search->bar_searchBar, 2, 0, "拾");
    EXPECT_GT(search->pendingTaskCount(), 0u);
    std::weak_ptr<SearchViewController> weak = search;
    backend().reset();
    tab(0)->popViewControllerAnimated(false);
    idle();
    EXPECT_EQ(search->pendingTaskCount(), 0u);
    search.reset();
    EXPECT_TRUE(weak.expired());
    advance(1);
    waitFor([&] { return false; }, 0.3);
    EXPECT_TRUE(backend().requestsTo("search.php").empty());
    EXPECT_TRUE(backend().requestsTo("ac.php").empty());
}

TEST_F(SearchScreenTest, HistoryDeletesClearsAndSearchesAgain) {
    showApp();
    for (const char* term : {"动漫", "江湖", "星海"}) PListHandle::addObjectToArray(SearchViewController::kHistoryFile, term);
    auto screen = std::dynamic_pointer_cast<SearchHistoryViewController>(
        MainStoryboard::storyboardScreen("SearchHistoryViewController")());
    ASSERT_TRUE(screen);
    tab(0)->pushViewController(screen, false);
    advance(1);
    EXPECT_EQ(screen->listData(), (std::vector<std::string>{"星海", "江湖", "动漫"}));
    EXPECT_TRUE(findText("搜索记录"));
    savePng("search_history");

    screen->tableViewCommitEditingStyle(*screen->dataTable, ui::TableViewCellEditingStyle::Delete, {0, 1});
    idle();
    EXPECT_EQ(screen->listData(), (std::vector<std::string>{"星海", "动漫"}));
    EXPECT_EQ(history(), (std::vector<std::string>{"星海", "动漫"}));

    // Tapping "动漫" searches it at once; back here it is the first row.
    tap(findText("动漫"));
    auto search = std::dynamic_pointer_cast<SearchViewController>(tab(0)->topViewController());
    ASSERT_TRUE(search);
    EXPECT_TRUE(search->isSearchControllerHidden());
    advance(SearchViewController::kPresetDelay);
    ASSERT_TRUE(waitFor([&] { return sentTerms("search.php") == std::vector<std::string>{"动漫"}; }));
    tab(0)->popViewControllerAnimated(false);
    idle();
    EXPECT_EQ(screen->listData(), (std::vector<std::string>{"动漫", "星海"}));

    tap(findText("清空"));
    EXPECT_TRUE(screen->listData().empty());
    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(PListHandle::plistFileExist(SearchViewController::kHistoryFile));
}

// The banner slot: a failed source leaves both tables at the top and the slot goes on to the next
// source, whose banner moves both down by its height; the popped screen is let go with its slot.
TEST_F(SearchScreenTest, TheBannerMovesBothTablesDown) {
    auto source = [](const std::string& place) {
        return nlohmann::json{{"id", 21},     {"appkey", "a"},      {"placeid", place},     {"count", 0},
                              {"position", 0}, {"native", false}, {"close_size", 0}, {"click_close", false}};
    };
    backend().setSlotData("banner", SearchViewController::kBannerPosition,
                          nlohmann::json::array({source("search-first"), source("search-second")}));
    auto search = openSearch();
    ASSERT_TRUE(search);
    auto first = waitingAd(services::AdNetwork::GDT, services::AdFormat::Banner, "search-first");
    ASSERT_TRUE(first);
    services::AdNetworks::shared().fail(first);
    idle();
    EXPECT_FALSE(search->adView());
    EXPECT_EQ(search->tbConstraintTop->constant(), 0);

    ASSERT_TRUE(fillNext(services::AdNetwork::GDT, services::AdFormat::Banner, "search-second"));
    ASSERT_TRUE(search->adView());
    const double height = AdHandle::bannerHeight();
    EXPECT_EQ(search->tbConstraintTop->constant(), height);
    EXPECT_EQ(search->searchViewConstraintTop->constant(), height);
    search->view()->layoutIfNeeded();
    EXPECT_EQ(search->dataTable->frame().y(), search->adView()->frame().maxY());
    EXPECT_EQ(search->searchControllerView->frame().y(), search->adView()->frame().maxY());
    savePng("search_banner");

    std::weak_ptr<SearchViewController> weak = search;
    search.reset();
    tab(0)->popViewControllerAnimated(false);
    idle();
    EXPECT_TRUE(weak.expired());
}
