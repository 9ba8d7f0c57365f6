/*
 * Shows data-source items as cells at frames computed by the flow layout, keeping only the cells
 * that overlap the visible bounds. A new layout or data source, reloadData or a change of bounds
 * size leads to a rebuild, which recycles every cell into per-identifier pools, asks the data
 * source for counts and stores the per-section frames. Each layoutSubviews then recycles cells
 * that left the view and asks the data source for cells newly in view. Selection is kept as index
 * paths and applied to cells as they appear; a tap selects one item and tells the delegate.
 */
#include "platform/ui/CollectionView.h"

#include "platform/base/Log.h"

namespace ui {

CollectionView::CollectionView(const Rect& frame, CollectionViewFlowLayout layout)
    : ScrollView(frame), layout_(std::move(layout)) {
    setBackgroundColor(Color::black());
}

void CollectionView::setCollectionViewLayout(CollectionViewFlowLayout layout) {
    layout_ = std::move(layout);
    needsReload_ = true;
    setNeedsLayout();
}

void CollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    needsReload_ = true;
    setNeedsLayout();
}

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> delegate) {
    delegate_ = delegate;
    // The same object also serves as the scroll view delegate; if it is already gone, the scroll
    // view gets an empty delegate.
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate.lock()));
}

void CollectionView::registerClass(const std::string& identifier,
                                   std::function<std::shared_ptr<CollectionViewCell>()> factory) {
    factories_[identifier] = std::move(factory);
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCellWithReuseIdentifier(const std::string& identifier,
                                                                                           const IndexPath&) {
    // The pool for an identifier is created empty on first use.
    auto& pool = reusable_[identifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        // A recycled cell is reset before reuse; the index path argument is not used.
        cell->prepareForReuse();
        return cell;
    }
    auto it = factories_.find(identifier);
    // An unknown identifier or an empty factory logs and yields null, and layoutSubviews skips
    // null cells.
    if (it == factories_.end() || !it->second) {
        base::log("ui: no cell class registered as \"%s\"", identifier.c_str());
        return nullptr;
    }
    auto cell = it->second();
    // The identifier is stamped on new cells so recycling returns them to the same pool.
    if (cell) cell->reuseIdentifier_ = identifier;
    return cell;
}

void CollectionView::reloadData() {
    needsReload_ = true;
    setNeedsLayout();
    // Lays out at once, so frames and cells are current when reloadData returns.
    layoutIfNeeded();
}

void CollectionView::rebuild() {
    for (auto& [path, cell] : visible_) {
        cell->removeFromSuperview();
        reusable_[cell->reuseIdentifier()].push_back(cell);
    }
    visible_.clear();
    std::vector<long> counts;
    if (auto ds = dataSource_.lock()) {
        // A data source without a section count gives one section; negative item counts become 0.
        const long sections = ds->numberOfSectionsInCollectionView(*this).value_or(1);
        for (long s = 0; s < sections; ++s) counts.push_back(std::max(0L, ds->collectionViewNumberOfItemsInSection(*this, s)));
    }
    Size content;
    // With no data source, counts stays empty and the layout is asked for no sections.
    frames_ = layout_.layout(counts, bounds().size, &content);
    // Remembers the size the frames were built for, so layoutSubviews rebuilds on a size change
    // but not on every scroll.
    builtFor_ = bounds().size;
    setContentSize(content);
    // Drops selections that no longer exist, e.g. row 5 once its section has 3 items.
    std::erase_if(selected_, [&](const IndexPath& p) { return p.section >= numberOfSections() || p.row >= numberOfItemsInSection(p.section); });
}

long CollectionView::numberOfItemsInSection(long section) const {
    // Out-of-range sections count as empty, which also gives their paths an empty frame.
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<long>(frames_[static_cast<size_t>(section)].size());
}

Rect CollectionView::frameForItemAtIndexPath(const IndexPath& path) const {
    // An out-of-range path gives an empty rect, which scrollToItemAtIndexPath treats as nothing to
    // scroll to.
    if (path.row < 0 || path.row >= numberOfItemsInSection(path.section)) return {};
    return frames_[static_cast<size_t>(path.section)][static_cast<size_t>(path.row)];
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(const IndexPath& path) const {
    auto it = visible_.find(path);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const {
    std::vector<std::shared_ptr<CollectionViewCell>> cells;
    for (auto& [p, c] : visible_) cells.push_back(c);
    return cells;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point point) const {
    // A linear scan over every frame; the first frame containing the point wins.
    for (long s = 0; s < numberOfSections(); ++s) {
        for (long i = 0; i < numberOfItemsInSection(s); ++i) {
            if (frameForItemAtIndexPath({s, i}).contains(point)) return IndexPath{s, i};
        }
    }
    return std::nullopt;
}

void CollectionView::layoutSubviews() {
    if (needsReload_ || builtFor_ != bounds().size) {
        needsReload_ = false;
        rebuild();
    }
    const Rect b = bounds();
    // Cells whose frame no longer meets the visible bounds go back to their pool; erase returns
    // the next iterator, keeping the loop valid.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (!frameForItemAtIndexPath(it->first).intersects(b)) {
            it->second->removeFromSuperview();
            reusable_[it->second->reuseIdentifier()].push_back(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    auto ds = dataSource_.lock();
    if (!ds) return;
    for (long s = 0; s < numberOfSections(); ++s) {
        for (long i = 0; i < numberOfItemsInSection(s); ++i) {
            const IndexPath path{s, i};
            const Rect f = frameForItemAtIndexPath(path);
            // Only paths in view without a cell ask the data source; the new cell takes its frame
            // without animation so it does not slide from an old frame, and shows the stored
            // selection.
            if (!f.intersects(b) || visible_.count(path)) continue;
            auto cell = ds->collectionViewCellForItemAtIndexPath(*this, path);
            if (!cell) continue;
            View::performWithoutAnimation([&] { cell->setFrame(f); });
            cell->setSelected(selected_.count(path) > 0);
            addSubview(cell);
            visible_[path] = cell;
        }
    }
}

void CollectionView::selectItemAtIndexPath(const IndexPath& path, bool animated, CollectionViewScrollPosition position) {
    for (auto& p : selected_) {
        if (auto c = cellForItemAtIndexPath(p)) c->setSelected(false);
    }
    // Single selection: earlier selections are cleared on visible cells and replaced by this path.
    selected_ = {path};
    if (auto c = cellForItemAtIndexPath(path)) c->setSelected(true);
    if (position != CollectionViewScrollPosition::None) scrollToItemAtIndexPath(path, position, animated);
}

void CollectionView::deselectItemAtIndexPath(const IndexPath& path, bool) {
    selected_.erase(path);
    if (auto c = cellForItemAtIndexPath(path)) c->setSelected(false);
}

void CollectionView::scrollToItemAtIndexPath(const IndexPath& path, CollectionViewScrollPosition position, bool animated) {
    // Lays out first so the frames reflect any pending reload.
    layoutIfNeeded();
    const Rect f = frameForItemAtIndexPath(path);
    if (f.isEmpty()) return;
    const Rect b = bounds();
    Point target = b.origin;
    switch (position) {
    // None scrolls just enough to show the frame; other positions move one axis and clamp.
    // Example: bounds height 400 and a frame from y 1000 to 1100 give y 850 for CenteredVertically
    // before clamping.
    case CollectionViewScrollPosition::None: scrollRectToVisible(f, animated); return;
    case CollectionViewScrollPosition::Top: target.y = f.minY(); break;
    case CollectionViewScrollPosition::CenteredVertically: target.y = f.midY() - b.height() / 2; break;
    case CollectionViewScrollPosition::Bottom: target.y = f.maxY() - b.height(); break;
    case CollectionViewScrollPosition::Left: target.x = f.minX(); break;
    case CollectionViewScrollPosition::CenteredHorizontally: target.x = f.midX() - b.width() / 2; break;
    case CollectionViewScrollPosition::Right: target.x = f.maxX() - b.width(); break;
    }
    setContentOffset(clampOffset(target), animated);
}

bool CollectionView::tapEnded(const Touch& touch, const Event&) {
    auto path = indexPathForItemAtPoint(touch.locationInView(this));
    // A tap outside every item returns false and leaves the selection as it was.
    if (!path) return false;
    // The selection changes before the delegate is told, so the delegate sees it; a tap never
    // scrolls.
    selectItemAtIndexPath(*path, false, CollectionViewScrollPosition::None);
    if (auto d = delegate_.lock()) d->collectionViewDidSelectItemAtIndexPath(*this, *path);
    return true;
}

}  // namespace ui
