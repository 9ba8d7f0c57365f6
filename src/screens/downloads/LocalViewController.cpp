/*
 * Lists the local downloads in two lists, unfinished and finished, which a segmented control
 * switches between, and lets the user pause, resume, play, force-complete or delete episodes.
 * downloadInfo reads the selected list from SqliteHandle and marks each row from DownloadControl's
 * map of live downloaders, keyed by the m3u8 md5. The screen is the reporting delegate of those
 * downloaders only while the unfinished list is shown. Each report re-reads the list, then redraws
 * one cell or reloads the whole table if the listed keys changed. The action sheet and the confirm
 * alert keep a key rather than a row, and find the row again when clicked.
 */
#include "screens/downloads/LocalViewController.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "app/AppDelegate.h"
#include "app/DeepLinkTarget.h"
#include "app/PlayerInputs.h"
#include "model/VideoHistory.h"
#include "pipeline/SqliteHandle.h"
#include "pipeline/VideoDownloader.h"
#include "screens/downloads/LocalDownloadingCell.h"
#include "platform/base/Log.h"
#include "platform/base/Numbers.h"
#include "platform/base/Text.h"
#include "platform/http/HttpRequest.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/VisualFormat.h"
#include "store/PListHandle.h"
#include "util/CommonFunction.h"
#include "util/Reply.h"
#include "util/UIView_AutoLayoutView.h"

namespace {

// Plist of watch history; deleteRow drops the local copy's entries from it.
constexpr const char* kHistoryFile = "History.plist";

// The integer value of a text, read as replies are: its leading whole number, else 0.
int64_t integerValue(const std::string& text) {
    // The text is wrapped as a JSON string so it goes through the same reading as a server reply;
    // addBadge uses this to read the badge title back as a count.
    const nlohmann::json value = text;
    return Reply(value).integer();
}

int64_t integerValue(const std::optional<double>& number) {
    // NaN and infinities are filtered out here, so the clamp only ever sees a finite value.
    if (!number || !std::isfinite(*number)) return 0;
    return base::Numbers::clamped<int64_t>(*number);
}

// The m3u8 md5 is the one key that joins a row to its downloader, its table row, the open sheet
// and the open alert.
std::string keyOf(const VideoCached& video) { return video.m3u8UrlMd5.value_or(""); }

}  // namespace

std::shared_ptr<LocalViewController> LocalViewController::self() {
    // shared_from_this only works once the screen is owned by a shared_ptr, so this must not be
    // called from the constructor.
    return std::static_pointer_cast<LocalViewController>(shared_from_this());
}

// Views are built later in viewDidLoad because the constructor cannot call self(), which
// buildViews needs for targets and delegates.
LocalViewController::LocalViewController() { setTitle(kTitle); }

// Life cycle -------------------------------------------------------------------------------------

void LocalViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    downloadCtrl_ = DownloadControl::sharedInstance();
    // The list stays empty until viewDidAppear first reads it.
    downloadVideos_.clear();
    buildViews();
    // The observer holds only a weak pointer, so a pending notification neither keeps the screen
    // alive nor reaches a destroyed one.
    std::weak_ptr<LocalViewController> weak = self();
    downloadsChangedObservation_ = base::Observation(DownloadControl::kDownloadsChangedNotification,
                                                     [weak](const std::string&, const nlohmann::json&) {
                                                         if (auto screen = weak.lock()) screen->downloadsChanged();
                                                     });
}

