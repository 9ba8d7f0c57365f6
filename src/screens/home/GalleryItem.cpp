/*
 * Builds one page of the poster wall as a row of pageSize tiles, laid left to right with 10-point
 * gaps, then clears and fills them on request. initWithFrame sets the page size and tile size
 * before buildItems, which needs both. endLoading cancels each tile's load and hides it;
 * loadingImages then shows one tile per address, with its caption, and starts its load. Taps reach
 * the delegate with the tile's position on this page.
 */
#include "screens/home/GalleryItem.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageLoader.h"

std::shared_ptr<GalleryItem> GalleryItem::initWithFrame(const ui::Rect& frame, int64_t pageSize, ui::Size subItemSize) {
    auto item = std::make_shared<GalleryItem>();
    item->setFrame(frame);
    item->pageSize = pageSize;
    item->subItemSize = subItemSize;
    item->buildItems();
    return item;
}

void GalleryItem::buildItems() {
    const double w = subItemSize.width, h = subItemSize.height;
    std::weak_ptr<GalleryItem> weak = std::static_pointer_cast<GalleryItem>(shared_from_this());
    for (int64_t i = 0; i < pageSize; ++i) {
        // Tile i starts at i × (w + 10); with w = 100 the third tile (i = 2) sits at x = 220.
        auto tile = ItemImageView::initWithFrame({static_cast<float>(static_cast<double>(i) * (w + 10)), 0, w, h});
        tile->index = i;
        tile->setUserInteractionEnabled(true);
        std::weak_ptr<ItemImageView> weakTile = tile;
        // Both captures are weak, so the recognizer, which the tile holds, keeps neither the page
        // nor the tile alive.
        tile->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak, weakTile](ui::GestureRecognizer&) {
            auto self = weak.lock();
            auto t = weakTile.lock();
            if (self && t) self->subItemClick(*t);
        }));
        tiles_.push_back(tile);
        addSubview(tile);
    }
}

void GalleryItem::endLoading() {
    for (const auto& tile : tiles_) {
        ui::ImageLoader::shared().cancelCurrentImageLoad(*tile);
        tile->setImage(nullptr);
        tile->lb_title->setText("");
        tile->lb_title->setHidden(true);
        tile->setHidden(true);
        tile->loading = false;
    }
}

void GalleryItem::loadingImages() {
    for (size_t i = 0; i < imageUrls.size() && i < tiles_.size(); ++i) {
        const auto& tile = tiles_[i];
        // A tile still loading is skipped. endLoading clears every flag, so run it first to refill
        // all tiles.
        if (tile->loading) continue;
        // Captions pair with addresses by position; a tile past the last caption keeps the empty,
        // hidden label endLoading left.
        if (i < titles.size()) {
            tile->lb_title->setText(titles[i]);
            tile->lb_title->setHidden(false);
        }
        tile->setHidden(false);
        tile->loading = true;
        std::weak_ptr<ItemImageView> weakTile = tile;
        ui::ImageLoader::shared().setImageWithURL(tile, imageUrls[i], ui::Image::named(placeholder),
                                                  ui::ImageLoaderOption::RetryFailed, [weakTile](auto, auto, const std::string&) {
                                                      // The flag drops when the load ends, so a later
                                                      // loadingImages may start this tile again.
                                                      if (auto t = weakTile.lock()) t->loading = false;
                                                  });
    }
}

void GalleryItem::subItemClick(const ItemImageView& tile) {
    if (auto d = delegate.lock()) d->itemImageDidClick(*this, tile.index);
}
