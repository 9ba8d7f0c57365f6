/*
 * Pages a horizontal scroll view of GalleryItem views, each holding pageSize items from the data
 * source. initWithFrame sizes the tiles from the wall's width and makes the wall one tile tall.
 * show then counts the items, sizes the content to whole pages and builds the first pages. Each
 * scroll into a new page builds the pages around it, moving a view that is more than one page away
 * before making a new one. Tile taps are turned into whole-list indexes before they reach the
 * delegate.
 */
#include "screens/home/GalleryWall.h"

#include <algorithm>
#include <cmath>

#include "screens/home/ImageWall.h"

std::shared_ptr<GalleryWall> GalleryWall::initWithFrame(const ui::Rect& frame, uint64_t pageSize) {
    auto wall = std::make_shared<GalleryWall>();
    wall->setFrame(frame);
    wall->pageSize_ = pageSize;
    wall->prepare();
    return wall;
}

ui::Size GalleryWall::calcItemSize(uint64_t n, float x) {
    if (n == 0) return {0, 0};
    // Subtracts the n − 1 gaps and splits the rest; n = 3 and x = 320 give (320 − 20) / 3 = 100
    // wide and floor(100 / 0.75) = 133 tall.
    const float w = (x - (10.0f * static_cast<float>(n) - 10.0f)) / static_cast<float>(n);
    return {w, std::floor(static_cast<double>(w) / 0.75)};
}

void GalleryWall::prepare() {
    items_.clear();
    const ui::Rect b = bounds();
    subItemSize_ = calcItemSize(pageSize_, static_cast<float>(b.width()));
    const double h = subItemSize_.height;
    // The wall keeps its width but takes the tile height. The scroll view starts 10 points left
    // and is 20 wider, so each page is that wider width.
    setFrame({frame().x(), frame().y(), frame().width(), h});
    scrollview = std::make_shared<ui::ScrollView>(ui::Rect{b.x() - 10, b.y(), b.width() + 20, h});
    scrollview->setPagingEnabled(true);
    scrollview->setShowsHorizontalScrollIndicator(false);
    scrollview->setShowsVerticalScrollIndicator(false);
    scrollview->setDelegate(std::static_pointer_cast<GalleryWall>(shared_from_this()));
    addSubview(scrollview);
}

void GalleryWall::show() {
    items_.clear();
    // Loops over a copy, because removing subviews changes the list being read.
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>(scrollview->subviews())) view->removeFromSuperview();
    auto source = dataSource.lock();
    const int64_t count = source ? source->numberOfGalleryItems(*this) : 0;
    allCount_ = count > 0 ? static_cast<uint64_t>(count) : 0;
    // Nothing of an earlier show survives, even when this one has no items.
    allPages_ = (allCount_ == 0 || pageSize_ == 0) ? 0 : (allCount_ + pageSize_ - 1) / pageSize_;
    currentPageIndex_ = 0;
    const ui::Rect sb = scrollview->bounds();
    scrollview->setContentOffset({0, 0});
    scrollview->setContentSize({sb.width() * static_cast<double>(allPages_), bounds().height()});
    if (allPages_ > 0) loadNearby(0);
}

void GalleryWall::loadNearby(int64_t page) {
    // requireToSetPageViewForIndex refuses pages off either end, so page 0 builds only pages 0 and
    // 1.
    buildItem(page - 1);
    buildItem(page);
    buildItem(page + 1);
}

bool GalleryWall::requireToSetPageViewForIndex(int64_t page) const {
    if (page < 0 || static_cast<uint64_t>(page) >= allPages_) return false;
    return std::none_of(items_.begin(), items_.end(), [page](const auto& item) { return item->page == page; });
}

std::shared_ptr<GalleryItem> GalleryWall::usableItemView() const {
    for (const auto& item : items_) {
        // Only a view more than one page from the current page may move, so the current page and
        // its neighbours are never taken.
        if (std::llabs(item->page - static_cast<int64_t>(currentPageIndex_)) > 1) return item;
    }
    return nullptr;
}

std::shared_ptr<GalleryItem> GalleryWall::synthesizeItemView() {
    auto item = GalleryItem::initWithFrame(scrollview->bounds(), static_cast<int64_t>(pageSize_), subItemSize_);
    item->delegate = std::static_pointer_cast<GalleryWall>(shared_from_this());
    items_.push_back(item);
    scrollview->addSubview(item);
    return item;
}

void GalleryWall::buildItem(int64_t page) {
    if (!requireToSetPageViewForIndex(page)) return;
    auto source = dataSource.lock();
    if (!source) return;
    auto item = usableItemView();
    if (!item) item = synthesizeItemView();
    const ui::Rect b = scrollview->bounds();
    item->page = page;
    // A page's view starts at page × scroll width + 10 and is 20 narrower, leaving the 20-point
    // gap between neighbouring pages.
    item->setFrame({static_cast<double>(page) * b.width() + 10, b.y(), b.width() - 20, b.height()});
    item->placeholder = source->placeholderOfGalleryImageStr(*this);
    std::vector<std::string> urls, titles;
    for (uint64_t i = 0; i < pageSize_; ++i) {
        const uint64_t c = static_cast<uint64_t>(page) * pageSize_ + i;
        // The last page may be partial: 7 items at 3 a page give page 2 one address, and its other
        // tiles stay hidden.
        if (c >= allCount_) break;
        urls.push_back(source->imageUrlAtGalleryIndex(*this, c));
        if (auto title = source->titleAtGalleryIndex(*this, c)) titles.push_back(*title);
    }
    item->imageUrls = std::move(urls);
    item->titles = std::move(titles);
    // A moved view still carries its old page's images and loading flags; endLoading clears them
    // so loadingImages refills every tile.
    item->endLoading();
    item->loadingImages();
}

void GalleryWall::scrollViewDidScroll(ui::ScrollView& scrollView) {
    if (allPages_ == 0) return;
    const uint64_t page = ImageWall::pageForOffset(scrollView.contentOffset().x, scrollView.frame().width(), allPages_);
    // Only a change of page rebuilds the neighbourhood and tells the delegate.
    if (page == currentPageIndex_) return;
    currentPageIndex_ = page;
    loadNearby(static_cast<int64_t>(page));
    if (auto d = delegate.lock()) d->galleryWallDidChangePage(*this, page);
}

void GalleryWall::itemImageDidClick(GalleryItem& item, int64_t index) {
    if (item.page < 0 || index < 0) return;
    // Tile 1 on page 2, at 3 a page, reports 2 × 3 + 1 = 7.
    const uint64_t c = static_cast<uint64_t>(item.page) * pageSize_ + static_cast<uint64_t>(index);
    if (c >= allCount_) return;
    if (auto d = delegate.lock()) d->galleryWallSubItemDidClick(*this, static_cast<int64_t>(c));
}