void LocalViewController::buildViews() {
    view()->setBackgroundColor(ui::Color::white());

    segCtl = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"未完成", "已完成"});
    segCtl->setFrame({0, 0, 200, 29});
    // Starts on the unfinished list, matching the tip bar that the layout below shows at full
    // height.
    segCtl->setSelectedSegmentIndex(kUnfinishedList);
    segCtl->addTarget(self(), &LocalViewController::event_change_list, ui::ControlEvent::ValueChanged);
    navigationItem()->setTitleView(segCtl);

    // The red counter sits near the right end of the 200-wide control and is made round by a
    // radius of half its 20-point size. It takes no touches, so taps reach the control. Its title
    // is the count that addBadge reads back.
    btn_badge = ui::Button::make(ui::ButtonType::Custom);
    btn_badge->setFrame({185, -10, 20, 20});
    btn_badge->setBackgroundColor(ui::Color(1, 0, 0, 1));
    btn_badge->layer().setCornerRadius(10);
    btn_badge->setClipsToBounds(true);
    btn_badge->titleLabel()->setFont(ui::Font::systemFont(12));
    btn_badge->setTitleColor(ui::Color::white(), ui::ControlStates::Normal);
    btn_badge->setTitle("0", ui::ControlStates::Normal);
    btn_badge->setUserInteractionEnabled(false);
    btn_badge->setHidden(true);
    segCtl->addSubview(btn_badge);

    btn_edit = CommonFunction::navButton("删除");
    btn_edit->setFrame({0, 0, 40, 17});
    // Each tap flips table editing through changeTableState.
    btn_edit->addTarget(self(), &LocalViewController::changeTableState, ui::ControlEvent::TouchUpInside);
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withCustomView(btn_edit));

    // Both tip bars share this tint.
    const ui::Color barColor(0.902, 0.902, 0.961, 1.0);
    view_tip = newAutoLayoutView<ui::View>();
    view_tip->setBackgroundColor(barColor);
    view()->addSubview(view_tip);
    lb_speed = createLB();
    lb_mem = createLB();
    lb_mem->setTextAlignment(ui::TextAlignment::Right);
    view_tip->addSubview(lb_speed);
    view_tip->addSubview(lb_mem);

    tb_local = std::make_shared<ui::TableView>();
    tb_local->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The screen serves the table as both data source and delegate, answering from
    // downloadVideos_.
    tb_local->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self()));
    tb_local->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self()));
    CommonFunction::setExtraCellLineHidden(tb_local);
    view()->addSubview(tb_local);

    view_tip2 = newAutoLayoutView<ui::View>();
    view_tip2->setBackgroundColor(barColor);
    view_tip2->setClipsToBounds(true);
    view()->addSubview(view_tip2);
    lb_tips = newAutoLayoutView<ui::Label>();
    lb_tips->setFont(ui::Font::systemFont(13));
    lb_tips->setTextColor(ui::Color::grey(0.4));
    lb_tips->setText("小贴士：尽快完成下载，否则失效后需要重新添加");
    view_tip2->addSubview(lb_tips);

    const ui::VisualFormat::Views views = {
        {"top", topLayoutGuide()}, {"bottom", bottomLayoutGuide()}, {"view_tip", view_tip},
        {"lb_speed", lb_speed},    {"lb_mem", lb_mem},              {"tb_local", tb_local},
        {"view_tip2", view_tip2},  {"lb_tips", lb_tips}};
    auto add = [&](const std::shared_ptr<ui::View>& on, const std::string& format, ui::FormatOptions options = 0) {
        on->addConstraints(ui::VisualFormat::constraints(format, options, {}, views));
    };
    add(view(), "H:|[view_tip]|");
    add(view(), "H:|[tb_local]|");
    add(view(), "H:|[view_tip2]|");
    // The top bar is fixed at 40 points and the table takes what remains. The bottom bar's height
    // comes from tip2Constraint, so event_change_list can collapse it to 0.
    add(view(), "V:[top][view_tip(40)][tb_local][view_tip2][bottom]");
    tip2Constraint = ui::LayoutConstraint::make(view_tip2, ui::LayoutAttribute::Height, ui::LayoutRelation::Equal,
                                                kTipBarHeight);
    view_tip2->addConstraint(tip2Constraint);

    // AlignAllCenterY ties lb_mem to lb_speed, so centring lb_speed in the bar below centres both
    // labels.
    add(view_tip, "H:|-10-[lb_speed(100)]-20-[lb_mem]-10-|", ui::FormatOption::AlignAllCenterY);
    view_tip->addConstraint(ui::LayoutConstraint::make(lb_speed, ui::LayoutAttribute::CenterY,
                                                       ui::LayoutRelation::Equal, view_tip,
                                                       ui::LayoutAttribute::CenterY));
    add(view_tip2, "H:|-10-[lb_tips]-10-|");
    // The tips line is centred vertically in the bottom bar; clipsToBounds hides it when the bar
    // collapses to 0.
    view_tip2->addConstraint(ui::LayoutConstraint::make(lb_tips, ui::LayoutAttribute::CenterY,
                                                        ui::LayoutRelation::Equal, view_tip2,
                                                        ui::LayoutAttribute::CenterY));
    // Nothing listed yet: the speed line starts hidden.
    lb_speed->setHidden(true);
}

std::shared_ptr<ui::Label> LocalViewController::createLB() {
    // Shared style for the two status-bar labels.
    auto label = newAutoLayoutView<ui::Label>();
    label->setFont(ui::Font::systemFont(14));
    label->setTextColor(ui::Color::grey(0.4));
    return label;
}

void LocalViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // Paired with the false call in viewWillDisappear.
    logPageView(kPageName, true);
    // Downloads go on while the user watches them: the device does not sleep here.
    ui::SharedApplication::shared().setIdleTimerDisabled(true);
}

void LocalViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    // Clears the tab's badge count now that the user is on this screen.
    if (auto app = AppDelegate::shared()) app->addBadgeInTabbar(kLocalTabIndex, 0, false);
    downloadCtrl_->startNextWhenIdle();
    downloadInfo(selectedList());
    if (selectedList() == kUnfinishedList) {
        // A fresh copy of the map. A row whose downloader has left it since downloadInfo read the
        // map shows as not downloading. A live downloader whose delegate has expired is taken
        // over, so its reports reach this screen again.
        const auto map = downloadCtrl_->downloadVideos();
        for (const auto& row : downloadVideos_) {
            auto it = map.find(keyOf(*row));
            if (it == map.end()) {
                row->isDownloading = false;
            } else if (!it->second->delegate().lock()) {
                it->second->setDelegate(self());
            }
        }
    }
    tb_local->reloadData();
}

void LocalViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    logPageView(kPageName, false);
    // Undoes viewWillAppear, so the device may sleep again elsewhere.
    ui::SharedApplication::shared().setIdleTimerDisabled(false);
}

// Lists and lines ------------------------------------------------------------------------------

void LocalViewController::downloadInfo(long index) {
    const auto map = downloadCtrl_->downloadVideos();
    // The running episode's row counts the segment in flight too, so that an episode of one large
    // file moves as its bytes come rather than all at once when it is whole.
    std::map<std::string, SqliteHandle::UnrecordedBytes> running;
    // The finished list has no bytes in flight to add.
    if (index != kFinishedList) {
        for (const auto& [key, downloader] : map) {
            if (auto bytes = downloader->unrecordedBytes()) running.emplace(key, *bytes);
        }
    }
    // The first argument picks the finished list. The result carries the rows plus the count and
    // total size shown in lb_mem.
    auto list = SqliteHandle::allDownloadVideos(index == kFinishedList, running);
    for (const auto& row : list.videos) {
        auto it = map.find(keyOf(*row));
        // Every key in the map counts as downloading, waiting ones included; isWaiting tells them
        // apart. For example, a queued episode gets isDownloading true and isWaiting true, and its
        // cell shows the waiting state.
        row->isDownloading = it != map.end();
        row->isWaiting = it != map.end() && it->second->isWaiting();
    }
    downloadVideos_ = std::move(list.videos);
    localDiscInfo_ = {list.videocount, list.videofilesize};
    updateLocalDiscIntoLabel();
}

std::optional<std::string> LocalViewController::speedText(uint64_t bytesPerSecond) {
    const uint64_t b = bytesPerSecond;
    // Whole kilobytes come first through integer division, then each band scales them. For
    // example, 20000 B/s gives 19 KB, times 1.33 is 25.27, printed "25.3KB/s". 1500 B/s gives 1
    // times 1.67, printed "1.7KB/s".
    float k = static_cast<float>(b / 1024);
    if (b < 1024) {
        k = 0;
    } else if (b < 10240) {
        k = static_cast<float>(static_cast<double>(k) * 1.67);
    } else if (b < 51200) {
        k = static_cast<float>(static_cast<double>(k) * 1.33);
    } else if (b < 102400) {
        k = k * 1.25f;
    } else {
        k = static_cast<float>(static_cast<double>(k) * 1.11);
    }
    // Below 1024 B/s the value is 0 and no text comes back, so the label keeps its previous text.
    if (!(k > 0)) return std::nullopt;
    return base::Text::format("%0.01fKB/s", static_cast<double>(k));
}

