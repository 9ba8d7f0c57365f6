// Tables and collection views: cell reuse, swipe to delete, edit mode, updates with animations,
// reload, sections, selection; the flow layout and its cells.

#include <gtest/gtest.h>

#include <set>

#include "platform/base/RunLoop.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

// One section of numbered rows, deleted when the table commits a delete.
struct Rows : TableViewDataSource, TableViewDelegate {
    // Backing list for the single section; a row's index is its position here, and a committed
    // delete erases that entry.
    std::vector<std::string> rows;
    // Holds each cell this source had to build itself. Dequeued cells are not added, so the set's
    // size counts how many distinct cells scrolling needed.
    std::set<TableViewCell*> made;
    // Every index path passed to the select callback, kept in call order.
    std::vector<IndexPath> selected;
    // Index paths of committed deletes, in the order the table reported them.
    std::vector<IndexPath> committed;
    std::weak_ptr<TableView> table;
    // Returned for every row, so this one flag turns swipe and edit-mode deletion on or off for
    // the whole table.
    bool editable = true;

    // The section argument is ignored, so every section would report the full list; the fixture's
    // table only has one section.
    long tableViewNumberOfRowsInSection(TableView&, long) override { return static_cast<long>(rows.size()); }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
        // A null result means no cell with this identifier is waiting for reuse. The cell built
        // below uses the same identifier so it can be dequeued later.
        auto cell = t.dequeueReusableCellWithIdentifier("LIST_CELL");
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "LIST_CELL");
            made.insert(cell.get());
        }
        // The text is set on every call because a dequeued cell still shows the row it last held.
        cell->textLabel()->setText(rows[static_cast<size_t>(p.row)]);
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    std::optional<bool> tableViewCanEditRowAtIndexPath(TableView&, const IndexPath&) override { return editable; }
    void tableViewCommitEditingStyle(TableView& t, TableViewCellEditingStyle style, const IndexPath& p) override {
        // Only deletes change the model; any other editing style is ignored.
        if (style != TableViewCellEditingStyle::Delete) return;
        committed.push_back(p);
        // The model is shrunk before the table is told about the delete. The table then sees 100 −
        // 1 = 99 rows from the source, which matches the one deleted path; counts that do not
        // match make it reload instead.
        rows.erase(rows.begin() + p.row);
        t.deleteRowsAtIndexPaths({p}, TableViewRowAnimation::Bottom);
    }
    void tableViewDidSelectRowAtIndexPath(TableView& t, const IndexPath& p) override {
        selected.push_back(p);
        // Deselects at once with animation, so after a tap the table reports no selected row and
        // the cell is not selected.
        t.deselectRowAtIndexPath(p, true);
    }
};

class TableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A portrait window; at the default row height of 44, the 440-point table shows exactly 10
        // rows.
        window = std::make_shared<Window>(Rect(0, 0, 375, 667));
        window->setContentView(std::make_shared<View>());
        table = std::make_shared<TableView>(Rect(0, 0, 375, 440));
        // Row i is labelled with i's decimal number, so a cell's text shows which model entry it
        // displays.
        for (int i = 0; i < 100; ++i) rows->rows.push_back("第" + std::to_string(i) + "集");
        rows->table = table;
        table->setDataSource(rows);
        table->setDelegate(rows);
        window->contentView()->addSubview(table);
        // Lays out once so every test begins with the first visible cells already built.
        window->layoutIfNeeded();
    }
    std::string textAt(long row) {
        auto cell = table->cellForRowAtIndexPath({0, row});
        return cell ? cell->textLabel()->text() : "<none>";
    }
    // Converts to window coordinates (a null target view), because the window's touch and tap
    // calls take window points.
    Point centerOf(long row) {
        return table->convertPoint(table->rectForRowAtIndexPath({0, row}).center(), nullptr);
    }

    // Time moves only when the test advances this loop, so animations finish at exact, repeatable
    // moments.
    base::ScopedManualMainLoop loop;
    std::shared_ptr<Window> window;
    std::shared_ptr<TableView> table;
    // Built with the fixture, before SetUp runs, so SetUp can fill it and hand it to the table.
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
};

