/*
 * A scrolling view that gets its section counts, item counts and cells from a data source held
 * weakly, and tells a delegate, also held weakly, of selections. It stores one frame per item in
 * `frames_`, built by the flow layout, and holds live cells in `visible_` keyed by index path.
 * Cells given back for reuse wait in `reusable_` under their identifier, and `factories_` makes
 * new cells for each registered identifier. Selected paths sit in `selected_`, apart from the
 * cells.
 */
#pragma once
// A scrolling grid of items laid out by a flow layout, with cells of registered classes reused
// by identifier. Only the items on screen have cells.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"

namespace ui {

class CollectionView;

// With no overrides, a source reports zero items and no cell for every path, and leaves the
// section count unstated.
class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual long collectionViewNumberOfItemsInSection(CollectionView& view, long section) { return 0; }
    virtual std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& view,
                                                                                     const IndexPath& path) {
        return nullptr;
    }
    // The default is nullopt, which is not the same as a count of zero.
    virtual std::optional<long> numberOfSectionsInCollectionView(CollectionView& view) { return std::nullopt; }
};

// Derives from ScrollViewDelegate, so one object can hear both scroll callbacks and selections.
class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual void collectionViewDidSelectItemAtIndexPath(CollectionView& view, const IndexPath& path) {}
};

enum class CollectionViewScrollPosition { None, Top, CenteredVertically, Bottom, Left, CenteredHorizontally, Right };

class CollectionView : public ScrollView {
public:
    CollectionView(const Rect& frame, CollectionViewFlowLayout layout);

    CollectionViewFlowLayout& collectionViewLayout() { return layout_; }
    void setCollectionViewLayout(CollectionViewFlowLayout layout);
    // Held weakly: the view does not keep its source alive, so the caller must own it elsewhere.
    void setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource);
    void setDelegate(std::weak_ptr<CollectionViewDelegate> delegate);

    void registerClass(const std::string& identifier, std::function<std::shared_ptr<CollectionViewCell>()> factory);
    // A cell given back for reuse or a new one of the registered class; none for an unknown
    // identifier.
    std::shared_ptr<CollectionViewCell> dequeueReusableCellWithReuseIdentifier(const std::string& identifier,
                                                                               const IndexPath& path);

    void reloadData();
    // Counts the sections of the stored frames, so the answer reflects the last build, not the
    // source's current answer.
    long numberOfSections() const { return static_cast<long>(frames_.size()); }
    long numberOfItemsInSection(long section) const;
    Rect frameForItemAtIndexPath(const IndexPath& path) const;
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(const IndexPath& path) const;
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells() const;
    std::optional<IndexPath> indexPathForItemAtPoint(Point point) const;

    void selectItemAtIndexPath(const IndexPath& path, bool animated, CollectionViewScrollPosition position);
    void deselectItemAtIndexPath(const IndexPath& path, bool animated);
    // Comes out in IndexPath order from the set, not in the order items were selected.
    std::vector<IndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }
    void scrollToItemAtIndexPath(const IndexPath& path, CollectionViewScrollPosition position, bool animated);

    void layoutSubviews() override;

protected:
    bool tapEnded(const Touch& touch, const Event& event) override;

private:
    void rebuild();

    CollectionViewFlowLayout layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    // Keyed by reuse identifier; registering an identifier again replaces its factory.
    std::map<std::string, std::function<std::shared_ptr<CollectionViewCell>()>> factories_;
    std::map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> reusable_;
    // Keyed by IndexPath, so IndexPath must be ordered for std::map.
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visible_;
    // Outer index is the section and inner the item, in the shape CollectionViewFlowLayout::layout
    // returns.
    std::vector<std::vector<Rect>> frames_;
    std::set<IndexPath> selected_;
    bool needsReload_ = true;
    Size builtFor_;
};

}  // namespace ui