void LocalViewController::updateLocalDiscIntoLabel() {
    // The size is clamped to 0..INT32_MAX because formartFileKBSize takes an int32_t; a negative
    // total shows as 0.
    const int64_t kb = std::clamp<int64_t>(localDiscInfo_.videofilesize, 0, std::numeric_limits<int32_t>::max());
    lb_mem->setText(base::Text::format("共%d个视频，已占用%s", static_cast<int>(localDiscInfo_.videocount),
                                       CommonFunction::formartFileKBSize(static_cast<int32_t>(kb)).c_str()));
    // Waiting rows have isDownloading set, so they keep the speed line visible.
    const bool anyLive = std::any_of(downloadVideos_.begin(), downloadVideos_.end(),
                                     [](const auto& row) { return row->isDownloading; });
    if (localDiscInfo_.videocount == 0 || !anyLive) {
        lb_speed->setHidden(true);
        return;
    }
    lb_speed->setHidden(false);
    const int64_t average = http::HttpClient::averageBandwidthUsedPerSecond();
    // A negative average is read as 0, which leaves the shown text unchanged.
    if (auto text = speedText(static_cast<uint64_t>(std::max<int64_t>(average, 0)))) lb_speed->setText(*text);
}

std::optional<long> LocalViewController::rowOfKey(const std::string& m3u8Md5) const {
    // Linear scan; the first row with the key wins.
    for (size_t i = 0; i < downloadVideos_.size(); ++i) {
        if (keyOf(*downloadVideos_[i]) == m3u8Md5) return static_cast<long>(i);
    }
    return std::nullopt;
}

std::vector<std::string> LocalViewController::listedKeys() const {
    // A snapshot of the key order. Comparing one taken before a re-read with one taken after
    // catches rows added, removed or reordered.
    std::vector<std::string> keys;
    for (const auto& row : downloadVideos_) keys.push_back(keyOf(*row));
    return keys;
}

void LocalViewController::reloadList() {
    downloadInfo(selectedList());
    tb_local->reloadData();
}

void LocalViewController::refreshCell(long row) {
    // Off-range rows are ignored. If the table hands back no cell of this type, nothing is drawn
    // now; valueForCell fills the row when the table next asks for it.
    if (row < 0 || row >= static_cast<long>(downloadVideos_.size())) return;
    auto cell = std::dynamic_pointer_cast<LocalDownloadingCell>(tb_local->cellForRowAtIndexPath({0, row}));
    if (cell) cell->valueForCell(downloadVideos_[row]);
}

void LocalViewController::removeRow(long row, const std::vector<std::string>& expected,
                                    ui::TableViewRowAnimation animation) {
    // downloadVideos_ must already be re-read, and expected is the old key list minus the removed
    // row. A single-row delete is animated only when the new list matches it exactly. Otherwise
    // the row count would disagree with the data source, so the whole table reloads. For example,
    // with before [a,b,c] and b removed, expected is [a,c]; a re-read giving [a,c,d] reloads.
    if (listedKeys() != expected) {
        tb_local->reloadData();
        return;
    }
    tb_local->deleteRowsAtIndexPaths({{0, row}}, animation);
    // The rows that stay were read again: their cells show the new records.
    for (const auto& path : tb_local->indexPathsForVisibleRows()) refreshCell(path.row);
}

void LocalViewController::updateDownloadingVideos(long row) {
    // Redraws one row without checking whether the set of keys changed.
    downloadInfo(kUnfinishedList);
    refreshCell(row);
}

void LocalViewController::addBadge() {
    // For example, a title of "3" becomes "4". A title that is not a number reads as 0 and becomes
    // "1".
    const int64_t n = integerValue(btn_badge->currentTitle());
    btn_badge->setTitle(base::Text::format("%ld", static_cast<long>(n + 1)), ui::ControlStates::Normal);
    btn_badge->setHidden(false);
}

void LocalViewController::changeTableState() {
    inEdit_ = !inEdit_;
    // The delete button reads "完成" while editing is on, to end it.
    tb_local->setEditing(inEdit_, true);
    btn_edit->setTitle(inEdit_ ? "完成" : "删除", ui::ControlStates::Normal);
}

void LocalViewController::watchAllDownloaders(bool watch) {
    // An empty weak pointer detaches the screen. Only downloaders in the map right now are
    // affected.
    std::weak_ptr<DownloadingDelegate> delegate;
    if (watch) delegate = self();
    for (const auto& [key, downloader] : downloadCtrl_->downloadVideos()) downloader->setDelegate(delegate);
}

void LocalViewController::event_change_list(ui::Control&) {
    // On the finished list, the tip bar collapses, the badge resets to a hidden "0" and downloader
    // reports stop. On the unfinished list, the bar returns and the screen re-attaches to every
    // downloader. The reload afterwards also re-asks the row heights, which differ per list.
    if (selectedList() == kFinishedList) {
        view_tip2->setHidden(true);
        tip2Constraint->setConstant(0);
        btn_badge->setTitle("0", ui::ControlStates::Normal);
        btn_badge->setHidden(true);
        watchAllDownloaders(false);
    } else {
        view_tip2->setHidden(false);
        tip2Constraint->setConstant(kTipBarHeight);
        watchAllDownloaders(true);
    }
    reloadList();
}

