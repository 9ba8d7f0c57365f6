/*
 * Implements the paging footer: scrolling tests the drag against the content end and, once past
 * it, marks loading, shows the spinner footer and calls the action; endLoading undoes that;
 * addRows appends a page and inserts its rows.
 */
#include "screens/lists/TableViewLoadMore.h"

#include "platform/ui/Screen.h"

void TableViewLoadMore::scrolling(ui::TableView& tableView) {
    // While loading, or while loading is not allowed, scrolling does nothing, so one drag asks
    // only once.
    if (loading_ || !allowLoad_) return;
    const float y = static_cast<float>(tableView.contentOffset().y);
    const float h = static_cast<float>(tableView.bounds().height());
    const float b = static_cast<float>(tableView.contentInset().bottom);
    const float H = static_cast<float>(tableView.contentSize().height);
    // For example, offset 600, height 500, inset 0 and content 1090 give 1100, which is not
    // greater than 1100; an offset of 601 fires.
    if (!(y + h - b > H + static_cast<float>(kPullPastEnd))) return;
    if (!footerView_) {
        footerView_ = std::make_shared<ui::View>(ui::Rect{0, 0, ui::Screen::main().bounds().width(), kFooterHeight});
    }
    if (!activityView_) activityView_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    footerView_->addSubview(activityView_);
    activityView_->setCenter({footerView_->bounds().width() / 2, footerView_->bounds().height() / 2});
    loading_ = true;
    activityView_->startAnimating();
    if (tableView_) tableView_->setTableFooterView(footerView_);
    if (loadTarget_.lock() && loadMoreAction_) loadMoreAction_();
}

void TableViewLoadMore::endLoading() {
    if (activityView_) activityView_->stopAnimating();
    loading_ = false;
    // An empty zero-sized footer replaces the spinner.
    if (tableView_) tableView_->setTableFooterView(std::make_shared<ui::View>(ui::Rect{0, 0, 0, 0}));
}

void TableViewLoadMore::addRows(nlohmann::json& list, const nlohmann::json& newData) {
    if (!list.is_array()) list = nlohmann::json::array();
    std::vector<ui::IndexPath> paths;
    // Paths are counted from the size before the append: 20 rows plus 3 new items give rows 20, 21
    // and 22.
    const long n = static_cast<long>(list.size());
    for (size_t i = 0; i < newData.size(); ++i) paths.push_back({0, n + static_cast<long>(i)});
    // Without a table, only the list changes.
    if (!tableView_) {
        for (const auto& item : newData) list.push_back(item);
        return;
    }
    tableView_->beginUpdates();
    for (const auto& item : newData) list.push_back(item);
    tableView_->insertRowsAtIndexPaths(paths, ui::TableViewRowAnimation::Bottom);
    tableView_->endUpdates();
}
