#pragma once
// The first tab's root: favourites button, the web-ad button with its badge, the search strip,
// the start-up notice, and a table whose header is the focus carousel and whose rows are the home
// sections, each a titled wall of posters. Pull to refresh reloads focus and sections; a reply
// that fails or cannot be read keeps what is shown.
//
// Two native slots follow the replies: "native_index_focus" mixes GDT items into the carousel at
// its source's position, "native_index_below" puts one GDT or Baidu item in the table's footer.

#include <any>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ads/AdHandleDelegate.h"
#include "ads/AdMixedRows.h"
#include "app/BaseViewController.h"
#include "platform/base/TaskGroup.h"
#include "platform/services/AdObject.h"
#include "platform/ui/ImageView.h"
#include "net/RequestDelegate.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "screens/home/GalleryWall.h"
#include "screens/home/ImageWall.h"

class AdHandle;
class Communication;
class IndexViewCell;
namespace services {
class AdNativeLoader;
}

class HomeViewController : public BaseViewController,
                           public RequestDelegate,
                           public ImageWallDataSource,
                           public ImageWallDeletegate,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate,
                           public GalleryWallDeletegate,
                           public AdHandleDelegate {
public:
    static constexpr const char* kPageName = "Home";
    static constexpr const char* kCellIdentifier = "INDEX_CELL";
    static constexpr const char* kWebAdClickTimeKey = "homeWebAdClickTime";
    static constexpr const char* kNoticeReadKey = "noticeRead";
    // The web-ad badge shows again this long after the last tap.
    static constexpr double kBadgeInterval = 43200;
    static constexpr double kNoticeHeight = 45;
    static constexpr uint64_t kBaiduNativeViewSource = 56;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void viewsetup();
    void loadData();
    void headerRereshing();
    void btn_event_tofavorite();
    void btn_event_toWebAd();
    void toSearchView();
    void closeNotice();
    // The nearest enclosing home row, from the view's superview upward.
    static std::shared_ptr<IndexViewCell> recursionSuperView(const ui::View& view);

    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

    void apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                              const std::shared_ptr<Communication>& communication) override;
    void apiRequestDidFailed(const std::shared_ptr<ApiResponse>& response,
                             const std::shared_ptr<Communication>& communication) override;

    int64_t numberOfImages(ImageWall& wall) override;
    std::string placeholderImageStr(ImageWall& wall) override { return "wall_placeholder"; }
    std::string imageUrlAtIndex(ImageWall& wall, uint64_t imageIndex) override;
    std::optional<std::string> showTitleAtIndex(ImageWall& wall, uint64_t imageIndex) override;
    std::optional<bool> itemIsShowAd(ImageWall& wall, uint64_t itemIndex) override;
    std::optional<bool> allowCarousel(ImageWall& wall) override { return true; }
    std::optional<float> timeOfCarousel(ImageWall& wall) override { return 5.0f; }
    void imageItemDidClick(ImageWall& wall, uint64_t imageIndex) override;

    long tableViewNumberOfRowsInSection(ui::TableView& table, long section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& path) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

    void galleryWallDidChangePage(GalleryWall& wall, uint64_t pageIndex) override;
    void galleryWallSubItemDidClick(GalleryWall& wall, int64_t index) override;

    void loadNativeAdCompleted(AdHandle& ad, const std::shared_ptr<services::AdNativeLoader>& adObject,
                               const nlohmann::json& adData, const std::optional<base::Error>& error) override;
    void adViewDidClick(AdHandle& ad) override;
    void buildGDTBelowAd();
    void buildBaiduBelowAd();
    void closeBlowAd();
    void clickNativeAdView();

    // Carousel entries (focus maps and GDT items) and home sections in display order.
    const nlohmann::json& focusData() const { return focusData_.items(); }
    bool focusIsAd(size_t index) const { return focusData_.isAd(index); }
    const nlohmann::json& listData() const { return listData_; }
    const nlohmann::json& homeWebAd() const { return homeWebAd_; }
    // Whether a focus or sections request is out and its reply not handled yet.
    bool isLoading() const;

    std::shared_ptr<ui::Button> btn_badge;
    std::shared_ptr<ui::Button> btn_webAd;
    std::shared_ptr<ui::TableView> tableview;
    std::shared_ptr<ui::View> view_search;
    std::shared_ptr<ui::SearchBar> bar_search;
    std::shared_ptr<ui::View> view_notices;
    std::shared_ptr<ui::Label> lb_notices;
    std::shared_ptr<ui::Button> btn_close_notices;
    std::shared_ptr<ui::LayoutConstraint> noticeConstraint;
    std::shared_ptr<ImageWall> imgWall;
    std::shared_ptr<ui::RefreshControl> refreshHeader;

    std::shared_ptr<AdHandle> ad;
    std::shared_ptr<AdHandle> ad2;
    std::shared_ptr<services::AdNativeLoader> gdtNative;
    std::shared_ptr<services::AdNativeLoader> gdtNative2;
    nlohmann::json belowAdData;
    std::shared_ptr<services::AdNativeLoader> baiduNative;
    nlohmann::json baiduNativeObject;
    std::shared_ptr<ui::View> baiduNativeAdView;
    std::shared_ptr<ui::View> tb_footer_ad;
    std::shared_ptr<ui::ImageView> adImage;

private:
    std::shared_ptr<HomeViewController> self();
    void buildWebAdButton();
    void decideNotice();
    // The footer's container of height h with its close button, ad label and the network's sign.
    void buildBelowAdFrame(double h, const char* signImage, const ui::Rect& signFrame);

    std::shared_ptr<Communication> comm;
    // The network whose item the footer shows, while one shows.
    std::optional<services::AdNetwork> footerShows_;
    AdMixedRows focusData_;
    nlohmann::json listData_ = nlohmann::json::array();
    nlohmann::json homeWebAd_;
    base::TaskGroup tasks_;
};