// Pause, resume and the chain ---------------------------------------------------------------------

bool LocalViewController::downloadNext() {
    // Asks the control to start the next episode, then takes a non-waiting downloader; with
    // several, the last one in map order wins. It returns false when there is none, or when that
    // downloader already reports here. Otherwise it reloads the list, attaches on the unfinished
    // list and returns true, so callers skip their own redraw.
    downloadCtrl_->startNextWhenIdle();
    std::shared_ptr<VideoDownloader> active;
    for (const auto& [key, downloader] : downloadCtrl_->downloadVideos()) {
        if (!downloader->isWaiting()) active = downloader;
    }
    // this is cast to the DownloadingDelegate base so the pointer compares equal to what the
    // downloader holds.
    if (!active || active->delegate().lock().get() == static_cast<DownloadingDelegate*>(this)) return false;
    reloadList();
    if (selectedList() == kUnfinishedList) active->setDelegate(self());
    return true;
}

void LocalViewController::downloadsChanged() {
    // Notifications that arrive before the table exists are dropped.
    if (!tb_local) return;
    if (selectedList() == kUnfinishedList) watchAllDownloaders(true);
    reloadList();
}

void LocalViewController::videoDownloadCtrl(long row, bool isPause) {
    if (row < 0 || row >= static_cast<long>(downloadVideos_.size())) return;
    const auto video = downloadVideos_[row];
    const std::string key = keyOf(*video);
    if (isPause) {
        // The flags are cleared before cancelling, so the row reads as paused whatever the cancel
        // does.
        video->isDownloading = false;
        video->isWaiting = false;
        downloadCtrl_->cancelDownload(key);
        // true means the whole list was just re-read and reloaded, so the single-row redraw below
        // would be stale work.
        if (downloadNext()) return;
        refreshCell(row);
        updateLocalDiscIntoLabel();
        return;
    }

    // Each call reads a fresh map, so a downloader added just before is found.
    auto live = [&]() -> std::shared_ptr<VideoDownloader> {
        const auto map = downloadCtrl_->downloadVideos();
        auto it = map.find(key);
        return it == map.end() ? nullptr : it->second;
    };
    auto downloader = live();
    if (!downloader) {
        // The network policy is checked only when a new download must be added; resuming a live
        // downloader skips it.
        if (!DownloadControl::canPlayDownloadByNetworkConfigure()) {
            showWaring("提示", kNetworkRefusedMessage, "知道了");
            return;
        }
        downloadCtrl_->addDownloadWithM3u8Md5(key);
        downloader = live();
    }
    // Only an active downloader is attached here. A waiting one is attached later, when
    // downloadNext starts it or downloadsChanged runs.
    if (downloader && !downloader->isWaiting()) downloader->setDelegate(self());
    // A resume that started nothing (the episode had nothing left to fetch) leaves the row paused
    // rather than showing a download that is not there.
    video->isDownloading = downloader != nullptr;
    video->isWaiting = downloader && downloader->isWaiting();
    refreshCell(row);
    updateLocalDiscIntoLabel();
}

void LocalViewController::pauseDownload(const std::string& m3u8Md5) {
    // The list is re-read first because the key may have been queued since the last read. A
    // changed key set reloads the table, so the row index passed on matches what is shown.
    const auto before = listedKeys();
    downloadInfo(kUnfinishedList);
    if (listedKeys() != before) tb_local->reloadData();
    if (auto row = rowOfKey(m3u8Md5)) {
        videoDownloadCtrl(*row, true);
        return;
    }
    // The episode is not listed, so it is cancelled straight away and the chain moves on.
    downloadCtrl_->cancelDownload(m3u8Md5);
    downloadNext();
}

// Downloader reports ---------------------------------------------------------------------------------

void LocalViewController::downloadDidReceiveBytes(std::shared_ptr<VideoDownloader> downloader, int64_t) {
    if (!downloader || !downloader->videoCached()) return;
    // A report that arrives while the finished list is shown detaches this screen, so later
    // reports stop coming.
    if (selectedList() != kUnfinishedList) {
        downloader->setDelegate({});
        return;
    }
    const auto before = listedKeys();
    downloadInfo(kUnfinishedList);
    // A row added or removed reloads everything; otherwise only the reporting episode's row is
    // redrawn.
    if (listedKeys() != before) {
        tb_local->reloadData();
        return;
    }
    if (auto row = rowOfKey(keyOf(*downloader->videoCached()))) refreshCell(*row);
}

