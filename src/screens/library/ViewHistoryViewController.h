#pragma once
// "观看记录": the episodes the player recorded in "History.plist", newest first, read again at
// every appearance. An episode watched from its download plays again from it ("toPlay"); any other
// opens its video's detail screen. One entry or all of them can be deleted; the downloads stay.

#include <memory>
#include <string>

#include "model/SiteInfo.h"
#include "model/VideoHistory.h"
#include "model/VideoInfo.h"
#include "model/VideoPlay.h"
#include "screens/library/LibraryListViewController.h"
#include "screens/library/StoredList.h"

class ViewHistoryViewController : public LibraryListViewController {
public:
    static constexpr const char* kStoryboardId = "ViewHistoryViewController";
    static constexpr const char* kHistoryFile = "History.plist";
    static constexpr const char* kCellId = "VIEW_HISTORY_CELL";
    static constexpr double kRowHeight = 64;

    ViewHistoryViewController() : listData(kHistoryFile) {}

    // Asks, then writes an empty history file.
    void cleanHistory();

    // The row's two lines: "片名 第3集", and "5分钟前[本地]观看至1分15秒" or "…[在线]观看完成".
    static std::string titleText(const VideoHistory& record);
    static std::string detailText(const VideoHistory& record);

    // What the player is handed for a local entry.
    struct PlayInputs {
        std::shared_ptr<VideoInfo> videoInfo;
        std::shared_ptr<VideoPlay> videoPlay;
        std::shared_ptr<SiteInfo> siteInfo;
        bool isLocal = true;
        bool localCompleted = false;
    };
    // Completeness is read from the download database.
    static PlayInputs playInputs(const VideoHistory& record);

    StoredList<VideoHistory> listData;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

    long tableViewNumberOfRowsInSection(ui::TableView& table, long section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& path) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

protected:
    void cleanTapped() override { cleanHistory(); }
    bool removeRow(size_t row) override { return listData.removeRow(row); }
    void removeAll() override { listData.clear(); }
};