TEST_F(TableTest, OnlyVisibleRowsHaveCellsAndCellsAreReused) {
    EXPECT_EQ(table->visibleCells().size(), 10u);
    // 100 rows × 44 points gives a height of 4400.
    EXPECT_EQ(table->contentSize(), Size(375, 4400));
    EXPECT_EQ(textAt(9), "第9集");
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 10}), nullptr);
    // Steps of half a row, with layout after each, up to 3960 = 4400 − 440, the last offset that
    // shows rows 90–99. Half-row offsets leave 11 rows partly visible at once.
    for (double y = 0; y <= 3960; y += 22) {
        table->setContentOffset({0, y});
        table->layoutIfNeeded();
    }
    EXPECT_EQ(textAt(99), "第99集");
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
    // Scrolling through 100 rows made no more cells than fit on screen at once.
    EXPECT_LE(rows->made.size(), 12u);
    // Row 99 spans 4356 to 4400, so y 4399 is inside it. y 4400 is past the content and finds no
    // row.
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 4399}), IndexPath::forRow(99, 0));
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 4400}), std::nullopt);
}

TEST_F(TableTest, SwipeLeftThenDeleteButtonRemovesTheRow) {
    const Point p = centerOf(3);
    window->sendTouch(TouchPhase::Began, p);
    // The finger moves left 80 points in two steps with no vertical motion. The offset check below
    // shows the swipe did not scroll the table.
    window->sendTouch(TouchPhase::Moved, {p.x - 40, p.y});
    window->sendTouch(TouchPhase::Moved, {p.x - 80, p.y});
    window->sendTouch(TouchPhase::Ended, {p.x - 80, p.y});
    auto cell = table->cellForRowAtIndexPath({0, 3});
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    EXPECT_EQ(table->contentOffset(), Point(0, 0));
    // Lays out so the confirmation button has its frame before its centre is tapped.
    window->layoutIfNeeded();
    auto button = cell->deleteConfirmationButton();
    EXPECT_EQ(button->currentTitle(), "删除");
    window->tap(button->convertPoint(button->bounds().center(), nullptr));
    EXPECT_EQ(rows->committed, (std::vector<IndexPath>{{0, 3}}));
    // The count drops at once, before the delete animation has run.
    EXPECT_EQ(table->numberOfRowsInSection(0), 99);
    // Goes a little past the update animation so the removal is fully done before checking frames.
    loop->advance(TableView::kUpdateDuration + 0.05);
    window->layoutIfNeeded();
    EXPECT_EQ(textAt(3), "第4集");
    // The old row 4 now sits at index 3, at y = 3 × 44 = 132.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 3})->frame(), Rect(0, 132, 375, 44));
    // With 99 rows left, ten rows still fill the 440-point table.
    EXPECT_EQ(table->visibleCells().size(), 10u);

    // A row the data source does not allow to edit ignores the swipe.
    rows->editable = false;
    // The same window point now hits the row labelled 4, which moved into slot 3.
    window->sendTouch(TouchPhase::Began, p);
    window->sendTouch(TouchPhase::Moved, {p.x - 80, p.y});
    window->sendTouch(TouchPhase::Ended, {p.x - 80, p.y});
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 3})->showingDeleteConfirmation());
}

TEST_F(TableTest, EditModeDeletesThroughTheMinusControl) {
    // Turns on edit mode with animation; each visible cell switches into editing.
    table->setEditing(true, true);
    auto cell = table->cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(cell->isEditing());
    window->layoutIfNeeded();
    auto minus = cell->editingControl();
    window->tap(minus->convertPoint(minus->bounds().center(), nullptr));
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    // Selection is off while editing.
    window->tap(centerOf(5));
    // Tapping another row only dismisses the open confirmation.
    EXPECT_FALSE(cell->showingDeleteConfirmation());
    EXPECT_TRUE(rows->selected.empty());
    // A second tap on the minus control opens the confirmation again so the delete can go ahead.
    window->tap(minus->convertPoint(minus->bounds().center(), nullptr));
    window->layoutIfNeeded();
    auto button = cell->deleteConfirmationButton();
    window->tap(button->convertPoint(button->bounds().center(), nullptr));
    EXPECT_EQ(rows->committed, (std::vector<IndexPath>{{0, 1}}));
    table->setEditing(false, true);
    // Runs the loop for a second so the animated exit from edit mode finishes before the cell is
    // checked.
    loop->advance(1);
    window->layoutIfNeeded();
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->isEditing());
}

TEST_F(TableTest, TapSelectsAndTheDeselectAnimates) {
    window->tap(centerOf(2));
    EXPECT_EQ(rows->selected, (std::vector<IndexPath>{{0, 2}}));
    // The select callback deselected the row, so nothing is left selected.
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 2})->isSelected());
    // Lets the animated deselect finish before the next selection.
    loop->advance(0.5);
    table->selectRowAtIndexPath(IndexPath{0, 50}, false, TableViewScrollPosition::Top);
    // Selecting without animation with scroll position Top puts row 50 at the top: 50 × 44 = 2200.
    EXPECT_EQ(table->contentOffset(), Point(0, 2200));
    window->layoutIfNeeded();
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 50})->isSelected());
}

