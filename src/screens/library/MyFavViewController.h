#pragma once
// "我的收藏": the favourites kept on detail screens, newest first, read again at every appearance.
// A row opens the video's detail screen; one row or all of them can be deleted. Nothing here is
// reported to the backend.

#include <memory>
#include <string>

#include "model/VideoFavorite.h"
#include "screens/library/LibraryListViewController.h"
#include "screens/library/StoredList.h"

class MyFavViewController : public LibraryListViewController {
public:
    static constexpr const char* kStoryboardId = "CollectionViewController";
    static constexpr const char* kPageName = "Collection";
    static constexpr const char* kFavoriteFile = "Favorite.plist";
    static constexpr const char* kCellId = "VIEW_FAV_CELL";

    MyFavViewController() : listData(kFavoriteFile) {}

    // Asks, then writes an empty favourites file.
    void cleanData();

    StoredList<VideoFavorite> listData;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

    long tableViewNumberOfRowsInSection(ui::TableView& table, long section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& path) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

protected:
    void cleanTapped() override { cleanData(); }
    bool removeRow(size_t row) override { return listData.removeRow(row); }
    void removeAll() override { listData.clear(); }
};
