/*
 * Drives the search screen through two tables that share one area: dataTable holds the results of
 * a submitted term, and the drop-down from SearchDownViewController, laid over it, shows
 * suggestions or recent terms. Typing posts delayed suggestion lookups to doSearch, and a submit
 * sets isSearchClicked_ and starts the search request. Both go through the single client comm, so
 * each new request cancels the one before. Replies come back to apiRequestDidSucceed and
 * apiRequestDidFailed, told apart by request key. Tasks in tasks_ hold the screen weakly and are
 * cancelled when it is popped.
 */
#include "screens/search/SearchViewController.h"

#include "ads/AdHandle.h"
#include "app/DeepLinkTarget.h"
#include "model/ApiResponse.h"
#include "net/ApiServerConfig.h"
#include "net/Communication.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/VisualFormat.h"
#include "screens/detail/ListViewCell.h"
#include "store/PListHandle.h"
#include "util/CommonFunction.h"
#include "util/Reply.h"

namespace {

// U+2006 in UTF-8; withoutSixPerEmSpace matches it as a byte string.
constexpr const char* kSixPerEmSpace = "\u2006";

}  // namespace

// Needs the screen to be owned by a shared_ptr already; otherwise shared_from_this throws
// std::bad_weak_ptr.
std::shared_ptr<SearchViewController> SearchViewController::self() {
    return std::static_pointer_cast<SearchViewController>(shared_from_this());
}

std::string SearchViewController::withoutSixPerEmSpace(const std::string& text) {
    std::string out = text;
    const std::string space = kSixPerEmSpace;
    // After each erase the search resumes at the same offset, because the next byte has moved
    // there. For "a", U+2006, U+2006, "b", it finds the first space at 1 and erases it, finds the
    // second at 1 again, and returns "ab".
    for (size_t at = out.find(space); at != std::string::npos; at = out.find(space, at)) out.erase(at, space.size());
    return out;
}

void SearchViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setAutomaticallyAdjustsScrollViewInsets(false);
    view()->setBackgroundColor(ui::Color::white());
    isSearchClicked_ = false;

    bar_searchBar = std::make_shared<ui::SearchBar>();
    // As wide as the bar allows: the navigation bar narrows it to the room beside the back button.
    bar_searchBar->setFrame({0, 0, ui::Screen::main().bounds().width(), 44});
    bar_searchBar->setBarTintColor(ui::Color::clear());
    bar_searchBar->setPlaceholder("输入关键字,你懂的!");
    bar_searchBar->setShowsCancelButton(true);
    bar_searchBar->setDelegate(self());
    navigationItem()->setTitleView(bar_searchBar);
    // The bar may have no cancel button to style, so a null one is skipped.
    if (const auto& cancel = bar_searchBar->cancelButton()) {
        cancel->setTitle("取消");
        cancel->setTitleColor(ui::Color::grey(68 / 255.0));
    }

    dataArray_ = nlohmann::json::array();
    comm = Communication::init(self());
    viewsetup();

    // The banner's load and close callbacks move both tables through the top constraints made in
    // viewsetup, so those constraints exist before the ad is configured.
    ad = AdHandle::initWithConfig("banner", kBannerPosition);
    ad->setDelegate(self());
    ad->setRootViewController(self());
    ad->setAutoNext(true);
    ad->loadAdConfig();

    // A preset term hides the drop-down, fills the bar and is submitted kPresetDelay (0.5 s)
    // later; the submit then takes the keyboard away again.
    if (!searchText_.empty()) {
        bar_searchBar->becomeFirstResponder();
        setSearchControllerHidden(true);
        bar_searchBar->setText(searchText_);
        std::weak_ptr<SearchViewController> weak = self();
        tasks_.postDelayed(kPresetDelay, [weak] {
            if (auto s = weak.lock()) s->searchBarSearchButtonClicked(*s->bar_searchBar);
        });
    }
}

