#pragma once
// The ranked list of one channel in one of three orders, twenty videos a page: a pull-down
// reloads the first page, dragging past the end loads the next one behind a spinner footer, and a
// tapped video opens its detail screen.
//
//   list->setShowTitle("电影"); list->setApiUrl(channel["apiurl"]);   then "toListView"
//
// Each request runs on a client of its own, tagged with its offset and order; a newer request
// drops the one before it, so a late reply of a superseded page is never shown, and every reply
// or failure ends the loading it belongs to. A failed next page steps the offset back.
//
// A banner slot ("banner", 2) sits under the navigation bar; the table moves down while it shows.

#include <any>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ads/AdHandleDelegate.h"
#include "ads/TopBanner.h"
#include "app/BaseViewController.h"
#include "net/RequestDelegate.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "screens/lists/TableViewLoadMore.h"

class AdHandle;
class Communication;

class ListViewController : public BaseViewController,
                           public RequestDelegate,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate,
                           public AdHandleDelegate {
public:
    static constexpr const char* kPageName = "List";
    static constexpr uint64_t kBannerPosition = 2;
    static constexpr const char* kRequestKey = "listData";
    static constexpr const char* kCellIdentifier = "LIST_CELL";
    static constexpr int64_t kPageSize = 20;

    void setShowTitle(const std::string& showTitle) { showTitle_ = showTitle; }
    const std::string& showTitle() const { return showTitle_; }
    void setApiUrl(const std::string& apiUrl) { apiUrl_ = apiUrl; }
    const std::string& apiUrl() const { return apiUrl_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

    std::shared_ptr<ui::View> buildTableHeader();
    void headerRereshing();
    void loadMore();
    void changeOrder(int segment);
    void loadData(int64_t offset);

    void apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                              const std::shared_ptr<Communication>& communication) override;
    void apiRequestDidFailed(const std::shared_ptr<ApiResponse>& response,
                             const std::shared_ptr<Communication>& communication) override;

    long tableViewNumberOfRowsInSection(ui::TableView& table, long section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& path) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;

    void loadAdCompleted(AdHandle& ad, const std::optional<base::Error>& error) override;
    void adViewDidClose(AdHandle& ad) override;

    // The order value of a segment: "orders", "id", "rating"; any other segment counts as 0.
    static std::string orderForSegment(int segment);

    const nlohmann::json& dataArray() const { return dataArray_; }
    int64_t currentOffset() const { return currentOffset_; }
    const std::string& order() const { return order_; }
    const TableViewLoadMore& tabLoadMore() const { return tabLoadMore_; }
    // A request of the screen's client has not ended yet: its reply is still to be handled.
    bool isRequestRunning() const;

    std::shared_ptr<ui::TableView> tb_list;
    std::shared_ptr<ui::LayoutConstraint> tbConstraintTop;
    std::shared_ptr<ui::SegmentedControl> segment;
    std::shared_ptr<ui::RefreshControl> refreshHeader;
    std::shared_ptr<AdHandle> ad;
    // The banner container while one shows.
    const std::shared_ptr<ui::View>& adView() const { return banner_.adView(); }

private:
    struct Pending {
        int64_t offset = 0;
        std::string order;
    };
    std::shared_ptr<ListViewController> self();
    // Ends what the failed or unreadable reply of `request` had started.
    void requestEnded(const Pending& request);

    std::string showTitle_;
    std::string apiUrl_;
    nlohmann::json dataArray_ = nlohmann::json::array();
    int64_t currentOffset_ = 0;
    std::string order_ = "orders";
    TableViewLoadMore tabLoadMore_;
    // The client of the request in flight, and what it asked for.
    std::shared_ptr<Communication> comm;
    std::optional<Pending> pending_;
    TopBanner banner_;
};
