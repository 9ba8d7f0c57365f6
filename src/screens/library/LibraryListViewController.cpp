/*
 * Base for the library list screens. listsetup builds the clear button and the table, and
 * askToClean shows one confirm alert at a time. Subclasses supply cleanTapped, removeRow and
 * removeAll. cleanAlert_ holds the alert from show until it is answered or torn down, and only
 * that alert's answer can clear the list.
 */
#include "screens/library/LibraryListViewController.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "screens/library/LibraryTable.h"
#include "util/CommonFunction.h"

void LibraryListViewController::listsetup(const std::string& title) {
    setAutomaticallyAdjustsScrollViewInsets(false);
    auto self = std::static_pointer_cast<LibraryListViewController>(shared_from_this());
    btn_clean = CommonFunction::navButton("清空");
    btn_clean->setFrame({0, 0, 40, 17});
    // The button's tap goes to the subclass's cleanTapped.
    btn_clean->addTarget(self, &LibraryListViewController::cleanTapped, ui::ControlEvent::TouchUpInside);
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withCustomView(btn_clean));
    setTitle(title);
    view()->setBackgroundColor(ui::Color::white());

    dataTable = LibraryTable::make(self);
}

void LibraryListViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    // Only leaving the stack or being dismissed takes the alert away; a screen pushed on top
    // leaves it showing.
    if (cleanAlert_ && (isMovingFromParentViewController() || isBeingDismissed())) {
        // The alert is moved out and its delegate cleared first, so the dismissal below cannot
        // reach alertViewClickedButtonAtIndex and clear the list.
        auto alert = std::move(cleanAlert_);
        alert->setDelegate({});
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    }
}

void LibraryListViewController::askToClean(const std::string& message) {
    // A second tap while the alert shows is ignored.
    if (cleanAlert_) return;
    cleanAlert_ = ui::AlertView::make(
        kCleanTitle, message,
        std::static_pointer_cast<ui::AlertViewDelegate>(
            std::static_pointer_cast<LibraryListViewController>(shared_from_this())),
        "取消", {"删除"});
    cleanAlert_->show();
}

void LibraryListViewController::alertViewClickedButtonAtIndex(ui::AlertView& alert, long buttonIndex) {
    // Answers from any other alert are ignored.
    if (&alert != cleanAlert_.get()) return;
    // The alert is dropped before acting, so after either answer a new clear can be asked for.
    cleanAlert_.reset();
    if (buttonIndex == alert.cancelButtonIndex()) return;
    removeAll();
    dataTable->reloadData();
}

std::optional<bool> LibraryListViewController::tableViewCanEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return true;
}

void LibraryListViewController::tableViewCommitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                                            const ui::IndexPath& path) {
    if (style != ui::TableViewCellEditingStyle::Delete || path.row < 0) return;
    // The table row is deleted only after the subclass has removed the record, which keeps the
    // table's rows and the data in step.
    if (!removeRow(static_cast<size_t>(path.row))) return;
    table.deleteRowsAtIndexPaths({path}, ui::TableViewRowAnimation::Bottom);
}