void SearchViewController::viewsetup() {
    // The results table and the drop-down table fill the same area. The drop-down is added later,
    // so it lies over the results, and hiding it uncovers them.
    dataTable = std::make_shared<ui::TableView>(ui::Rect{}, ui::TableViewStyle::Grouped);
    dataTable->setTranslatesAutoresizingMaskIntoConstraints(false);
    dataTable->setDataSource(self());
    dataTable->setDelegate(self());
    dataTable->setBackgroundColor(ui::Color::clear());
    dataTable->setKeyboardDismissMode(ui::KeyboardDismissMode::OnDrag);
    CommonFunction::setExtraCellLineHidden(dataTable);
    view()->addSubview(dataTable);

    searchController = std::make_shared<SearchDownViewController>();
    // The drop-down's view is loaded now because its table is taken next and laid out inside this
    // screen.
    searchController->loadViewIfNeeded();
    searchControllerView = searchController->tableView();
    searchControllerView->setKeyboardDismissMode(ui::KeyboardDismissMode::OnDrag);
    searchControllerView->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Fills the drop-down with recent terms and shows it, so an opened screen starts on the
    // history.
    showLocalSearchHistory();
    view()->addSubview(searchControllerView);

    std::weak_ptr<SearchViewController> weak = self();
    // A picked drop-down row fills the bar and is submitted like a typed term, which also stores
    // it in the history file.
    searchController->setOnCompletion([weak](const std::string& term, long) {
        auto s = weak.lock();
        if (!s) return;
        s->bar_searchBar->setText(term);
        s->searchBarSearchButtonClicked(*s->bar_searchBar);
        s->setSearchControllerHidden(true);
    });

    const ui::VisualFormat::Views views{{"dataTable", dataTable}, {"searchView", searchControllerView}};
    view()->addConstraints(ui::VisualFormat::constraints("|[dataTable]|", 0, {}, views));
    view()->addConstraints(ui::VisualFormat::constraints("|[searchView]|", 0, {}, views));
    view()->addConstraints(ui::VisualFormat::constraints("V:[dataTable]|", 0, {}, views));
    view()->addConstraints(ui::VisualFormat::constraints("V:[searchView]|", 0, {}, views));
    // The two top constraints are kept as members so the banner can push both tables down while it
    // shows and pull them back when it closes.
    tbConstraintTop = ui::LayoutConstraint::make(dataTable, ui::LayoutAttribute::Top, ui::LayoutRelation::Equal,
                                                 topLayoutGuide(), ui::LayoutAttribute::Bottom);
    searchViewConstraintTop = ui::LayoutConstraint::make(searchControllerView, ui::LayoutAttribute::Top,
                                                         ui::LayoutRelation::Equal, topLayoutGuide(),
                                                         ui::LayoutAttribute::Bottom);
    view()->addConstraint(tbConstraintTop);
    view()->addConstraint(searchViewConstraintTop);
}

void SearchViewController::showLocalSearchHistory() {
    std::vector<std::string> terms;
    // Only entries that read as strings become rows here, and at most kHistoryLimit (30) of them.
    const nlohmann::json stored = PListHandle::getAllValues(kHistoryFile, kHistoryLimit);
    for (const Reply& term : Reply(stored).items()) {
        if (auto text = term.string()) terms.push_back(*text);
    }
    searchController->setDataArray(std::move(terms));
    setSearchControllerHidden(false);
    searchControllerView->reloadData();
}

void SearchViewController::setSearchControllerHidden(bool hidden) { searchControllerView->setHidden(hidden); }

// False before viewDidLoad has made the client.
bool SearchViewController::isRequestRunning() const { return comm && comm->isRunning(); }

bool SearchViewController::isSearchControllerHidden() const { return searchControllerView->isHidden(); }

void SearchViewController::tbLoading() {
    // A 40-point header with the spinner at its center: x is half the screen width, and y is 20,
    // half of 40.
    view_tb_loading = std::make_shared<ui::View>(ui::Rect{0, 0, ui::Screen::main().bounds().width(), 40});
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    spinner->setCenter({view_tb_loading->bounds().width() / 2, 20});
    spinner->startAnimating();
    view_tb_loading->addSubview(spinner);
    dataTable->setTableHeaderView(view_tb_loading);
}

void SearchViewController::tbEndLoading() {
    view_tb_loading.reset();
    // The spinner header gives way to a 0.01-point view. Clearing view_tb_loading is what doSearch
    // checks to know that no spinner is showing.
    dataTable->setTableHeaderView(
        std::make_shared<ui::View>(ui::Rect{0, 0, ui::Screen::main().bounds().width(), 0.01}));
}

