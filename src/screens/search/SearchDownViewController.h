#pragma once
// The drop-down under the search bar: suggested terms while the user types, the recent terms
// while the field is empty. Choosing a row stores the term in the search history and hands it on.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class SearchDownViewController : public ui::ViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate {
public:
    using Completion = std::function<void(const std::string& term, long row)>;
    static constexpr const char* kCellIdentifier = "Cell";

    void loadView() override;
    void viewDidLoad() override;

    const std::vector<std::string>& dataArray() const { return dataArray_; }
    void setDataArray(std::vector<std::string> dataArray) { dataArray_ = std::move(dataArray); }
    const Completion& onCompletion() const { return onCompletion_; }
    void setOnCompletion(Completion onCompletion) { onCompletion_ = std::move(onCompletion); }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }

    long tableViewNumberOfRowsInSection(ui::TableView& table, long section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

private:
    std::vector<std::string> dataArray_;
    Completion onCompletion_;
    std::shared_ptr<ui::TableView> tableView_;
};
