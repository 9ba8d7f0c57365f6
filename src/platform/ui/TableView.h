#pragma once
// A scrolling list of rows in sections, with cells reused by identifier.
//
// Sections of this header:
//   1. Data source and delegate   counts, cells, titles, heights, header and footer views,
//                                 selection, editing (ask-whether-answered: std::optional)
//   2. Set-up                     style, row and section heights, separators, table header/footer
//   3. Cells                      registration, dequeueing, the visible cell of a row
//   4. Geometry                   rectangles of rows and sections, the row at a point
//   5. Selection and scrolling    select, animated deselect, scroll to a row
//   6. Changes                    reload, insert/delete/reload rows with animations, batch updates
//   7. Editing                    edit mode and swipe to delete
//
// Only the rows on screen have cells; a row that leaves the screen gives its cell back for
// reuse. A batch whose row counts do not add up reloads the whole table instead of crashing.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

namespace ui {

class TableView;

enum class TableViewStyle { Plain, Grouped };
enum class TableViewCellSeparatorStyle { None, SingleLine };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };

// 1. Data source and delegate ---------------------------------------------------------------
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual long tableViewNumberOfRowsInSection(TableView& table, long section) { return 0; }
    virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, const IndexPath& path) {
        return nullptr;
    }
    virtual std::optional<long> numberOfSectionsInTableView(TableView& table) { return std::nullopt; }
    virtual std::optional<std::string> tableViewTitleForHeaderInSection(TableView& table, long section) {
        return std::nullopt;
    }
    virtual std::optional<std::string> tableViewTitleForFooterInSection(TableView& table, long section) {
        return std::nullopt;
    }
    // Rows may be deleted by swipe or in edit mode only where this answers true.
    virtual std::optional<bool> tableViewCanEditRowAtIndexPath(TableView& table, const IndexPath& path) {
        return std::nullopt;
    }
    virtual void tableViewCommitEditingStyle(TableView& table, TableViewCellEditingStyle style, const IndexPath& path) {}
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual std::optional<double> tableViewHeightForRowAtIndexPath(TableView& table, const IndexPath& path) {
        return std::nullopt;
    }
    virtual std::optional<double> tableViewHeightForHeaderInSection(TableView& table, long section) {
        return std::nullopt;
    }
    virtual std::optional<double> tableViewHeightForFooterInSection(TableView& table, long section) {
        return std::nullopt;
    }
    virtual std::shared_ptr<View> tableViewViewForHeaderInSection(TableView& table, long section) { return nullptr; }
    virtual std::shared_ptr<View> tableViewViewForFooterInSection(TableView& table, long section) { return nullptr; }
    virtual void tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& path) {}
    virtual void tableViewAccessoryButtonTappedForRowWithIndexPath(TableView& table, const IndexPath& path) {}
    virtual std::optional<TableViewCellEditingStyle> tableViewEditingStyleForRowAtIndexPath(TableView& table,
                                                                                             const IndexPath& path) {
        return std::nullopt;
    }
    virtual std::optional<std::string> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(TableView& table,
                                                                                                   const IndexPath& path) {
        return std::nullopt;
    }
};

class TableView : public ScrollView {
public:
    static constexpr double kDefaultRowHeight = 44;
    static constexpr double kUpdateDuration = 0.3;
    // A swipe must travel this far to the left to show the delete button.
    static constexpr double kSwipeToDelete = 30;

    explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;

    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate);

    // 2. Set-up ------------------------------------------------------------------------------
    TableViewStyle style() const { return style_; }
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    double sectionHeaderHeight() const { return headerHeight_; }
    void setSectionHeaderHeight(double h);
    double sectionFooterHeight() const { return footerHeight_; }
    void setSectionFooterHeight(double h);
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle s);
    Color separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const Color& c);
    std::shared_ptr<View> tableHeaderView() const { return tableHeader_; }
    void setTableHeaderView(std::shared_ptr<View> view);
    std::shared_ptr<View> tableFooterView() const { return tableFooter_; }
    void setTableFooterView(std::shared_ptr<View> view);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }

    // 3. Cells -------------------------------------------------------------------------------
    void registerClass(const std::string& identifier, std::function<std::shared_ptr<TableViewCell>()> factory);
    // A cell given back for reuse, else a new one of the registered class, else none.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // The cell showing the row, or none when the row is off screen.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& path) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;

    // 4. Geometry ----------------------------------------------------------------------------
    long numberOfSections() const { return static_cast<long>(sections_.size()); }
    long numberOfRowsInSection(long section) const;
    Rect rectForRowAtIndexPath(const IndexPath& path) const;
    Rect rectForSection(long section) const;
    Rect rectForHeaderInSection(long section) const;
    Rect rectForFooterInSection(long section) const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point point) const;
    // The header or footer view made for a section (from a view or a title), if any.
    std::shared_ptr<View> headerViewForSection(long section) const;
    std::shared_ptr<View> footerViewForSection(long section) const;

    // 5. Selection and scrolling ---------------------------------------------------------------
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    void selectRowAtIndexPath(std::optional<IndexPath> path, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& path, bool animated);
    void scrollToRowAtIndexPath(const IndexPath& path, TableViewScrollPosition position, bool animated);

    // 6. Changes -----------------------------------------------------------------------------
    void reloadData();
    void beginUpdates();
    void endUpdates();
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);

    // 7. Editing -----------------------------------------------------------------------------
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated);

    void layoutSubviews() override;

protected:
    bool tapEnded(const Touch& touch, const Event& event) override;
    bool claimHorizontalSwipe(const Touch& touch, double dx) override;
    void swipeEnded(const Touch& touch, double dx) override;

private:
    struct Section {
        double top = 0;
        double header = 0;
        double footer = 0;
        std::vector<double> rows;
        std::shared_ptr<View> headerView;
        std::shared_ptr<View> footerView;
        double height() const;
    };
    struct Update {
        enum Kind { Insert, Delete, Reload } kind;
        IndexPath path;
        TableViewRowAnimation animation;
    };

    void rebuildGeometry();
    void layoutVisibleRows(bool animateNew, TableViewRowAnimation animation);
    std::shared_ptr<TableViewCell> makeCell(const IndexPath& path);
    void configureCell(TableViewCell& cell, const IndexPath& path);
    void recycle(const std::shared_ptr<TableViewCell>& cell);
    void applyUpdates();
    bool canEdit(const IndexPath& path);
    void beginDeleteConfirmation(const std::shared_ptr<TableViewCell>& cell);
    void hideConfirmation();
    std::shared_ptr<View> makeTitleView(const std::string& title, bool header) const;
    Rect offsetForAnimation(Rect frame, TableViewRowAnimation animation) const;

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    double rowHeight_ = kDefaultRowHeight;
    double headerHeight_;
    double footerHeight_;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    Color separatorColor_ = Color::rgb(200, 199, 204);
    std::shared_ptr<View> tableHeader_;
    std::shared_ptr<View> tableFooter_;
    bool allowsSelection_ = true;
    bool editing_ = false;

    std::vector<Section> sections_;
    bool needsReload_ = true;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reusable_;
    std::map<std::string, std::function<std::shared_ptr<TableViewCell>()>> factories_;
    std::optional<IndexPath> selected_;
    std::weak_ptr<TableViewCell> confirming_;
    std::optional<IndexPath> swipeRow_;

    int updateDepth_ = 0;
    std::vector<Update> updates_;
};

}  // namespace ui