// Editing again lifts the submit lock, so suggestion replies are shown once more.
void SearchViewController::searchBarTextDidBeginEditing(ui::SearchBar&) { isSearchClicked_ = false; }

std::optional<bool> SearchViewController::searchBarShouldChangeTextInRange(ui::SearchBar& bar, size_t location,
                                                                           size_t length, const std::string& replacement) {
    // Builds the text as it will read after this edit, with U+2006 taken out. An edit that leaves
    // it empty schedules nothing, since searchBarTextDidChange then shows the history.
    const std::string next = withoutSixPerEmSpace(base::Text::utf16Replace(bar.text(), location, length, replacement));
    if (!next.empty()) {
        std::weak_ptr<SearchViewController> weak = self();
        // Each edit posts its own lookup kLookupDelay (0.3 s) later, and each one that runs
        // cancels the request still running before it.
        tasks_.postDelayed(kLookupDelay, [weak, next] {
            if (auto s = weak.lock()) s->doSearch(next);
        });
    }
    return true;
}

void SearchViewController::searchBarTextDidChange(ui::SearchBar&, const std::string&) {
    std::weak_ptr<SearchViewController> weak = self();
    // Runs after the bar's text has changed and reads it from the bar, U+2006 included. Clearing
    // the field sends an empty term, which brings the history back.
    tasks_.post([weak] {
        if (auto s = weak.lock()) s->doSearch(std::nullopt);
    });
}

void SearchViewController::doSearch(const std::optional<std::string>& text) {
    // After a submit no lookup runs, typed or delayed, until editing begins again.
    if (isSearchClicked_) return;
    const std::string term = text ? *text : bar_searchBar->text();
    if (term.empty()) {
        showLocalSearchHistory();
        return;
    }
    // The term goes as typed: the request client escapes it.
    const auto url = ApiServerConfig::sharedInstance().API_AC();
    Communication::Params params = Communication::Params::object();
    params["q"] = term;
    // The client runs one GET at a time: a search still on its way goes with this cancel, and
    // its spinner must not turn on for a reply that never comes.
    comm->cancelRequest();
    if (view_tb_loading) tbEndLoading();
    comm->startRequestGet(url, url, params);
}

void SearchViewController::searchBarSearchButtonClicked(ui::SearchBar& bar) {
    isSearchClicked_ = true;
    const std::string text = bar.text();
    // The flag is set even for an empty submit, which sends nothing.
    if (text.empty()) return;
    bar.resignFirstResponder();
    searchText_ = text;
    // Results are cleared before the request, so the reply's items are appended to an empty list.
    dataArray_ = nlohmann::json::array();
    dataTable->reloadData();
    tbEndLoading();
    tbLoading();
    // The term is stored before the reply comes, so a failed search still enters the history.
    PListHandle::addObjectToArray(kHistoryFile, text);
    const auto url = ApiServerConfig::sharedInstance().API_Search();
    Communication::Params params = Communication::Params::object();
    params["q"] = text;
    // The newer term replaces the older one: a reply still on its way would mix its rows into
    // these (or list the same term twice).
    comm->cancelRequest();
    comm->startRequestGet(url, url, params);
}

void SearchViewController::searchBarCancelButtonClicked(ui::SearchBar&) {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void SearchViewController::apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                                                const std::shared_ptr<Communication>& communication) {
    const auto& config = ApiServerConfig::sharedInstance();
    // When the reply carries no key, the client's own request key tells which request it was; a
    // suggestion reply of this kind is dropped without a word.
    if (!response || !response->requestKey) {
        // A reply that could not be read is no result either.
        if (communication && communication->requestKey() == config.API_Search()) searchFailed();
        return;
    }
    const Reply data(response->data);
    if (*response->requestKey == config.API_Search()) {
        tbEndLoading();
        // Appends to the list cleared at submit, then hides the drop-down so the results show.
        for (const Reply& item : data.objects()) dataArray_.push_back(item.json());
        dataTable->reloadData();
        setSearchControllerHidden(true);
    } else if (*response->requestKey == config.API_AC()) {
        // After a submit the results own the screen: a late suggestion must not cover them.
        if (isSearchClicked_) return;
        std::vector<std::string> terms;
        for (const Reply& term : data.items()) {
            if (auto t = term.string()) terms.push_back(*t);
        }
        // Suggestions replace the drop-down's rows; a reply with no string items leaves the
        // drop-down empty but shown.
        searchController->setDataArray(std::move(terms));
        searchControllerView->reloadData();
        setSearchControllerHidden(false);
    }
}