void LocalViewController::downloadFinished(std::shared_ptr<VideoDownloader> downloader) {
    if (!downloader || !downloader->videoCached()) return;
    const auto& video = *downloader->videoCached();
    base::log("下载完成=======%s", video.videoTitle.value_or("").c_str());
    if (selectedList() != kUnfinishedList) {
        downloader->setDelegate({});
        return;
    }
    const std::string key = keyOf(video);
    const auto before = listedKeys();
    // The re-read comes before the cancel, so the list already reflects the finished episode.
    downloadInfo(kUnfinishedList);
    downloadCtrl_->cancelDownload(key);

    // The finished row leaves without animation when it is the only change; any other change
    // (a download queued since the last read) reloads the whole table.
    auto at = std::find(before.begin(), before.end(), key);
    // A key that was not listed before means the table is out of step, so it fully reloads.
    if (at == before.end()) {
        tb_local->reloadData();
    } else {
        auto expected = before;
        // If the re-read still lists the finished key, removeRow sees a mismatch and reloads
        // instead of deleting.
        expected.erase(expected.begin() + (at - before.begin()));
        removeRow(static_cast<long>(at - before.begin()), expected, ui::TableViewRowAnimation::None);
    }
    downloadNext();
    // The badge counts only completions seen while the unfinished list is shown.
    addBadge();
}

void LocalViewController::downloadFailed(std::shared_ptr<VideoDownloader> downloader, std::optional<base::Error>) {
    if (!downloader || !downloader->videoCached()) return;
    const auto& video = *downloader->videoCached();
    base::log("下载失败======%s", video.videoTitle.value_or("").c_str());
    if (selectedList() != kUnfinishedList) {
        downloader->setDelegate({});
        return;
    }
    // A failure is handled like a user pause: the row shows paused and the next episode starts.
    pauseDownload(keyOf(video));
}

// The sheet -------------------------------------------------------------------------------------------

std::vector<LocalViewController::SheetEntry> LocalViewController::sheetEntries(const VideoCached& row) {
    // Any row marked downloading, waiting ones included, is offered Pause; any other row is
    // offered Resume and Play-and-resume. MoveDone appears only when at least one unit is fetched,
    // and Cancel always comes last. For example, a paused row with nothing fetched gets four
    // entries: Play, Resume, PlayAndResume, Cancel.
    std::vector<SheetEntry> entries;
    if (row.isDownloading) {
        entries = {{"播放", SheetAction::Play}, {"暂停缓存", SheetAction::Pause}};
    } else {
        entries = {{"播放", SheetAction::Play}, {"缓存", SheetAction::Resume}, {"播放并缓存", SheetAction::PlayAndResume}};
    }
    if (integerValue(row.completedsize) >= 1) entries.push_back({"移至已完成", SheetAction::MoveDone});
    entries.push_back({"取消", SheetAction::Cancel});
    return entries;
}

void LocalViewController::showActionSheet(const ui::IndexPath& indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<long>(downloadVideos_.size())) return;
    const auto& row = downloadVideos_[indexPath.row];
    sheetEntries_ = sheetEntries(*row);
    sheetKey_ = keyOf(*row);
    // The sheet is made with no buttons, so the index each add returns is expected to equal i,
    // which the click handler relies on to pick the entry.
    sheet_ = ui::ActionSheet::make("请选择操作", std::static_pointer_cast<ui::ActionSheetDelegate>(self()),
                                   std::nullopt, std::nullopt);
    for (size_t i = 0; i < sheetEntries_.size(); ++i) {
        const long index = sheet_->addButtonWithTitle(sheetEntries_[i].title);
        if (sheetEntries_[i].action == SheetAction::Cancel) sheet_->setCancelButtonIndex(index);
        if (sheetEntries_[i].action == SheetAction::MoveDone) sheet_->setDestructiveButtonIndex(index);
    }
    sheet_->showInView(view());
}

