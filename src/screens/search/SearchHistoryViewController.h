/*
 * Declares the history screen, which serves as the data source and delegate of its own table and
 * keeps listData_ as an in-memory copy of the stored terms.
 */
#pragma once
// The 30 most recent search terms: swipe to delete one, "清空" clears them all, a tapped term is
// searched again on the search screen.

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "app/BaseViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"

class SearchHistoryViewController : public BaseViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate {
public:
    static constexpr const char* kCellIdentifier = "SEARCH_HISTORY_CELL";

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

    void viewsetup();
    void cleanHistory();

    long tableViewNumberOfRowsInSection(ui::TableView& table, long section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
    // Every row can be swiped for editing, and a commit removes that row's term from the file and
    // from the list.
    std::optional<bool> tableViewCanEditRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override {
        return true;
    }
    void tableViewCommitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                     const ui::IndexPath& path) override;

    const std::vector<std::string>& listData() const { return listData_; }

    std::shared_ptr<ui::TableView> dataTable;
    std::shared_ptr<ui::Button> btn_clean;

private:
    // Rereads the history file into listData_ and reloads the table.
    void reloadList();

    // Entry i of the history file is row i, which the delete path relies on when it removes by row
    // index.
    std::vector<std::string> listData_;
};
