#pragma once
// The first tab's root: favourites button, the web-ad button with its badge, the search strip,
// the start-up notice, and a table whose header is the focus carousel and whose rows are the home
// sections, each a titled wall of posters. Pull to refresh reloads focus and sections; a reply
// that fails or cannot be read keeps what is shown.
//
// Native ad items in the carousel and the footer ad come with the ad slots; until then no ad
// is shown (as when an ad fails).

#include <any>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/BaseViewController.h"
#include "net/RequestDelegate.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "screens/home/GalleryWall.h"
#include "screens/home/ImageWall.h"

class Communication;
class IndexViewCell;

class HomeViewController : public BaseViewController,
                           public RequestDelegate,
                           public ImageWallDataSource,
                           public ImageWallDeletegate,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate,
                           public GalleryWallDeletegate {
public:
    static constexpr const char* kPageName = "Home";
    static constexpr const char* kCellIdentifier = "INDEX_CELL";
    static constexpr const char* kWebAdClickTimeKey = "homeWebAdClickTime";
    static constexpr const char* kNoticeReadKey = "noticeRead";
    // The web-ad badge shows again this long after the last tap.
    static constexpr double kBadgeInterval = 43200;
    static constexpr double kNoticeHeight = 45;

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
    std::optional<bool> itemIsShowAd(ImageWall& wall, uint64_t itemIndex) override { return false; }
    std::optional<bool> allowCarousel(ImageWall& wall) override { return true; }
    std::optional<float> timeOfCarousel(ImageWall& wall) override { return 5.0f; }
    void imageItemDidClick(ImageWall& wall, uint64_t imageIndex) override;

    long tableViewNumberOfRowsInSection(ui::TableView& table, long section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& path) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

    void galleryWallDidChangePage(GalleryWall& wall, uint64_t pageIndex) override;
    void galleryWallSubItemDidClick(GalleryWall& wall, int64_t index) override;

    // Carousel entries and home sections in display order: only well-formed maps.
    const nlohmann::json& focusData() const { return focusData_; }
    const nlohmann::json& listData() const { return listData_; }
    const nlohmann::json& homeWebAd() const { return homeWebAd_; }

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

private:
    std::shared_ptr<HomeViewController> self();
    void buildWebAdButton();
    void decideNotice();

    std::shared_ptr<Communication> comm;
    nlohmann::json focusData_ = nlohmann::json::array();
    nlohmann::json listData_ = nlohmann::json::array();
    nlohmann::json homeWebAd_;
};
