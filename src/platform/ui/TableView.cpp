/*
 * Lays out a scrolling list of sections and rows whose counts, heights, titles and cells come from
 * a weakly held data source and delegate. rebuildGeometry turns their answers into cached Section
 * records of tops and heights, and every rect query reads those records. layoutVisibleRows creates
 * cells only for rows that overlap the bounds and recycles the rest into pools keyed by
 * identifier. Batched inserts, deletes and reloads are collected between beginUpdates and
 * endUpdates, then applied by remapping visible cells to their new paths.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <set>

#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/ui/Label.h"

namespace ui {

namespace {
// Default title heights: 22 for headers and footers in plain style. Grouped style uses 38 for
// headers, and 18 as the footer height and the gap for untitled sections.
constexpr double kPlainTitleHeight = 22;
constexpr double kGroupedTitleHeight = 38;
constexpr double kGroupedGap = 18;
}  // namespace

double TableView::Section::height() const {
    // A section's height is its header, footer and every row summed. Header 22, rows of 44 and 44
    // and footer 0 give 110.
    double h = header + footer;
    for (double r : rows) h += r;
    return h;
}

TableView::TableView(const Rect& frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      headerHeight_(style == TableViewStyle::Plain ? kPlainTitleHeight : kGroupedTitleHeight),
      footerHeight_(style == TableViewStyle::Plain ? kPlainTitleHeight : kGroupedGap) {
    setBackgroundColor(style == TableViewStyle::Plain ? Color::white() : Color::rgb(239, 239, 244));
    setAlwaysBounceVertical(true);
}

TableView::~TableView() = default;

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    // The setters that affect rows only mark a reload. The rebuild waits for the next layout pass,
    // so several setters cost one reload.
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
    delegate_ = delegate;
    // The same object also becomes the scroll view's delegate. An already expired delegate leaves
    // that delegate empty.
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate.lock()));
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::setRowHeight(double h) {
    rowHeight_ = h;
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double h) {
    headerHeight_ = h;
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::setSectionFooterHeight(double h) {
    footerHeight_ = h;
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle s) {
    separatorStyle_ = s;
    // Only visible cells are updated here; cells made later take the style in configureCell.
    for (auto& [path, cell] : visible_) cell->setSeparator(s == TableViewCellSeparatorStyle::SingleLine, separatorColor_);
}

void TableView::setSeparatorColor(const Color& c) {
    separatorColor_ = c;
    // Reapplying the current style pushes the new colour to the visible cells.
    setSeparatorStyle(separatorStyle_);
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    if (tableHeader_) tableHeader_->removeFromSuperview();
    tableHeader_ = std::move(view);
    if (tableHeader_) addSubview(tableHeader_);
    // The header and footer views shift every section's top, so geometry is rebuilt at once.
    // Visible cells move to their new rects at the next layout.
    rebuildGeometry();
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (tableFooter_) tableFooter_->removeFromSuperview();
    tableFooter_ = std::move(view);
    if (tableFooter_) addSubview(tableFooter_);
    rebuildGeometry();
    setNeedsLayout();
}

// 3. Cells ------------------------------------------------------------------------------------

void TableView::registerClass(const std::string& identifier, std::function<std::shared_ptr<TableViewCell>()> factory) {
    // A later registration for the same identifier replaces the earlier factory.
    factories_[identifier] = std::move(factory);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    // Pooled cells come back last in, first out, and are reset by prepareForReuse. The factory
    // runs only when the pool is empty. An unregistered identifier with an empty pool gives null.
    auto& pool = reusable_[identifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto it = factories_.find(identifier);
    if (it != factories_.end() && it->second) return it->second();
    return nullptr;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& path) const {
    // Only a row that has a live cell on screen gives a cell; any other row gives null.
    auto it = visible_.find(path);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    // Both lists walk visible_ in its key order, so they line up entry for entry.
    std::vector<std::shared_ptr<TableViewCell>> cells;
    for (auto& [path, cell] : visible_) cells.push_back(cell);
    return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> paths;
    for (auto& [path, cell] : visible_) paths.push_back(path);
    return paths;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    // A linear search by identity over the visible cells. An off-screen cell gives nullopt.
    for (auto& [path, c] : visible_) {
        if (c.get() == &cell) return path;
    }
    return std::nullopt;
}

void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
    // A recycled cell is detached and reset to unselected, unconfirmed and fully opaque, with the
    // alpha set without animation. A cell with an empty reuse identifier is dropped rather than
    // pooled.
    cell->removeFromSuperview();
    cell->hideDeleteConfirmation();
    cell->setSelected(false, false);
    View::performWithoutAnimation([&] { cell->setAlpha(1); });
    if (!cell->reuseIdentifier().empty()) reusable_[cell->reuseIdentifier()].push_back(cell);
}

std::shared_ptr<TableViewCell> TableView::makeCell(const IndexPath& path) {
    std::shared_ptr<TableViewCell> cell;
    if (auto ds = dataSource_.lock()) cell = ds->tableViewCellForRowAtIndexPath(*this, path);
    if (!cell) {
        // A data source that answers no cell gets an empty row rather than a crash.
        base::log("ui: table data source gave no cell for row %ld in section %ld", path.row, path.section);
        cell = std::make_shared<TableViewCell>();
    }
    return cell;
}

void TableView::configureCell(TableViewCell& cell, const IndexPath& path) {
    cell.setFrame(rectForRowAtIndexPath(path));
    cell.setSeparator(separatorStyle_ == TableViewCellSeparatorStyle::SingleLine, separatorColor_);
    cell.setEditing(editing_ && canEdit(path), false);
    cell.setSelected(selected_ == path, false);
    // The callbacks capture both the table and the cell weakly, so neither keeps the other alive.
    // The accessory path is looked up at tap time, so it stays correct after rows move.
    std::weak_ptr<View> weakTable = weak_from_this();
    std::weak_ptr<View> weakCell = cell.weak_from_this();
    cell.setEditingControlAction([weakTable, weakCell] {
        auto table = std::static_pointer_cast<TableView>(weakTable.lock());
        auto c = std::static_pointer_cast<TableViewCell>(weakCell.lock());
        if (table && c) table->beginDeleteConfirmation(c);
    });
    cell.accessoryTapped_ = [weakTable, weakCell] {
        auto table = std::static_pointer_cast<TableView>(weakTable.lock());
        auto c = std::static_pointer_cast<TableViewCell>(weakCell.lock());
        if (!table || !c) return;
        auto p = table->indexPathForCell(*c);
        if (auto d = table->delegate_.lock(); d && p) d->tableViewAccessoryButtonTappedForRowWithIndexPath(*table, *p);
    };
}

// 4. Geometry ---------------------------------------------------------------------------------

std::shared_ptr<View> TableView::makeTitleView(const std::string& title, bool header) const {
    auto view = std::make_shared<View>();
    auto label = std::make_shared<Label>();
    // Grouped headers are upper-cased; grouped footers and plain titles keep their case.
    label->setText(style_ == TableViewStyle::Grouped && header ? base::Text::toUpper(title) : title);
    if (style_ == TableViewStyle::Plain) {
        view->setBackgroundColor(Color::rgb(247, 247, 247));
        label->setFont(Font::boldSystemFont(14));
    } else {
        label->setFont(Font::systemFont(13));
        label->setTextColor(Color::rgb(109, 109, 114));
    }
    // Tag 1 is how layoutVisibleRows finds this label to inset it 15 points on each side.
    label->setTag(1);
    view->addSubview(label);
    return view;
}

void TableView::rebuildGeometry() {
    auto ds = dataSource_.lock();
    auto d = delegate_.lock();
    // Old header and footer views are detached first, because the rebuild asks for fresh ones.
    for (auto& s : sections_) {
        if (s.headerView) s.headerView->removeFromSuperview();
        if (s.footerView) s.footerView->removeFromSuperview();
    }
    sections_.clear();
    long count = 0;
    // A data source that gives no section count gets one section; with no data source there are
    // none.
    if (ds) count = ds->numberOfSectionsInTableView(*this).value_or(1);
    const bool grouped = style_ == TableViewStyle::Grouped;
    // Sections stack downward, starting below the table header view.
    double y = tableHeader_ ? tableHeader_->frame().height() : 0;
    for (long s = 0; s < count; ++s) {
        Section sec;
        sec.top = y;
        // A delegate's custom view wins over a title. A missing or empty title gives no view.
        if (d) sec.headerView = d->tableViewViewForHeaderInSection(*this, s);
        if (!sec.headerView && ds) {
            if (auto title = ds->tableViewTitleForHeaderInSection(*this, s); title && !title->empty()) {
                sec.headerView = makeTitleView(*title, true);
            }
        }
        if (d) sec.footerView = d->tableViewViewForFooterInSection(*this, s);
        if (!sec.footerView && ds) {
            if (auto title = ds->tableViewTitleForFooterInSection(*this, s); title && !title->empty()) {
                sec.footerView = makeTitleView(*title, false);
            }
        }
        // An explicit delegate height comes first. Otherwise a section with a view uses the
        // configured height, and one without uses 18 in grouped style or 0 in plain. For example,
        // a plain untitled section with no delegate gets header 0.
        auto h = d ? d->tableViewHeightForHeaderInSection(*this, s) : std::nullopt;
        sec.header = h ? *h : (sec.headerView ? headerHeight_ : (grouped ? kGroupedGap : 0));
        auto f = d ? d->tableViewHeightForFooterInSection(*this, s) : std::nullopt;
        sec.footer = f ? *f : (sec.footerView ? footerHeight_ : (grouped ? kGroupedGap : 0));
        // A negative row count becomes 0.
        const long rows = ds ? std::max(0L, ds->tableViewNumberOfRowsInSection(*this, s)) : 0;
        for (long r = 0; r < rows; ++r) {
            auto rh = d ? d->tableViewHeightForRowAtIndexPath(*this, {s, r}) : std::nullopt;
            // A negative row height is clamped to 0; an unanswered height uses rowHeight_.
            sec.rows.push_back(std::max(0.0, rh.value_or(rowHeight_)));
        }
        if (sec.headerView) addSubview(sec.headerView);
        if (sec.footerView) addSubview(sec.footerView);
        y += sec.height();
        sections_.push_back(std::move(sec));
    }
    const double footer = tableFooter_ ? tableFooter_->frame().height() : 0;
    // Content height is the table header plus every section plus the table footer, for example 44
    // + 110 + 0 = 154.
    setContentSize({bounds().width(), y + footer});
}

long TableView::numberOfRowsInSection(long section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<long>(sections_[static_cast<size_t>(section)].rows.size());
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& path) const {
    // A path outside the sections or rows gives an all-zero rect.
    if (path.section < 0 || path.section >= numberOfSections()) return {};
    const Section& s = sections_[static_cast<size_t>(path.section)];
    if (path.row < 0 || path.row >= static_cast<long>(s.rows.size())) return {};
    double y = s.top + s.header;
    // A row's y is the section top plus its header plus the rows above it. In a section at 44 with
    // header 22 and 44-high rows, row 2 starts at 44 + 22 + 88 = 154.
    for (long r = 0; r < path.row; ++r) y += s.rows[static_cast<size_t>(r)];
    return {0, y, bounds().width(), s.rows[static_cast<size_t>(path.row)]};
}

Rect TableView::rectForSection(long section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    const Section& s = sections_[static_cast<size_t>(section)];
    return {0, s.top, bounds().width(), s.height()};
}

Rect TableView::rectForHeaderInSection(long section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    const Section& s = sections_[static_cast<size_t>(section)];
    return {0, s.top, bounds().width(), s.header};
}

Rect TableView::rectForFooterInSection(long section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    const Section& s = sections_[static_cast<size_t>(section)];
    // The footer occupies the section's last footer-height points. A section at 44 with height 110
    // and footer 18 puts the footer at 136.
    return {0, s.top + s.height() - s.footer, bounds().width(), s.footer};
}

std::shared_ptr<View> TableView::headerViewForSection(long section) const {
    if (section < 0 || section >= numberOfSections()) return nullptr;
    return sections_[static_cast<size_t>(section)].headerView;
}

std::shared_ptr<View> TableView::footerViewForSection(long section) const {
    if (section < 0 || section >= numberOfSections()) return nullptr;
    return sections_[static_cast<size_t>(section)].footerView;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point) const {
    // A linear scan over every row. x must lie within the table's width, and a point on a header
    // or footer gives nullopt.
    for (long s = 0; s < numberOfSections(); ++s) {
        for (long r = 0; r < numberOfRowsInSection(s); ++r) {
            const Rect rect = rectForRowAtIndexPath({s, r});
            if (point.y >= rect.minY() && point.y < rect.maxY() && point.x >= 0 && point.x < bounds().width()) {
                return IndexPath{s, r};
            }
        }
    }
    return std::nullopt;
}

// Layout ---------------------------------------------------------------------------------------

void TableView::layoutSubviews() {
    // A pending reload recycles every visible cell before the rebuild, so every cell is requested
    // again from the data source.
    if (needsReload_) {
        needsReload_ = false;
        for (auto& [path, cell] : visible_) recycle(cell);
        visible_.clear();
        rebuildGeometry();
    }
    layoutVisibleRows(false, TableViewRowAnimation::None);
}

Rect TableView::offsetForAnimation(Rect f, TableViewRowAnimation animation) const {
    switch (animation) {
    case TableViewRowAnimation::Right: return f.offsetBy(f.width(), 0);
    case TableViewRowAnimation::Left: return f.offsetBy(-f.width(), 0);
    case TableViewRowAnimation::Top: return f.offsetBy(0, -f.height());
    case TableViewRowAnimation::Bottom: return f.offsetBy(0, f.height());
    default: return f;
    }
}

void TableView::layoutVisibleRows(bool animateNew, TableViewRowAnimation animation) {
    const Rect b = bounds();
    // Content width always follows the bounds width so that rows span the table.
    if (contentSize().width != b.width()) setContentSize({b.width(), contentSize().height});
    if (tableHeader_) {
        const double h = tableHeader_->frame().height();
        tableHeader_->setFrame({0, 0, b.width(), h});
    }
    double end = tableHeader_ ? tableHeader_->frame().height() : 0;
    for (long s = 0; s < numberOfSections(); ++s) {
        const Section& sec = sections_[static_cast<size_t>(s)];
        end = sec.top + sec.height();
        // Header and footer views are placed on each pass and brought to the front, so rows
        // inserted at index 0 scroll beneath them.
        auto place = [&](const std::shared_ptr<View>& v, const Rect& r) {
            if (!v) return;
            v->setFrame(r);
            // In a 320-wide header, the tagged label gets x 15 and width 290.
            if (auto label = v->viewWithTag(1)) label->setFrame(Rect(15, 0, r.width() - 30, r.height()));
            bringSubviewToFront(v.get());
        };
        place(sec.headerView, rectForHeaderInSection(s));
        place(sec.footerView, rectForFooterInSection(s));
    }
    // The table footer sits right after the last section, or after the table header when there are
    // no sections.
    if (tableFooter_) tableFooter_->setFrame({0, end, b.width(), tableFooter_->frame().height()});

    // Cells for the rows on screen; the others go back for reuse.
    std::set<IndexPath> wanted;
    for (long s = 0; s < numberOfSections(); ++s) {
        // Sections off screen are skipped, but a zero-height section is still scanned.
        if (!rectForSection(s).intersects(b) && !(rectForSection(s).height() == 0)) continue;
        for (long r = 0; r < numberOfRowsInSection(s); ++r) {
            const Rect rect = rectForRowAtIndexPath({s, r});
            // A row is wanted when it has positive height and overlaps the bounds at all. A row
            // from 90 to 134 is wanted for bounds spanning 100 to 580.
            if (rect.maxY() > b.minY() && rect.minY() < b.maxY() && rect.height() > 0) wanted.insert({s, r});
        }
    }
    // Cells whose rows left the screen are recycled; the rest move to their current rects, which
    // animate when this runs inside an animate block.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (!wanted.count(it->first)) {
            recycle(it->second);
            it = visible_.erase(it);
        } else {
            it->second->setFrame(rectForRowAtIndexPath(it->first));
            ++it;
        }
    }
    for (const auto& path : wanted) {
        if (visible_.count(path)) continue;
        auto cell = makeCell(path);
        // New cells are set up without animation. With a row animation they start offset and
        // transparent, then animate to their final rect.
        View::performWithoutAnimation([&] {
            configureCell(*cell, path);
            if (animateNew && animation != TableViewRowAnimation::None) {
                cell->setFrame(offsetForAnimation(cell->frame(), animation));
                cell->setAlpha(0);
            }
        });
        // Index 0 keeps cells below the header, footer and section views.
        insertSubview(cell, 0);
        visible_[path] = cell;
        if (animateNew && animation != TableViewRowAnimation::None) {
            const Rect final = rectForRowAtIndexPath(path);
            View::animate(kUpdateDuration, [&] {
                cell->setFrame(final);
                cell->setAlpha(1);
            });
        }
    }
}

// 5. Selection and scrolling --------------------------------------------------------------------

void TableView::selectRowAtIndexPath(std::optional<IndexPath> path, bool animated, TableViewScrollPosition position) {
    // A different new selection unselects the old cell without animation. nullopt just clears the
    // selection.
    if (selected_ && selected_ != path) {
        if (auto c = cellForRowAtIndexPath(*selected_)) c->setSelected(false, false);
    }
    selected_ = path;
    if (!path) return;
    if (auto c = cellForRowAtIndexPath(*path)) c->setSelected(true, animated);
    if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*path, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& path, bool animated) {
    if (selected_ == path) selected_.reset();
    if (auto c = cellForRowAtIndexPath(path)) c->setSelected(false, animated);
}

void TableView::scrollToRowAtIndexPath(const IndexPath& path, TableViewScrollPosition position, bool animated) {
    layoutIfNeeded();
    const Rect r = rectForRowAtIndexPath(path);
    // A path with no row gives an all-zero rect, and then nothing scrolls.
    if (r.isEmpty() && r.height() == 0 && r.width() == 0) return;
    const Rect b = bounds();
    double y = b.minY();
    switch (position) {
    case TableViewScrollPosition::Top: y = r.minY(); break;
    // Middle example: a row with midY 300 in 480-high bounds gives offset 60, which clampOffset
    // then keeps within the content.
    case TableViewScrollPosition::Middle: y = r.midY() - b.height() / 2; break;
    case TableViewScrollPosition::Bottom: y = r.maxY() - b.height(); break;
    case TableViewScrollPosition::None:
        // None scrolls only as far as needed to bring the row into view.
        scrollRectToVisible(r, animated);
        return;
    }
    setContentOffset(clampOffset({b.minX(), y}), animated);
}

// 6. Changes ----------------------------------------------------------------------------------

void TableView::reloadData() {
    // A reload clears the selection and any delete confirmation, then lays out at once so the new
    // rows exist when it returns.
    hideConfirmation();
    selected_.reset();
    needsReload_ = true;
    setNeedsLayout();
    layoutIfNeeded();
}

void TableView::beginUpdates() { ++updateDepth_; }

void TableView::endUpdates() {
    // Updates nest: only the outermost endUpdates applies them, and an unmatched endUpdates is
    // ignored.
    if (updateDepth_ == 0) return;
    if (--updateDepth_ == 0) applyUpdates();
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation) {
    // Each call brackets itself, so it applies at once unless an outer beginUpdates is still open.
    beginUpdates();
    for (auto& p : paths) updates_.push_back({Update::Insert, p, animation});
    endUpdates();
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation) {
    beginUpdates();
    for (auto& p : paths) updates_.push_back({Update::Delete, p, animation});
    endUpdates();
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation) {
    beginUpdates();
    for (auto& p : paths) updates_.push_back({Update::Reload, p, animation});
    endUpdates();
}

void TableView::applyUpdates() {
    // The queue is taken and emptied first, so updates made while applying form a separate batch.
    auto updates = std::move(updates_);
    updates_.clear();
    if (updates.empty()) return;
    // With a full reload already pending, the batch is dropped and the reload runs instead.
    if (needsReload_) {
        layoutIfNeeded();
        return;
    }
    hideConfirmation();
    // Deletions and reloads name old rows, insertions new rows.
    std::map<long, std::set<long>> deleted, inserted;
    std::set<IndexPath> reloaded;
    // The whole batch animates with the animation of its last update.
    TableViewRowAnimation animation = TableViewRowAnimation::Automatic;
    for (auto& u : updates) {
        if (u.kind == Update::Delete) deleted[u.path.section].insert(u.path.row);
        if (u.kind == Update::Insert) inserted[u.path.section].insert(u.path.row);
        if (u.kind == Update::Reload) reloaded.insert(u.path);
        animation = u.animation;
    }
    // Row counts before and after the rebuild are compared. For example, 5 rows with 1 deleted and
    // 2 inserted must become 6. Deleted rows must be old rows and inserted rows new ones. A change
    // in the section count fails the check.
    std::vector<long> oldCounts;
    for (long s = 0; s < numberOfSections(); ++s) oldCounts.push_back(numberOfRowsInSection(s));
    rebuildGeometry();
    bool consistent = static_cast<long>(oldCounts.size()) == numberOfSections();
    for (long s = 0; consistent && s < numberOfSections(); ++s) {
        const long expected = oldCounts[static_cast<size_t>(s)] - static_cast<long>(deleted[s].size()) +
                              static_cast<long>(inserted[s].size());
        if (expected != numberOfRowsInSection(s)) consistent = false;
        for (long r : deleted[s]) consistent = consistent && r >= 0 && r < oldCounts[static_cast<size_t>(s)];
        for (long r : inserted[s]) consistent = consistent && r >= 0 && r < numberOfRowsInSection(s);
    }
    // Any mismatch falls back to a full reload rather than guessing a mapping.
    if (!consistent) {
        base::log("ui: table updates do not match the data source's row counts; reloading the table");
        reloadData();
        return;
    }

    // Maps an old path to its new one. A deleted row maps to none. Each deletion above the row
    // moves it up, then each insertion at or above the shifted row moves it down. Old row 4 with
    // row 1 deleted and row 0 inserted goes 4 to 3 to 4.
    auto newIndex = [&](const IndexPath& old) -> std::optional<IndexPath> {
        if (deleted[old.section].count(old.row)) return std::nullopt;
        long row = old.row;
        for (long d : deleted[old.section]) {
            if (d < old.row) --row;
        }
        for (long i : inserted[old.section]) {
            if (i <= row) ++row;
        }
        return IndexPath{old.section, row};
    };

    std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
    for (auto& [path, cell] : visible_) {
        auto now = newIndex(path);
        // Deleted and reloaded rows lose their cell. A reloaded row gets a fresh cell from the
        // data source in the layout below.
        if (!now || reloaded.count(path)) {
            if (!now && animation != TableViewRowAnimation::None) {
                // The row slides or fades away, then its cell goes back for reuse.
                std::weak_ptr<View> weakSelf = weak_from_this();
                // The completion holds the leaving cell until the animation ends, then recycles
                // it. The table is held weakly, so a destroyed table skips the recycle.
                auto leaving = cell;
                const Rect away = offsetForAnimation(cell->frame(), animation);
                View::animate(kUpdateDuration,
                              [&] {
                                  leaving->setFrame(away);
                                  leaving->setAlpha(0);
                              },
                              [weakSelf, leaving](bool) {
                                  if (auto self = std::static_pointer_cast<TableView>(weakSelf.lock())) {
                                      self->recycle(leaving);
                                  }
                              });
            } else {
                recycle(cell);
            }
            continue;
        }
        // Surviving cells are re-keyed under their new paths.
        moved[*now] = cell;
    }
    visible_ = std::move(moved);
    // The selection follows its row and clears if that row was deleted.
    if (selected_) selected_ = newIndex(*selected_);

    if (animation == TableViewRowAnimation::None) {
        layoutVisibleRows(false, animation);
    } else {
        // One animation covers the layout, so surviving cells slide to their new rects while new
        // cells slide in.
        View::animate(kUpdateDuration, [&] { layoutVisibleRows(true, animation); });
    }
}

// 7. Editing ----------------------------------------------------------------------------------

bool TableView::canEdit(const IndexPath& path) {
    auto ds = dataSource_.lock();
    // Only an explicit true from the data source allows editing. The row is then editable only
    // when its style is Delete, which is the default when the delegate does not answer.
    if (!ds || ds->tableViewCanEditRowAtIndexPath(*this, path) != true) return false;
    auto d = delegate_.lock();
    const auto style = d ? d->tableViewEditingStyleForRowAtIndexPath(*this, path) : std::nullopt;
    return style.value_or(TableViewCellEditingStyle::Delete) == TableViewCellEditingStyle::Delete;
}

void TableView::setEditing(bool editing, bool animated) {
    if (editing == editing_) return;
    editing_ = editing;
    // Toggling editing dismisses any open confirmation and updates only visible cells; the others
    // get the mode in configureCell.
    hideConfirmation();
    for (auto& [path, cell] : visible_) cell->setEditing(editing && canEdit(path), animated);
}

void TableView::beginDeleteConfirmation(const std::shared_ptr<TableViewCell>& cell) {
    // Only one confirmation shows at a time.
    hideConfirmation();
    auto path = indexPathForCell(*cell);
    if (!path) return;
    // This title is the default unless the delegate supplies one.
    std::string title = "删除";
    if (auto d = delegate_.lock()) {
        if (auto t = d->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(*this, *path)) title = *t;
    }
    std::weak_ptr<View> weakTable = weak_from_this();
    std::weak_ptr<View> weakCell = cell;
    cell->showDeleteConfirmation(title, [weakTable, weakCell] {
        auto table = std::static_pointer_cast<TableView>(weakTable.lock());
        auto c = std::static_pointer_cast<TableViewCell>(weakCell.lock());
        if (!table || !c) return;
        // The row may have moved since the button showed: ask the cell where it is now.
        auto now = table->indexPathForCell(*c);
        table->hideConfirmation();
        if (!now) return;
        if (auto ds = table->dataSource_.lock()) ds->tableViewCommitEditingStyle(*table, TableViewCellEditingStyle::Delete, *now);
    });
    // The cell is held weakly, so a cell that is deleted or deallocated simply leaves nothing to
    // hide.
    confirming_ = cell;
}

void TableView::hideConfirmation() {
    if (auto c = confirming_.lock()) c->hideDeleteConfirmation();
    confirming_.reset();
}

bool TableView::tapEnded(const Touch& touch, const Event&) {
    // While a confirmation shows, any tap only dismisses it and is consumed.
    if (confirming_.lock()) {
        hideConfirmation();
        return true;
    }
    auto path = indexPathForRowAtPoint(touch.locationInView(this));
    if (!path) return false;
    // When editing, or with selection turned off, a tap on a row is consumed but selects nothing.
    if (editing_ || !allowsSelection_) return true;
    selectRowAtIndexPath(*path, false, TableViewScrollPosition::None);
    if (auto d = delegate_.lock()) d->tableViewDidSelectRowAtIndexPath(*this, *path);
    return true;
}

bool TableView::claimHorizontalSwipe(const Touch& touch, double dx) {
    // Only leftward swipes (negative dx), outside editing mode and on an editable row, are
    // claimed.
    if (dx >= 0 || editing_) return false;
    auto path = indexPathForRowAtPoint(touch.locationInView(this));
    if (!path || !canEdit(*path)) return false;
    swipeRow_ = path;
    return true;
}

void TableView::swipeEnded(const Touch&, double dx) {
    auto path = swipeRow_;
    swipeRow_.reset();
    // The stored row is cleared either way. A swipe that ends no further left than
    // -kSwipeToDelete, or one that was never claimed, shows nothing; otherwise the confirmation
    // shows only if the row still has a visible cell.
    if (!path || dx > -kSwipeToDelete) return;
    if (auto cell = cellForRowAtIndexPath(*path)) beginDeleteConfirmation(cell);
}

}  // namespace ui