void SearchViewController::apiRequestDidFailed(const std::shared_ptr<ApiResponse>&,
                                               const std::shared_ptr<Communication>& communication) {
    base::log("Search: request failed (%s)", communication ? communication->urlStr().c_str() : "");
    // Only a failed search alerts the user; a failed suggestion is only logged.
    if (communication && communication->requestKey() == ApiServerConfig::sharedInstance().API_Search()) searchFailed();
}

void SearchViewController::searchFailed() {
    // The spinner would otherwise turn until the next submit with no word to the user.
    tbEndLoading();
    showWaring(kNetworkTitle, kNetworkMessage, "好");
}

long SearchViewController::tableViewNumberOfRowsInSection(ui::TableView&, long) {
    return static_cast<long>(dataArray_.size());
}

std::shared_ptr<ui::TableViewCell> SearchViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                       const ui::IndexPath& path) {
    // A reused cell of another type casts to null, and a new ListViewCell is made.
    auto cell = std::dynamic_pointer_cast<ListViewCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) cell = ListViewCell::initWithStyle(ui::TableViewCellStyle::Default, kCellIdentifier);
    cell->valueForCell(Reply(dataArray_)[static_cast<size_t>(path.row)].json());
    return cell;
}

std::optional<double> SearchViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return ListViewCell::customHeightForCell();
}

void SearchViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
    table.deselectRowAtIndexPath(path, true);
    const Reply item = Reply(dataArray_)[static_cast<size_t>(path.row)];
    // Only object rows open a detail screen; the item's id text is the segue sender that
    // prepareForSegue hands on.
    if (item.isObject()) performSegueWithIdentifier("toDetail", item["id"].text());
}

void SearchViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    logPageView(kPageName, true);
}

void SearchViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    // "取消" always leaves the screen: the bar greys it out whenever it gives up the keyboard
    // (a submit does), so the screen turns it back on each time.
    if (const auto& cancel = bar_searchBar->cancelButton(); cancel && !isAddObserver_) {
        cancelWatch_ = cancel->addEnabledObserver([](ui::Control& button) {
            if (!button.isEnabled()) button.setEnabled(true);
        });
        isAddObserver_ = true;
        cancel->setEnabled(true);
    }
    // A set showKeyboard_ is used once; later appearances, such as coming back from a detail
    // screen, leave the keyboard down.
    if (showKeyboard_) bar_searchBar->becomeFirstResponder();
    showKeyboard_ = false;
}

void SearchViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    if (isAddObserver_) {
        if (const auto& cancel = bar_searchBar->cancelButton()) cancel->removeEnabledObserver(cancelWatch_);
        isAddObserver_ = false;
    }
    bar_searchBar->resignFirstResponder();
    logPageView(kPageName, false);
    // Teardown runs only when the screen is being removed from its parent; a pushed detail screen
    // hides it without ending its work.
    if (isMovingFromParentViewController()) teardown();
}

void SearchViewController::teardown() {
    // Lookups waiting for their turn and the preset submit go with the screen, and so does what
    // is on its way.
    tasks_.cancelAll();
    if (comm) comm->cancelRequest();
    if (ad) ad->cancelAll();
}

void SearchViewController::loadAdCompleted(AdHandle& slot, const std::optional<base::Error>& error) {
    // Both top constraints go to the banner so the results and the drop-down move together.
    banner_.loaded(*this, slot, error, {tbConstraintTop, searchViewConstraintTop});
}

void SearchViewController::adViewDidClose(AdHandle&) { banner_.closed({tbConstraintTop, searchViewConstraintTop}); }

void SearchViewController::prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) {
    if (segue.identifier() != "toDetail") return;
    const auto* vid = std::any_cast<std::string>(&sender);
    // The id reaches the detail screen only when the sender holds a string and the destination is
    // a DeepLinkTarget.
    if (auto detail = std::dynamic_pointer_cast<DeepLinkTarget>(segue.destinationViewController()); detail && vid) {
        detail->setVid(*vid);
    }
}
