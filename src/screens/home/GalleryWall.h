#pragma once
// A horizontally paging wall of poster tiles, `pageSize` to a page. Like the carousel it builds
// only the current page and its two neighbours and moves page views that fall further behind.
// Pages sit 20 points apart: the scroll view reaches 10 points past each side of the wall.
//
// A tap reports the item's index in the whole list, counted from the page the tapped tile stands
// on, and only for an item that exists.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "screens/home/GalleryItem.h"

class GalleryWall;

class GalleryWallDataSource {
public:
    virtual ~GalleryWallDataSource() = default;
    virtual int64_t numberOfGalleryItems(GalleryWall& wall) = 0;
    virtual std::string placeholderOfGalleryImageStr(GalleryWall& wall) = 0;
    virtual std::string imageUrlAtGalleryIndex(GalleryWall& wall, uint64_t imageIndex) = 0;
    virtual std::optional<std::string> titleAtGalleryIndex(GalleryWall& wall, uint64_t imageIndex) { return std::nullopt; }
};

class GalleryWallDeletegate {
public:
    virtual ~GalleryWallDeletegate() = default;
    virtual void galleryWallDidChangePage(GalleryWall& wall, uint64_t pageIndex) {}
    virtual void galleryWallSubItemDidClick(GalleryWall& wall, int64_t index) {}
};

class GalleryWall : public ui::View, public ui::ScrollViewDelegate, public GalleryItemDelegate {
public:
    static std::shared_ptr<GalleryWall> initWithFrame(const ui::Rect& frame, uint64_t pageSize);
    // n tiles with 10-point gaps across width x, portrait 3 : 4 rounded down.
    static ui::Size calcItemSize(uint64_t n, float x);

    // Reloads from the data source and shows page 0.
    void show();
    uint64_t allPages() const { return allPages_; }
    uint64_t allCount() const { return allCount_; }
    uint64_t currentPageIndex() const { return currentPageIndex_; }
    uint64_t pageSize() const { return pageSize_; }
    const std::vector<std::shared_ptr<GalleryItem>>& items() const { return items_; }

    std::weak_ptr<GalleryWallDataSource> dataSource;
    std::weak_ptr<GalleryWallDeletegate> delegate;
    std::shared_ptr<ui::ScrollView> scrollview;

    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void itemImageDidClick(GalleryItem& item, int64_t index) override;

private:
    void prepare();
    void loadNearby(int64_t page);
    bool requireToSetPageViewForIndex(int64_t page) const;
    std::shared_ptr<GalleryItem> synthesizeItemView();
    std::shared_ptr<GalleryItem> usableItemView() const;
    void buildItem(int64_t page);

    uint64_t pageSize_ = 0;
    ui::Size subItemSize_;
    uint64_t allCount_ = 0;
    uint64_t allPages_ = 0;
    uint64_t currentPageIndex_ = 0;
    std::vector<std::shared_ptr<GalleryItem>> items_;
};