TEST_F(TableTest, UpdatesMoveRowsAndBadBatchesReload) {
    // A batch: delete row 0, insert a new row 2 (in the new numbering).
    rows->rows.erase(rows->rows.begin());
    // After the delete, old rows 1, 2 sit at 0, 1; the new entry goes in at 2 and pushes old row 3
    // to index 3.
    rows->rows.insert(rows->rows.begin() + 2, "新");
    table->beginUpdates();
    table->deleteRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
    table->insertRowsAtIndexPaths({{0, 2}}, TableViewRowAnimation::Bottom);
    // Deletes and inserts are applied together here, against the model that was already changed
    // above.
    table->endUpdates();
    loop->advance(1);
    window->layoutIfNeeded();
    EXPECT_EQ(textAt(0), "第1集");
    EXPECT_EQ(textAt(2), "新");
    EXPECT_EQ(textAt(3), "第3集");
    // After the loop runs, the inserted row is back at full opacity.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 2})->alpha(), 1);

    // Counts that do not add up reload the table instead.
    rows->rows.resize(3);
    // The table expects 99 rows after this delete, but the source now reports 3, so it reloads
    // rather than animating.
    table->deleteRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    EXPECT_EQ(table->visibleCells().size(), 3u);

    rows->rows = {"甲", "乙"};
    // A full reload asks the source again for both the count and every visible cell.
    table->reloadData();
    EXPECT_EQ(textAt(0), "甲");
    EXPECT_EQ(textAt(1), "乙");
    EXPECT_EQ(table->visibleCells().size(), 2u);
}

// Two titled sections in a grouped table with its own header and footer views.
struct Sections : TableViewDataSource, TableViewDelegate {
    // Two sections, overriding the single-section table used above.
    std::optional<long> numberOfSectionsInTableView(TableView&) override { return 2; }
    long tableViewNumberOfRowsInSection(TableView&, long s) override { return s == 0 ? 2 : 3; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&, const IndexPath& p) override {
        // No dequeue: a fresh cell is built on every call.
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "c");
        // The text is "section-row", so a cell shows which path it belongs to.
        cell->textLabel()->setText(std::to_string(p.section) + "-" + std::to_string(p.row));
        return cell;
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, long s) override {
        // Only section 0 has a header title; section 1 gets no header view at all.
        return s == 0 ? std::optional<std::string>("缓存设置") : std::nullopt;
    }
    std::optional<std::string> tableViewTitleForFooterInSection(TableView&, long s) override {
        // Only section 1 has a footer title.
        return s == 1 ? std::optional<std::string>("小贴士") : std::nullopt;
    }
    std::optional<double> tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& p) override {
        // Section 0 rows are 60 points high, section 1 rows 44.
        return p.section == 0 ? 60.0 : 44.0;
    }
};

TEST(TableSections, GroupedSectionsStackHeadersRowsAndFooters) {
    base::ScopedManualMainLoop loop;
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 600), TableViewStyle::Grouped);
    auto source = std::make_shared<Sections>();
    auto header = std::make_shared<View>(Rect(0, 0, 320, 100));
    table->setTableHeaderView(header);
    table->setDataSource(source);
    table->setDelegate(source);
    table->layoutIfNeeded();
    ASSERT_EQ(table->numberOfSections(), 2);
    // Header view 100, section 0: title 38 + 2 × 60 + gap 18; section 1: gap 18 + 3 × 44 + title 18.
    EXPECT_EQ(table->rectForHeaderInSection(0), Rect(0, 100, 320, 38));
    // Row 1 of section 0 starts at 100 + 38 + 60 = 198.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}), Rect(0, 198, 320, 60));
    // Section 1 starts after 100 + 38 + 2 × 60 + 18 = 276.
    EXPECT_EQ(table->rectForSection(1).minY(), 276);
    // Its first row follows the 18-point gap: 276 + 18 = 294.
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}), Rect(0, 294, 320, 44));
    // Three 44-point rows end at 294 + 132 = 426, where the footer title begins.
    EXPECT_EQ(table->rectForFooterInSection(1), Rect(0, 426, 320, 18));
    // The footer's 18 points end the content at 426 + 18 = 444.
    EXPECT_EQ(table->contentSize().height, 444);
    ASSERT_TRUE(table->headerViewForSection(0));
    EXPECT_EQ(table->headerViewForSection(0)->frame(), Rect(0, 100, 320, 38));
    EXPECT_FALSE(table->headerViewForSection(1));
    EXPECT_TRUE(table->footerViewForSection(1));
    EXPECT_EQ(table->cellForRowAtIndexPath({1, 2})->textLabel()->text(), "1-2");
}

