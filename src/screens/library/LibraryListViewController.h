#pragma once
// What the favourites and watch-history screens share: a full-screen table without separator
// lines below the last row, a "清空" text button that asks before clearing, and swipe delete.
//
// A clear alert still up when the screen leaves its navigation stack is taken away unanswered,
// so an answer can never clear a list the user has left.

#include <memory>
#include <string>

#include "app/BaseViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"

class LibraryListViewController : public BaseViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate,
                                  public ui::AlertViewDelegate {
public:
    static constexpr const char* kCleanTitle = "删除提示";

    std::shared_ptr<ui::TableView> dataTable;
    std::shared_ptr<ui::Button> btn_clean;

    // The clear alert while it shows.
    const std::shared_ptr<ui::AlertView>& cleanAlert() const { return cleanAlert_; }

    void viewWillDisappear(bool animated) override;
    std::optional<bool> tableViewCanEditRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
    void tableViewCommitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                     const ui::IndexPath& path) override;
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, long buttonIndex) override;

protected:
    // Builds the table and the "清空" button under the title.
    void listsetup(const std::string& title);
    // Asks "删除提示" with the message; "删除" runs removeAll().
    void askToClean(const std::string& message);
    // The list's own parts: the clear button's action, deleting one row, emptying the list.
    virtual void cleanTapped() = 0;
    virtual bool removeRow(size_t row) = 0;
    virtual void removeAll() = 0;

private:
    std::shared_ptr<ui::AlertView> cleanAlert_;
};
