/*
 * Shows a plain list of strings in a table that serves as the controller's view. A tapped string
 * is saved to the search history file and then handed to onCompletion_ together with its row.
 */
#include "screens/search/SearchDownViewController.h"

#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "screens/search/SearchViewController.h"
#include "store/PListHandle.h"

void SearchDownViewController::loadView() {
    // The table is the view itself, so viewDidLoad can wire its data source and delegate.
    tableView_ = std::make_shared<ui::TableView>(ui::Rect{}, ui::TableViewStyle::Plain);
    setView(tableView_);
}

void SearchDownViewController::viewDidLoad() {
    dataArray_.clear();
    auto self = std::static_pointer_cast<SearchDownViewController>(shared_from_this());
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);
}

long SearchDownViewController::tableViewNumberOfRowsInSection(ui::TableView&, long) {
    return static_cast<long>(dataArray_.size());
}

std::shared_ptr<ui::TableViewCell> SearchDownViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                           const ui::IndexPath& path) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
    cell->textLabel()->setFont(ui::Font::systemFont(13));
    const size_t row = static_cast<size_t>(path.row);
    // A row past the end of the data shows empty text.
    cell->textLabel()->setText(row < dataArray_.size() ? dataArray_[row] : "");
    return cell;
}

void SearchDownViewController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) {
    const size_t row = static_cast<size_t>(path.row);
    // Without a completion, or for an out-of-range row, nothing is saved either.
    if (!onCompletion_ || row >= dataArray_.size()) return;
    const std::string term = dataArray_[row];
    PListHandle::addObjectToArray(SearchViewController::kHistoryFile, term);
    onCompletion_(term, path.row);
}
