/*
 * Favourites screen: loads the saved favourites into listData and shows each one in a
 * ListViewCell. Choosing a row segues to the detail screen with that record. The list is read
 * again on every appearance, and page views are logged in a pair, on appearing and on
 * disappearing.
 */
#include "screens/library/MyFavViewController.h"

#include "app/DeepLinkTarget.h"
#include "platform/ui/StoryboardSegue.h"
#include "screens/detail/ListViewCell.h"

void MyFavViewController::viewDidLoad() {
    LibraryListViewController::viewDidLoad();
    listsetup("我的收藏");
}

void MyFavViewController::viewWillAppear(bool animated) {
    LibraryListViewController::viewWillAppear(animated);
    logPageView(kPageName, true);
}

void MyFavViewController::viewDidAppear(bool animated) {
    LibraryListViewController::viewDidAppear(animated);
    // A favourite added or removed on a detail screen shows on the way back.
    listData.load();
    dataTable->reloadData();
}

void MyFavViewController::viewWillDisappear(bool animated) {
    LibraryListViewController::viewWillDisappear(animated);
    logPageView(kPageName, false);
}

// The confirm alert comes from the base class, and removeAll runs only on "删除".
void MyFavViewController::cleanData() { askToClean("是否删除所有收藏记录？"); }

long MyFavViewController::tableViewNumberOfRowsInSection(ui::TableView&, long) {
    return static_cast<long>(listData.size());
}

std::shared_ptr<ui::TableViewCell> MyFavViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                    const ui::IndexPath& path) {
    // A dequeued cell of another class is dropped, and a new ListViewCell is built.
    auto cell = std::dynamic_pointer_cast<ListViewCell>(table.dequeueReusableCellWithIdentifier(kCellId));
    if (!cell) cell = ListViewCell::initWithStyle(ui::TableViewCellStyle::Default, kCellId);
    // When the row has no record, the cell is not filled and keeps whatever it showed before.
    if (auto record = listData.at(static_cast<size_t>(path.row))) cell->valueForCell2(*record);
    return cell;
}

std::optional<double> MyFavViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return ListViewCell::customHeightForCell();
}

void MyFavViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
    table.deselectRowAtIndexPath(path, true);
    // The record itself is the segue's sender and is read back in prepareForSegue.
    if (auto record = listData.at(static_cast<size_t>(path.row))) performSegueWithIdentifier("toDetail", record);
}

void MyFavViewController::prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) {
    if (segue.identifier() != "toDetail") return;
    // A sender holding any other type yields a null pointer, so setVid is skipped.
    const auto* record = std::any_cast<std::shared_ptr<VideoFavorite>>(&sender);
    auto detail = std::dynamic_pointer_cast<DeepLinkTarget>(segue.destinationTopViewController());
    // A record without a vid passes an empty id.
    if (record && *record && detail) detail->setVid((*record)->vid.value_or(""));
}
