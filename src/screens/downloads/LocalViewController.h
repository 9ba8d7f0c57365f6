#pragma once
// The downloads screen, root of the "本地" tab: the user's cached episodes in two lists,
// unfinished and finished, under a two-segment control, with the download speed and the space
// the listed episodes take.
//
// While its unfinished list shows it is the DownloadingDelegate of every live downloader. The
// download manager starts the next waiting download whenever one ends, whether or not this screen
// shows; the screen follows: after its own pauses, deletes and completions it watches the download
// the manager started, and a change the manager made by itself (the next one started, every
// download stopped by a network change) makes it read its list again.
// It is made once with the tab shell and stays the downloaders' delegate while other tabs show.
//
// Sections:
//   1. Designed operations    list reads, the two lines, pause/resume, next download, sheet, alert,
//                             badge, edit mode, list switch
//   2. Rules open for tests   speed text, the entries of a row's sheet, the player's inputs
//   3. Table, downloader, sheet, alert and row delegates; life cycle; segues

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BaseViewController.h"
#include "model/SiteInfo.h"
#include "model/VideoCached.h"
#include "model/VideoInfo.h"
#include "model/VideoPlay.h"
#include "pipeline/DownloadControl.h"
#include "pipeline/DownloadingDelegate.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "screens/downloads/LocalCellDelegate.h"

class LocalViewController : public BaseViewController,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate,
                            public DownloadingDelegate,
                            public ui::ActionSheetDelegate,
                            public ui::AlertViewDelegate,
                            public LocalCellDelegate {
public:
    static constexpr const char* kStoryboardId = "LocalViewController";
    static constexpr const char* kPageName = "Local";
    static constexpr const char* kTitle = "本地";
    static constexpr const char* kCellId = "LOCAL_CELL";
    static constexpr size_t kLocalTabIndex = 2;
    static constexpr int kUnfinishedList = 0;
    static constexpr int kFinishedList = 1;
    static constexpr double kTipBarHeight = 35;

    static constexpr const char* kNetworkRefusedMessage =
        "您当前的网络状况与设置不允许网络播放和缓存，若要允许非WiFi播放/缓存，请前往“更多”标签设置！";
    static constexpr const char* kMoveDoneMessage =
        "是否确认移至已完成？该功能主要用于部分资源无法自动完成到100%的情况，该操作无法撤销！";

    // "videocount" and "videofilesize" (KB) of the list that shows.
    struct LocalDiscInfo {
        int64_t videocount = 0;
        int64_t videofilesize = 0;
    };

    // Titled as its tab; the navigation bar shows the list switch in its place.
    LocalViewController();

    // 1. Designed operations -------------------------------------------------------------------
    // Reads a list (0 unfinished, 1 finished), marks its rows active or waiting from the
    // manager's map, copies the totals and refreshes both lines. Never reloads the table.
    void downloadInfo(long index);
    void updateLocalDiscIntoLabel();
    // Re-reads the unfinished list and refreshes that row's cell.
    void updateDownloadingVideos(long row);
    // Starts the next waiting download when none is active (the manager has usually done so when
    // the last one ended) and watches it; true when an active download this screen did not watch
    // yet is live (the table has then been reloaded).
    bool downloadNext();
    void videoDownloadCtrl(long row, bool isPause);
    void showActionSheet(const ui::IndexPath& indexPath);
    void showMoveDoneAlert(long row);
    void addBadge();
    void changeTableState();
    void event_change_list(ui::Control& sender);
    std::shared_ptr<ui::Label> createLB();

    // 2. Rules open for tests --------------------------------------------------------------------
    // The speed line's text for the HTTP client's average bytes per second; none keeps the
    // previous text.
    static std::optional<std::string> speedText(uint64_t bytesPerSecond);

    enum class SheetAction { Play, Pause, Resume, PlayAndResume, MoveDone, Cancel };
    struct SheetEntry {
        std::string title;
        SheetAction action;
    };
    // The entries of an unfinished row's sheet, in order, "取消" last.
    static std::vector<SheetEntry> sheetEntries(const VideoCached& row);

    // What the player gets to play a row's local copy.
    struct PlayInputs {
        std::shared_ptr<VideoInfo> videoInfo;
        std::shared_ptr<VideoPlay> videoPlay;
        std::shared_ptr<SiteInfo> siteInfo;
        bool isLocal = true;
        bool localCompleted = false;
    };
    static PlayInputs playInputs(const VideoCached& row);

    // The state other code reads.
    const std::vector<std::shared_ptr<VideoCached>>& downloadVideos() const { return downloadVideos_; }
    const LocalDiscInfo& localDiscInfo() const { return localDiscInfo_; }
    bool inEdit() const { return inEdit_; }
    int selectedList() const { return segCtl ? segCtl->selectedSegmentIndex() : kUnfinishedList; }

    // 3. Delegates, life cycle, segues --------------------------------------------------------------
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

    long tableViewNumberOfRowsInSection(ui::TableView& table, long section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& path) override;
    std::optional<bool> tableViewCanEditRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
    void tableViewCommitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                     const ui::IndexPath& path) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

    void downloadDidReceiveBytes(std::shared_ptr<VideoDownloader> downloader, int64_t receiveBytes) override;
    void downloadFinished(std::shared_ptr<VideoDownloader> downloader) override;
    void downloadFailed(std::shared_ptr<VideoDownloader> downloader, std::optional<base::Error> errorInfo) override;

    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, long buttonIndex) override;
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, long buttonIndex) override;

    void didInfoButtonClick(const std::string& videoid) override;

    // Views, by their designed names.
    std::shared_ptr<ui::SegmentedControl> segCtl;
    std::shared_ptr<ui::Button> btn_edit;
    std::shared_ptr<ui::Button> btn_badge;
    std::shared_ptr<ui::View> view_tip;
    std::shared_ptr<ui::Label> lb_speed;
    std::shared_ptr<ui::Label> lb_mem;
    std::shared_ptr<ui::TableView> tb_local;
    std::shared_ptr<ui::View> view_tip2;
    std::shared_ptr<ui::Label> lb_tips;
    std::shared_ptr<ui::LayoutConstraint> tip2Constraint;