void LocalViewController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, long buttonIndex) {
    // Clicks from any other sheet are ignored.
    if (&sheet != sheet_.get()) return;
    const auto entries = std::move(sheetEntries_);
    const std::string key = std::move(sheetKey_);
    // The stored state is moved out and the sheet dropped, so a second click finds nothing to act
    // on.
    sheet_.reset();
    if (buttonIndex < 0 || buttonIndex >= static_cast<long>(entries.size())) return;
    // The row may have left the list (finished, deleted) while the sheet was up.
    if (selectedList() != kUnfinishedList) return;
    auto row = rowOfKey(key);
    if (!row) return;
    const auto video = downloadVideos_[*row];
    switch (entries[buttonIndex].action) {
        case SheetAction::Play:
            playRow(video);
            break;
        case SheetAction::Pause:
            videoDownloadCtrl(*row, true);
            break;
        case SheetAction::Resume:
            videoDownloadCtrl(*row, false);
            break;
        case SheetAction::PlayAndResume:
            // Resume runs first, so the player opens on an episode whose download is already
            // running again.
            videoDownloadCtrl(*row, false);
            playRow(video);
            break;
        case SheetAction::MoveDone:
            showMoveDoneAlert(*row);
            break;
        case SheetAction::Cancel:
            break;
    }
}

// Force completion and delete ---------------------------------------------------------------------

void LocalViewController::showMoveDoneAlert(long row) {
    if (row < 0 || row >= static_cast<long>(downloadVideos_.size())) return;
    // The key is kept rather than the row, because the list can change while the alert is up.
    moveDoneKey_ = keyOf(*downloadVideos_[row]);
    moveDoneAlert_ = ui::AlertView::make("操作确认", kMoveDoneMessage,
                                         std::static_pointer_cast<ui::AlertViewDelegate>(self()), "取消", {"确定"});
    moveDoneAlert_->show();
}

void LocalViewController::alertViewClickedButtonAtIndex(ui::AlertView& alert, long buttonIndex) {
    if (&alert != moveDoneAlert_.get()) return;
    // Only the alert this screen opened is handled; its state is cleared before acting.
    const std::string key = std::move(moveDoneKey_);
    moveDoneAlert_.reset();
    if (buttonIndex == alert.cancelButtonIndex()) return;
    moveRowToDone(key);
}

void LocalViewController::moveRowToDone(const std::string& m3u8Md5) {
    if (selectedList() != kUnfinishedList) return;
    auto row = rowOfKey(m3u8Md5);
    if (!row) return;
    const auto video = downloadVideos_[*row];
    const std::string site = video->site.value_or("");
    const std::string videoid = video->videoid.value_or("");
    const std::string number = video->number.value_or("");
    // mp4 episodes and segmented episodes are completed through different control calls.
    if (video->isMp4) {
        downloadCtrl_->completedMp4BySite(site, videoid, number);
    } else {
        downloadCtrl_->completedBySite(site, videoid, number);
    }
    // The expected list is taken before the re-read, from the keys the table still shows.
    auto expected = listedKeys();
    expected.erase(expected.begin() + *row);
    downloadInfo(kUnfinishedList);
    // An mp4 without a partial file cannot be completed and stays listed, paused.
    const bool moved = !rowOfKey(m3u8Md5);
    if (moved) {
        removeRow(*row, expected, ui::TableViewRowAnimation::Bottom);
    } else {
        tb_local->reloadData();
    }
    downloadNext();
    // The badge grows only when the row actually left the list.
    if (moved) addBadge();
}

void LocalViewController::deleteRow(long row) {
    if (row < 0 || row >= static_cast<long>(downloadVideos_.size())) return;
    const auto video = downloadVideos_[row];
    const std::string site = video->site.value_or("");
    const std::string videoid = video->videoid.value_or("");
    const std::string number = video->number.value_or("");
    // The stored files and record go first; the list is then re-read for whichever list is shown.
    downloadCtrl_->removeVideoBySite(site, videoid, number);

    auto expected = listedKeys();
    expected.erase(expected.begin() + row);
    downloadInfo(selectedList());
    removeRow(row, expected, ui::TableViewRowAnimation::Bottom);

    // Only the entry of the local copy goes; the online entry of the same episode stays.
    const std::string key = CommonFunction::m3u8MD5(videoid, site, number);
    PListHandle::removeValueWithBlock(kHistoryFile, [&key](const nlohmann::json& entry, size_t, bool&) {
        auto history = VideoHistory::initWithDic(entry);
        return history && history->m3u8Md5 == key && history->isLocal;
    });

    downloadNext();
}

// Table -----------------------------------------------------------------------------------------------

long LocalViewController::tableViewNumberOfRowsInSection(ui::TableView&, long) {
    return static_cast<long>(downloadVideos_.size());
}

