#pragma once
// "缓存设置": how many films may be cached, 1 to 5 or "不限", kept as the one entry of
// "Downloadnums.plist" (−1 for no limit). It only stores the choice.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/BaseViewController.h"
#include "platform/ui/TableView.h"

class CacheConfigViewController : public BaseViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate {
public:
    static constexpr const char* kStoryboardId = "CacheConfigViewController";
    static constexpr const char* kDownloadnumsFile = "Downloadnums.plist";
    static constexpr unsigned long kUnlimitedRow = 5;

    // The checked row for the stored count: 1 to 5 check rows 0 to 4; −1, no entry, an unreadable
    // file or any other value check "不限".
    static unsigned long selectIndexForStoredCount();

    std::shared_ptr<ui::TableView> dataTable;
    std::vector<std::string> listData;
    unsigned long selectIndex = kUnlimitedRow;

    void viewDidLoad() override;
    long tableViewNumberOfRowsInSection(ui::TableView& table, long section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
};
