#pragma once
// A horizontally paging picture carousel: one picture a page, a caption bar with a page
// indicator, an optional ad sign per page, automatic advance that wraps to the first page, and a
// tap report with the page index. Only the current page and its two neighbours are built; a page
// view that falls further behind is moved and refilled.
//
//   auto wall = ImageWall::initWithFrame({0, 0, w, 0.48 * w});
//   wall->dataSource = screen; wall->delegate = screen;
//   wall->cancelCarousel(); wall->showWall(0);
//
// A page index always stays within the pages, however far a drag overscrolls either edge.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ScrollView.h"
#include "screens/home/WallImageItem.h"

namespace base {
class Timer;
}

class ImageWall;

class ImageWallDataSource {
public:
    virtual ~ImageWallDataSource() = default;
    virtual int64_t numberOfImages(ImageWall& wall) = 0;
    virtual std::string placeholderImageStr(ImageWall& wall) = 0;
    virtual std::string imageUrlAtIndex(ImageWall& wall, uint64_t imageIndex) = 0;
    virtual std::optional<std::string> showTitleAtIndex(ImageWall& wall, uint64_t imageIndex) { return std::nullopt; }
    virtual std::optional<bool> itemIsShowAd(ImageWall& wall, uint64_t itemIndex) { return std::nullopt; }
};

class ImageWallDeletegate {
public:
    virtual ~ImageWallDeletegate() = default;
    virtual std::optional<bool> allowCarousel(ImageWall& wall) { return std::nullopt; }
    virtual std::optional<float> timeOfCarousel(ImageWall& wall) { return std::nullopt; }
    virtual void imageItemDidClick(ImageWall& wall, uint64_t imageIndex) {}
};

class ImageWall : public ui::View, public ui::ScrollViewDelegate {
public:
    static constexpr double kDefaultInterval = 2.0;

    static std::shared_ptr<ImageWall> initWithFrame(const ui::Rect& frame);
    ~ImageWall() override;

    // Rebuilds from the data source and shows page `index` (kept within the pages). Before the
    // carousel has a width nothing is built; the show happens at the first layout with a width.
    void showWall(int64_t index);
    // Starts the advance timer; a running one is stopped first.
    void beginCarousel();
    void cancelCarousel();

    uint64_t allCount() const { return allCount_; }
    uint64_t currentIndex() const { return currentIndex_; }
    bool isCarouselRunning() const { return carouselTimer_ != nullptr; }
    const std::vector<std::shared_ptr<WallImageItem>>& items() const { return items_; }

    std::weak_ptr<ImageWallDataSource> dataSource;
    std::weak_ptr<ImageWallDeletegate> delegate;

    std::shared_ptr<ui::ScrollView> scrollview;
    std::shared_ptr<ui::View> view_bottom;
    std::shared_ptr<ui::Label> lb_title;
    std::shared_ptr<ui::PageControl> page_control;

    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
    void layoutSubviews() override;

    // The page for a content offset: the nearest page, kept within 0 ... allCount - 1.
    static uint64_t pageForOffset(double x, double width, uint64_t count);

private:
    void viewsetup();
    void loadNearby(int64_t index);
    bool requireToSetPageViewForIndex(int64_t index) const;
    std::shared_ptr<WallImageItem> synthesizePhotoItem();
    std::shared_ptr<WallImageItem> usablePhotoItem() const;
    void buildItem(int64_t index);
    void autoplay();
    void itemClick();
    void showCaption(uint64_t index);

    uint64_t allCount_ = 0;
    uint64_t currentIndex_ = 0;
    std::vector<std::shared_ptr<WallImageItem>> items_;
    bool allowCarousel_ = false;
    std::shared_ptr<base::Timer> carouselTimer_;
    std::optional<int64_t> pendingShow_;
};
