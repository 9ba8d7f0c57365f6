#pragma once
// The second tab's root: the channels the backend offers, each opening its ranked list. A
// pull-down reloads them; a failed or unreadable reply ends the refresh and keeps the rows.
//
// A banner slot ("banner", 1) sits under the navigation bar; a native slot ("native_typelist", 0),
// asked again after every channel reply, mixes GDT ad rows in at its source's position. A tapped
// ad row reports the click and leaves the table.

#include <any>
#include <memory>

#include <nlohmann/json.hpp>

#include "ads/AdHandleDelegate.h"
#include "ads/AdMixedRows.h"
#include "ads/TopBanner.h"
#include "app/BaseViewController.h"
#include "net/RequestDelegate.h"
#include "platform/base/TaskGroup.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/TableView.h"

class AdHandle;
class Communication;
namespace services {
class AdNativeLoader;
}

class CategoryViewController : public BaseViewController,
                               public RequestDelegate,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public AdHandleDelegate {
public:
    static constexpr const char* kCellIdentifier = "CHANNEL_CELL";
    static constexpr uint64_t kBannerPosition = 1;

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

    void loadAdCompleted(AdHandle& ad, const std::optional<base::Error>& error) override;
    void adViewDidClose(AdHandle& ad) override;
    void loadNativeAdCompleted(AdHandle& ad, const std::shared_ptr<services::AdNativeLoader>& adObject,
                               const nlohmann::json& adData, const std::optional<base::Error>& error) override;

    // The rows in order: well-formed channel maps and the native ad items among them.
    const nlohmann::json& dataArray() const { return rows_.items(); }
    bool rowIsAd(size_t row) const { return rows_.isAd(row); }
    // The banner container while one shows.
    const std::shared_ptr<ui::View>& adView() const { return banner_.adView(); }

    std::shared_ptr<ui::TableView> tb_data;
    std::shared_ptr<ui::LayoutConstraint> constraintTop;
    std::shared_ptr<ui::RefreshControl> refreshHeader;
    std::shared_ptr<AdHandle> ad;
    std::shared_ptr<AdHandle> ad2;
    // The loader whose items are in the rows.
    std::shared_ptr<services::AdNativeLoader> gdtNative;

private:
    std::shared_ptr<CategoryViewController> self();

    AdMixedRows rows_;
    std::shared_ptr<Communication> comm;
    TopBanner banner_;
    base::TaskGroup tasks_;
};
