#pragma once
// Search: suggestions from the backend while the user types, the user's recent terms while the
// field is empty, the videos found for a submitted term; a tapped video opens its detail screen.
//
//   search->setShowKeyboard(true);        from the home screen's search strip
//   search->setSearchText("星海");         from the search history: searched 0.5 s after loading
//
// Terms go to the backend exactly as typed (the request client escapes them); U+2006, which
// some input methods put between syllables, is left out of the delayed lookup. Once a term is
// submitted, suggestion replies are ignored until the user edits again. A submit replaces a
// search still running; a failed search ends the spinner with the network alert. Popping the
// screen withdraws its pending lookups, the preset submit and its requests.
//
// A banner slot ("banner", 3) sits under the navigation bar; both tables move down while it shows.

#include <any>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ads/AdHandleDelegate.h"
#include "ads/TopBanner.h"
#include "app/BaseViewController.h"
#include "net/RequestDelegate.h"
#include "platform/base/TaskGroup.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "screens/search/SearchDownViewController.h"

class AdHandle;
class Communication;

class SearchViewController : public BaseViewController,
                             public RequestDelegate,
                             public ui::SearchBarDelegate,
                             public ui::TableViewDataSource,
                             public ui::TableViewDelegate,
                             public AdHandleDelegate {
public:
    static constexpr const char* kPageName = "Search";
    static constexpr uint64_t kBannerPosition = 3;
    static constexpr const char* kHistoryFile = "SearchHistory.plist";
    static constexpr const char* kCellIdentifier = "LIST_CELL";
    static constexpr int64_t kHistoryLimit = 30;
    static constexpr double kLookupDelay = 0.3;
    static constexpr double kPresetDelay = 0.5;
    // A search that failed or could not be read.
    static constexpr const char* kNetworkTitle = "网络异常";
    static constexpr const char* kNetworkMessage = "请稍后再试";

    void setSearchText(const std::string& searchText) { searchText_ = searchText; }
    const std::string& searchText() const { return searchText_; }
    void setShowKeyboard(bool showKeyboard) { showKeyboard_ = showKeyboard; }
    bool showKeyboard() const { return showKeyboard_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

    void viewsetup();
    void showLocalSearchHistory();
    // A suggestion lookup for the text, or for the bar's text when none is given.
    void doSearch(const std::optional<std::string>& text);
    void setSearchControllerHidden(bool hidden);
    void tbLoading();
    void tbEndLoading();

    void searchBarTextDidBeginEditing(ui::SearchBar& bar) override;
    std::optional<bool> searchBarShouldChangeTextInRange(ui::SearchBar& bar, size_t location, size_t length,
                                                         const std::string& replacement) override;
    void searchBarTextDidChange(ui::SearchBar& bar, const std::string& text) override;
    void searchBarSearchButtonClicked(ui::SearchBar& bar) override;
    void searchBarCancelButtonClicked(ui::SearchBar& bar) override;

    void apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                              const std::shared_ptr<Communication>& communication) override;
    void apiRequestDidFailed(const std::shared_ptr<ApiResponse>& response,
                             const std::shared_ptr<Communication>& communication) override;

    long tableViewNumberOfRowsInSection(ui::TableView& table, long section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& path) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

    void loadAdCompleted(AdHandle& ad, const std::optional<base::Error>& error) override;
    void adViewDidClose(AdHandle& ad) override;

    // The text without U+2006.
    static std::string withoutSixPerEmSpace(const std::string& text);

    const nlohmann::json& dataArray() const { return dataArray_; }
    bool isSearchClicked() const { return isSearchClicked_; }
    // The bar's cancel button is being watched (from appearing until disappearing).
    bool isAddObserver() const { return isAddObserver_; }
    bool isSearchControllerHidden() const;
    size_t pendingTaskCount() const { return tasks_.pendingCount(); }
    // A request of the screen's client has not ended yet: its reply is still to be handled.
    bool isRequestRunning() const;

    std::shared_ptr<ui::SearchBar> bar_searchBar;
    std::shared_ptr<ui::TableView> dataTable;
    std::shared_ptr<SearchDownViewController> searchController;
    std::shared_ptr<ui::TableView> searchControllerView;
    std::shared_ptr<ui::LayoutConstraint> tbConstraintTop;
    std::shared_ptr<ui::LayoutConstraint> searchViewConstraintTop;
    std::shared_ptr<ui::View> view_tb_loading;
    std::shared_ptr<AdHandle> ad;
    // The banner container while one shows.
    const std::shared_ptr<ui::View>& adView() const { return banner_.adView(); }

private:
    std::shared_ptr<SearchViewController> self();
    void teardown();
    void searchFailed();

    nlohmann::json dataArray_ = nlohmann::json::array();
    std::shared_ptr<Communication> comm;
    bool isSearchClicked_ = false;
    bool isAddObserver_ = false;
    ui::Control::ObserverToken cancelWatch_ = 0;
    std::string searchText_;
    bool showKeyboard_ = false;
    base::TaskGroup tasks_;
    TopBanner banner_;
};
