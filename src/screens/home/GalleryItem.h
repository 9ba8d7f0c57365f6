#pragma once
// One page of the poster wall: a fixed row of tiles, filled with this page's addresses and
// captions; tiles without an address stay hidden.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"
#include "screens/home/ItemImageView.h"

class GalleryItem;

class GalleryItemDelegate {
public:
    virtual ~GalleryItemDelegate() = default;
    virtual void itemImageDidClick(GalleryItem& item, int64_t index) {}
};

class GalleryItem : public ui::View {
public:
    static std::shared_ptr<GalleryItem> initWithFrame(const ui::Rect& frame, int64_t pageSize, ui::Size subItemSize);

    void endLoading();
    void loadingImages();

    int64_t pageSize = 0;
    ui::Size subItemSize;
    std::string placeholder;
    std::vector<std::string> imageUrls;
    std::vector<std::string> titles;
    std::weak_ptr<GalleryItemDelegate> delegate;
    // The page this view was last placed at.
    int64_t page = -1;

    const std::vector<std::shared_ptr<ItemImageView>>& tiles() const { return tiles_; }

private:
    void buildItems();
    void subItemClick(const ItemImageView& tile);

    std::vector<std::shared_ptr<ItemImageView>> tiles_;
};
