#pragma once
// The paging footer of a table: when the user drags the visible bottom edge more than 10 points
// past the end of the content, it shows a spinner as the table's footer and asks its target for
// the next page; the owner ends it with endLoading when that page (or its failure) arrives.

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/TableView.h"

class TableViewLoadMore {
public:
    static constexpr double kPullPastEnd = 10;
    static constexpr double kFooterHeight = 40;

    // Call on every scroll of the table.
    void scrolling(ui::TableView& tableView);
    void endLoading();
    // Appends the items to the list and inserts their rows at the end of section 0.
    void addRows(nlohmann::json& list, const nlohmann::json& newData);

    bool allowLoad() const { return allowLoad_; }
    void setAllowLoad(bool allow) { allowLoad_ = allow; }
    bool loading() const { return loading_; }
    // The target is held weakly: a target that is gone is not asked.
    void setLoadTarget(std::weak_ptr<void> target, std::function<void()> loadMoreAction) {
        loadTarget_ = std::move(target);
        loadMoreAction_ = std::move(loadMoreAction);
    }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    void setTableView(std::shared_ptr<ui::TableView> tableView) { tableView_ = std::move(tableView); }
    const std::shared_ptr<ui::View>& footerView() const { return footerView_; }

private:
    std::shared_ptr<ui::TableView> tableView_;
    std::weak_ptr<void> loadTarget_;
    std::function<void()> loadMoreAction_;
    bool allowLoad_ = false;
    bool loading_ = false;
    std::shared_ptr<ui::View> footerView_;
    std::shared_ptr<ui::ActivityIndicatorView> activityView_;
};