// Episode strip: 50 × 50 cells, 5 apart, registered by class.
struct Episodes : CollectionViewDataSource, CollectionViewDelegate {
    // Number of items; changing it and reloading shrinks the strip.
    long count = 40;
    // Counts how often the registered factory ran, meaning how many cells were built rather than
    // reused.
    int made = 0;
    std::vector<IndexPath> picked;
    long collectionViewNumberOfItemsInSection(CollectionView&, long) override { return count; }
    std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& v, const IndexPath& p) override {
        // With a factory registered for this identifier, the dequeue returns a reused cell or a
        // new one from the factory, so the result is used without a null check.
        auto cell = v.dequeueReusableCellWithReuseIdentifier("SubMovieCellIdentifier", p);
        // The tag is the item's row plus one, so item 38's cell carries tag 39.
        cell->setTag(static_cast<int>(p.row) + 1);
        return cell;
    }
    void collectionViewDidSelectItemAtIndexPath(CollectionView&, const IndexPath& p) override { picked.push_back(p); }
};

TEST(CollectionViewTest, FlowLayoutPlacesRegisteredCellsAndScrollsToAnItem) {
    base::ScopedManualMainLoop loop;
    auto window = std::make_shared<Window>(Rect(0, 0, 667, 375));
    CollectionViewFlowLayout layout;
    layout.itemSize = {50, 50};
    layout.minimumLineSpacing = 5;
    layout.minimumInteritemSpacing = 5;
    // A 222 × 229 strip; its height shows just over four lines of 55-point rows.
    auto strip = std::make_shared<CollectionView>(Rect(445, 64, 222, 229), layout);
    auto source = std::make_shared<Episodes>();
    // The factory holds the source, so its counter stays live for as long as the strip keeps the
    // factory.
    strip->registerClass("SubMovieCellIdentifier", [source] {
        ++source->made;
        return std::make_shared<CollectionViewCell>();
    });
    strip->setDataSource(source);
    strip->setDelegate(source);
    window->addSubview(strip);
    window->layoutIfNeeded();

    // Four to a line, spread over 222 points: 50 + 174/3 apart.
    EXPECT_EQ(strip->frameForItemAtIndexPath({0, 0}), Rect(0, 0, 50, 50));
    // Four items of 50 take 200 of the 222 points, and the 22 left over are shared among three
    // gaps, so the last item ends flush at x 172.
    EXPECT_EQ(strip->frameForItemAtIndexPath({0, 3}), Rect(172, 0, 50, 50));
    // The second line starts 50 + 5 = 55 down.
    EXPECT_EQ(strip->frameForItemAtIndexPath({0, 4}), Rect(0, 55, 50, 50));
    // 40 items at four per line make 10 lines.
    EXPECT_EQ(strip->contentSize(), Size(222, 10 * 50 + 9 * 5));
    // Lines at y 0, 55, 110, 165 and 220 meet the 229-point height: five lines, 20 cells.
    EXPECT_EQ(strip->visibleCells().size(), 20u);

    strip->scrollToItemAtIndexPath({0, 38}, CollectionViewScrollPosition::None, true);
    loop->advance(1);
    window->layoutIfNeeded();
    EXPECT_EQ(strip->contentOffset(), Point(0, 545 - 229));
    ASSERT_TRUE(strip->cellForItemAtIndexPath({0, 38}));
    EXPECT_EQ(strip->cellForItemAtIndexPath({0, 38})->tag(), 39);
    // Scrolling through ten lines built at most 28 cells, so cells that left the screen were
    // reused.
    EXPECT_LE(source->made, 28);

    const Rect f = strip->frameForItemAtIndexPath({0, 37});
    window->tap(strip->convertPoint(f.center(), nullptr));
    EXPECT_EQ(source->picked, (std::vector<IndexPath>{{0, 37}}));
    EXPECT_EQ(strip->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 37}}));
    EXPECT_TRUE(strip->cellForItemAtIndexPath({0, 37})->isSelected());

    source->count = 3;
    strip->reloadData();
    // The reload resets the offset and drops the selection, because the selected item no longer
    // exists.
    EXPECT_EQ(strip->contentOffset(), Point(0, 0));
    EXPECT_EQ(strip->visibleCells().size(), 3u);
    EXPECT_TRUE(strip->indexPathsForSelectedItems().empty());
}

}  // namespace