private:
    std::shared_ptr<LocalViewController> self();
    void buildViews();
    // The row of a download key in the list read last; none when it is not listed.
    std::optional<long> rowOfKey(const std::string& m3u8Md5) const;
    std::vector<std::string> listedKeys() const;
    // Reads the list that shows and reloads the table.
    void reloadList();
    // Refreshes a row's cell when it is on screen.
    void refreshCell(long row);
    // Takes a row off the table after a re-read: with the animation when the re-read list is the
    // expected one, else by reloading the whole table.
    void removeRow(long row, const std::vector<std::string>& expected, ui::TableViewRowAnimation animation);
    // Pauses the download of a key, whether or not its row is listed, and goes on with the next.
    void pauseDownload(const std::string& m3u8Md5);
    // Makes this screen (or nobody) the delegate of every live downloader.
    void watchAllDownloaders(bool watch);
    // The manager started or stopped downloads by itself: the list is read again.
    void downloadsChanged();
    void deleteRow(long row);
    void moveRowToDone(const std::string& m3u8Md5);
    void playRow(const std::shared_ptr<VideoCached>& row);

    std::vector<std::shared_ptr<VideoCached>> downloadVideos_;
    LocalDiscInfo localDiscInfo_;
    std::shared_ptr<DownloadControl> downloadCtrl_;
    bool inEdit_ = false;

    // The sheet and the confirmation act on the row they were opened for, found again by its key.
    std::shared_ptr<ui::ActionSheet> sheet_;
    std::vector<SheetEntry> sheetEntries_;
    std::string sheetKey_;
    std::shared_ptr<ui::AlertView> moveDoneAlert_;
    std::string moveDoneKey_;
    base::Observation downloadsChangedObservation_;
};
