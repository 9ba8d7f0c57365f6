/*
 * Shows the stored search history as a table and keeps it in step with the history file it shares
 * with SearchViewController. Each appearance rereads the file through reloadList, so terms added
 * by searches made elsewhere show up on return. Clearing and row deletion change the file first,
 * and they change listData_ and the table only when that write succeeds; when it fails, they
 * reread the file instead. A tapped term travels as the segue sender to prepareForSegue, which
 * hands it to the search screen.
 */
#include "screens/search/SearchHistoryViewController.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TableViewCell.h"
#include "screens/search/SearchViewController.h"
#include "store/PListHandle.h"
#include "util/CommonFunction.h"
#include "util/Reply.h"
#include "util/UIView_AutoLayoutView.h"
#include "platform/ui/VisualFormat.h"

// The clear button's action holds the screen weakly, so the button does not keep the screen alive,
// and a tap after the screen is gone does nothing.
void SearchHistoryViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setAutomaticallyAdjustsScrollViewInsets(false);
    btn_clean = CommonFunction::navButton("清空");
    btn_clean->setFrame({0, 0, 40, 17});
    std::weak_ptr<SearchHistoryViewController> weak =
        std::static_pointer_cast<SearchHistoryViewController>(shared_from_this());
    btn_clean->addAction(ui::ControlEvent::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->cleanHistory();
    });
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withCustomView(btn_clean));
    viewsetup();
}

void SearchHistoryViewController::viewsetup() {
    setTitle("搜索记录");
    // Pins the table to both side edges and, vertically, between the top and bottom layout guides,
    // so it never runs under the bars.
    dataTable = newAutoLayoutView<ui::TableView>();
    auto self = std::static_pointer_cast<SearchHistoryViewController>(shared_from_this());
    dataTable->setDataSource(self);
    dataTable->setDelegate(self);
    view()->addSubview(dataTable);
    const ui::VisualFormat::Views views{
        {"dataTable", dataTable}, {"topGuide", topLayoutGuide()}, {"bottomGuide", bottomLayoutGuide()}};
    view()->addConstraints(ui::VisualFormat::constraints("|[dataTable]|", 0, {}, views));
    view()->addConstraints(ui::VisualFormat::constraints("V:[topGuide][dataTable][bottomGuide]", 0, {}, views));
}

void SearchHistoryViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    reloadList();
}

void SearchHistoryViewController::reloadList() {
    listData_.clear();
    // At most kHistoryLimit (30) entries are read.
    const nlohmann::json stored = PListHandle::getAllValues(SearchViewController::kHistoryFile,
                                                            SearchViewController::kHistoryLimit);
    // Every entry keeps its row, so a row's index is the entry's index in the file.
    for (const Reply& term : Reply(stored).items()) listData_.push_back(term.text());
    dataTable->reloadData();
}

void SearchHistoryViewController::cleanHistory() {
    // The list shows what is stored, so terms that could not be cleared stay in it.
    if (!PListHandle::cleanPlist(SearchViewController::kHistoryFile, PListHandle::kArrayType)) {
        reloadList();
        return;
    }
    // The file is empty now, so the list is cleared in place rather than read back.
    listData_.clear();
    dataTable->reloadData();
}

long SearchHistoryViewController::tableViewNumberOfRowsInSection(ui::TableView&, long) {
    return static_cast<long>(listData_.size());
}

std::shared_ptr<ui::TableViewCell> SearchHistoryViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& path) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
    const size_t row = static_cast<size_t>(path.row);
    // A row past the end of the list gets an empty label instead of an out-of-range read.
    cell->textLabel()->setText(row < listData_.size() ? listData_[row] : "");
    return cell;
}

void SearchHistoryViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
    table.deselectRowAtIndexPath(path, true);
    const size_t row = static_cast<size_t>(path.row);
    if (row < listData_.size()) performSegueWithIdentifier("toSearch", listData_[row]);
}

void SearchHistoryViewController::tableViewCommitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle,
                                                              const ui::IndexPath& path) {
    const size_t row = static_cast<size_t>(path.row);
    if (row >= listData_.size()) return;
    // The file entry is removed first, at the same index as the row. Only after that succeeds are
    // the vector and the table changed, and the vector shrinks before deleteRowsAtIndexPaths so
    // the row count matches the table after the delete.
    if (!PListHandle::removeValueForIndex(SearchViewController::kHistoryFile, path.row)) {
        reloadList();
        return;
    }
    listData_.erase(listData_.begin() + static_cast<long>(row));
    table.deleteRowsAtIndexPaths({path}, ui::TableViewRowAnimation::Bottom);
}

void SearchHistoryViewController::prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) {
    if (segue.identifier() != "toSearch") return;
    const auto* term = std::any_cast<std::string>(&sender);
    // SearchViewController reads searchText_ in viewDidLoad, so the term starts a search only when
    // it is set before that view loads. A sender that is not a string, or a destination of another
    // type, leaves the term unset.
    if (auto search = std::dynamic_pointer_cast<SearchViewController>(segue.destinationViewController()); search && term) {
        search->setSearchText(*term);
    }
}