std::shared_ptr<ui::TableViewCell> LocalViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                       const ui::IndexPath& path) {
    // The delegate is set once when a cell is created; reused cells keep it.
    auto cell = std::dynamic_pointer_cast<LocalDownloadingCell>(table.dequeueReusableCellWithIdentifier(kCellId));
    if (!cell) {
        cell = LocalDownloadingCell::initWithStyle(ui::TableViewCellStyle::Default, kCellId);
        cell->setDelegate(std::static_pointer_cast<LocalCellDelegate>(self()));
    }
    // An out-of-range row gets the cell back unfilled.
    if (path.row >= 0 && path.row < static_cast<long>(downloadVideos_.size())) {
        cell->valueForCell(downloadVideos_[path.row]);
    }
    return cell;
}

std::optional<bool> LocalViewController::tableViewCanEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    // Every row can be deleted; tableViewCommitEditingStyle handles the delete.
    return true;
}

void LocalViewController::tableViewCommitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                                      const ui::IndexPath& path) {
    if (style == ui::TableViewCellEditingStyle::Delete) deleteRow(path.row);
}

std::optional<double> LocalViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    const bool pad = ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
    // Unfinished rows are 10 points taller because they also show a progress bar: 100 or 90 on a
    // pad, 90 or 80 on a phone.
    if (selectedList() == kUnfinishedList) return pad ? 100 : 90;
    return pad ? 90 : 80;
}

void LocalViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
    table.deselectRowAtIndexPath(path, true);
    if (path.row < 0 || path.row >= static_cast<long>(downloadVideos_.size())) return;
    // An unfinished row opens the action sheet; a finished row plays directly.
    if (selectedList() == kUnfinishedList) {
        showActionSheet(path);
    } else {
        playRow(downloadVideos_[path.row]);
    }
}

// Segues ------------------------------------------------------------------------------------------------

void LocalViewController::didInfoButtonClick(const std::string& videoid) {
    // prepareForSegue expects the sender to be a std::string for this identifier.
    performSegueWithIdentifier("toDetail", videoid);
}

void LocalViewController::playRow(const std::shared_ptr<VideoCached>& row) {
    // The row itself is the sender; a null row starts no segue.
    if (row) performSegueWithIdentifier("toPlay", row);
}

LocalViewController::PlayInputs LocalViewController::playInputs(const VideoCached& row) {
    PlayInputs inputs;
    inputs.videoInfo = std::make_shared<VideoInfo>();
    inputs.videoInfo->title = row.videoTitle;
    inputs.videoInfo->vid = row.videoid;
    inputs.videoPlay = std::make_shared<VideoPlay>();
    // A number that is not a whole number reads as 0, as negative ones do.
    inputs.videoPlay->number = static_cast<uint64_t>(std::max<int64_t>(integerValue(row.number.value_or("")), 0));
    inputs.videoPlay->vodurl = row.playUrl;
    inputs.videoPlay->title = row.numberTitle;
    inputs.videoPlay->isMp4 = row.isMp4;
    inputs.siteInfo = std::make_shared<SiteInfo>();
    inputs.siteInfo->site = row.site;
    inputs.isLocal = true;
    // Tells the player whether the local copy is whole.
    inputs.localCompleted = row.completed;
    return inputs;
}

void LocalViewController::prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) {
    if (segue.identifier() == "toDetail") {
        // The pointer form of any_cast yields null instead of throwing when the sender's type
        // differs, so a mismatched sender or destination leaves the detail screen untouched.
        const auto* vid = std::any_cast<std::string>(&sender);
        auto detail = std::dynamic_pointer_cast<DeepLinkTarget>(segue.destinationTopViewController());
        if (vid && detail) detail->setVid(*vid);
        return;
    }
    if (segue.identifier() == "toPlay") {
        const auto* row = std::any_cast<std::shared_ptr<VideoCached>>(&sender);
        if (!row || !*row) return;
        auto player = std::dynamic_pointer_cast<PlayerInputs>(segue.destinationTopViewController());
        if (!player) return;
        // Inputs are built from the row at segue time, so they show its state when tapped.
        const PlayInputs inputs = playInputs(**row);
        player->setVideoInfo(inputs.videoInfo);
        player->setVideoPlay(inputs.videoPlay);
        player->setSiteInfo(inputs.siteInfo);
        player->setIsLocal(inputs.isLocal);
        player->setLocalCompleted(inputs.localCompleted);
    }
}
