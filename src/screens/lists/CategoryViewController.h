#pragma once
// The second tab's root: the channels the backend offers, each opening its ranked list. A
// pull-down reloads them; a failed or unreadable reply ends the refresh and keeps the rows.
//
// Native ad rows and the banner under the navigation bar come with the ad slots; until then no ad
// row shows and the table stays at the top (as when an ad fails).

#include <any>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/BaseViewController.h"
#include "net/RequestDelegate.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/TableView.h"

class Communication;

class CategoryViewController : public BaseViewController,
                               public RequestDelegate,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate {
public:
    static constexpr const char* kCellIdentifier = "CHANNEL_CELL";

    void viewDidLoad() override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

    void loadData();
    void headerRereshing();

    void apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                              const std::shared_ptr<Communication>& communication) override;
    void apiRequestDidFailed(const std::shared_ptr<ApiResponse>& response,
                             const std::shared_ptr<Communication>& communication) override;

    long tableViewNumberOfRowsInSection(ui::TableView& table, long section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& path) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

    // The rows in order: only well-formed channel maps.
    const nlohmann::json& dataArray() const { return dataArray_; }

    std::shared_ptr<ui::TableView> tb_data;
    std::shared_ptr<ui::LayoutConstraint> constraintTop;
    std::shared_ptr<ui::RefreshControl> refreshHeader;

private:
    std::shared_ptr<CategoryViewController> self();

    nlohmann::json dataArray_ = nlohmann::json::array();
    std::shared_ptr<Communication> comm;
};
