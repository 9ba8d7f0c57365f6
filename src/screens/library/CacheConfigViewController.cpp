/*
 * Lets the user pick the cache count from six fixed rows and writes the choice to the plist. The
 * checked row comes from selectIndexForStoredCount when the view loads, and it moves only after a
 * successful write. Rows and counts map as count = row + 1, except row 5, which is stored as -1.
 */
#include "screens/library/CacheConfigViewController.h"

#include "store/PListHandle.h"
#include "util/Reply.h"
#include "screens/library/LibraryTable.h"

unsigned long CacheConfigViewController::selectIndexForStoredCount() {
    const nlohmann::json values = PListHandle::getAllValues(kDownloadnumsFile, -1);
    // Only the first entry counts. A missing file, an empty array or a non-number entry all land
    // on the unlimited row.
    const Reply first = Reply(values)[0];
    if (!first.isNumber()) return kUnlimitedRow;
    const int64_t count = first.integer(-1);
    // A stored 3 checks "3个影片" at row 2. A stored 0, -1 or anything above 5 checks "不限".
    if (count >= 1 && count <= 5) return static_cast<unsigned long>(count - 1);
    return kUnlimitedRow;
}

void CacheConfigViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    listData = {"1个影片", "2个影片", "3个影片", "4个影片", "5个影片", "不限"};
    setTitle("缓存设置");
    setAutomaticallyAdjustsScrollViewInsets(false);
    // The index is read before the table is built, so the first drawing of the rows already shows
    // the right check mark.
    selectIndex = selectIndexForStoredCount();

    dataTable = LibraryTable::make(std::static_pointer_cast<CacheConfigViewController>(shared_from_this()));
}

long CacheConfigViewController::tableViewNumberOfRowsInSection(ui::TableView&, long) {
    return static_cast<long>(listData.size());
}

std::shared_ptr<ui::TableViewCell> CacheConfigViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& path) {
    auto cell = table.dequeueReusableCellWithIdentifier("VIEW_HISTORY_CELL");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "VIEW_HISTORY_CELL");
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    const auto row = static_cast<size_t>(path.row);
    // A row past listData gets an empty label instead of reading out of range.
    cell->textLabel()->setText(row < listData.size() ? listData[row] : "");
    cell->setAccessoryType(row == selectIndex ? ui::TableViewCellAccessoryType::Checkmark
                                              : ui::TableViewCellAccessoryType::None);
    return cell;
}

void CacheConfigViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
    if (path.row < 0 || static_cast<size_t>(path.row) >= listData.size()) return;
    const auto row = static_cast<unsigned long>(path.row);
    // Row 5 writes -1, and row 1 writes 2.
    const int64_t count = row == kUnlimitedRow ? -1 : static_cast<int64_t>(row) + 1;
    // The check mark stays on the stored count when the new one could not be written.
    if (PListHandle::addObjectToArray(kDownloadnumsFile, count,
                                      [](const nlohmann::json&, size_t, bool&) { return true; })) {
        selectIndex = row;
    }
    // The table reloads on failure too, redrawing the check mark on the row still stored.
    table.reloadData();
}
