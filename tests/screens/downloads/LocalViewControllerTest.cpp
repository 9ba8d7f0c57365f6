// The downloads screen over the sample backend and the real pipeline: episodes queued through the
// download manager, fetched from the backend's cache playlists into the sandbox, and steered
// through the screen's own rows, sheets and alerts by touches on its window.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/AppDelegate.h"
#include "app/MainStoryboard.h"
#include "app/PlayerInputs.h"
#include "model/VideoHistory.h"
#include "pipeline/DownloadFolder.h"
#include "platform/base/Files.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/SharedApplication.h"
#include "screens/downloads/LocalDownloadingCell.h"
#include "screens/downloads/LocalViewController.h"
#include "store/PListHandle.h"
#include "util/CommonFunction.h"
#include "support/DownloadQueue.h"
#include "net/NSString_MD5.h"
#include "support/MediaServer.h"
#include "support/ScreenFixture.h"

namespace {

using testing_support::DownloadQueue;

class LocalScreenTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        queue_ = std::make_unique<DownloadQueue>(main.loop());
        PListHandle::createPListFile("History.plist", PListHandle::kArrayType);
        PListHandle::createPListFileWithData("Wifi3GConfig.plist", PListHandle::kArrayType, false);
    }
    void TearDown() override {
        for (auto& sheet : ui::ActionSheet::visibleSheets()) sheet->dismissWithClickedButtonIndex(-1, false);
        queue_->stop();
        ScreenFixture::TearDown();
    }

    std::shared_ptr<LocalViewController> open() {
        auto screen = std::dynamic_pointer_cast<LocalViewController>(
            MainStoryboard::load()->instantiateViewControllerWithIdentifier(LocalViewController::kStoryboardId));
        EXPECT_TRUE(screen);
        show(screen);
        return screen;
    }

    std::shared_ptr<VideoCached> episode(int n) { return DownloadQueue::episode(backend().frontBase(), n); }
    DownloadQueue& queue() { return *queue_; }

    // The keys of the rows the screen lists, in order.
    static std::vector<std::string> keys(const LocalViewController& screen) {
        std::vector<std::string> out;
        for (const auto& row : screen.downloadVideos()) out.push_back(row->m3u8UrlMd5.value_or(""));
        return out;
    }
    // The state indicator the row of the episode shows, "" when the row is off the table.
    static std::string indicator(LocalViewController& screen, const std::shared_ptr<VideoCached>& v) {
        const auto ks = keys(screen);
        for (size_t i = 0; i < ks.size(); ++i) {
            if (ks[i] != DownloadQueue::key(v)) continue;
            auto cell = std::dynamic_pointer_cast<LocalDownloadingCell>(
                screen.tb_local->cellForRowAtIndexPath({0, static_cast<long>(i)}));
            return cell ? cell->btn_action->currentTitle() : "";
        }
        return "";
    }
    // The table shows exactly the rows the screen read.
    static void expectTableMatchesList(LocalViewController& screen) {
        ASSERT_EQ(screen.tb_local->numberOfRowsInSection(0), static_cast<long>(screen.downloadVideos().size()));
        for (size_t i = 0; i < screen.downloadVideos().size(); ++i) {
            auto cell = std::dynamic_pointer_cast<LocalDownloadingCell>(
                screen.tb_local->cellForRowAtIndexPath({0, static_cast<long>(i)}));
            if (cell) {
                EXPECT_EQ(cell->vCached(), screen.downloadVideos()[i]) << "row " << i;
            }
        }
    }

    void tapTab(ui::TabBarController& tabs, size_t index) {
        const auto& bar = tabs.tabBar();
        tapAt(bar->convertPoint(bar->slotRect(index).center(), nullptr));
        idle();
    }
    // Taps the segment of the list: the control draws its titles itself.
    void tapList(LocalViewController& screen, int list) {
        const auto& seg = screen.segCtl;
        const ui::Rect b = seg->bounds();
        const ui::Point inSegment{b.width() * (list + 0.5) / 2, b.height() / 2};
        tapAt(seg->convertPoint(inSegment, nullptr));
        idle();
    }
    void tapRow(const std::shared_ptr<VideoCached>& v) {
        auto* label = findText(v->numberTitle.value_or(""));
        ASSERT_NE(label, nullptr) << "no row for " << v->numberTitle.value_or("");
        tap(label);
    }
    void tapSheetButton(const std::string& title) {
        const auto sheets = ui::ActionSheet::visibleSheets();
        ASSERT_EQ(sheets.size(), 1u);
        for (long i = 0; i < sheets[0]->numberOfButtons(); ++i) {
            if (sheets[0]->buttonTitleAtIndex(i) != title) continue;
            tapAt(sheets[0]->convertPoint(sheets[0]->buttonRect(i).center(), nullptr));
            idle();
            return;
        }
        FAIL() << "no sheet button " << title;
    }
    static std::vector<std::string> sheetTitles() {
        std::vector<std::string> titles;
        const auto sheets = ui::ActionSheet::visibleSheets();
        if (sheets.empty()) return titles;
        for (long i = 0; i < sheets[0]->numberOfButtons(); ++i) titles.push_back(sheets[0]->buttonTitleAtIndex(i));
        return titles;
    }
    // Swipes the row to the left and taps the delete button it shows.
    void swipeDelete(LocalViewController& screen, const std::shared_ptr<VideoCached>& v) {
        auto* label = findText(v->numberTitle.value_or(""));
        ASSERT_NE(label, nullptr);
        const ui::Point at = label->convertPoint(label->bounds().center(), nullptr);
        swipe({at.x + 150, at.y}, {at.x - 100, at.y}, 0.2);
        std::shared_ptr<ui::Button> button;
        for (const auto& cell : screen.tb_local->visibleCells()) {
            if (cell->showingDeleteConfirmation()) button = cell->deleteConfirmationButton();
        }
        ASSERT_TRUE(button) << "no delete button after the swipe";
        tap(button.get());
        idle();
    }

    // Holds the next request of the episode's segment for `seconds` of real time.
    void holdSegment(int index, double seconds) {
        backend().fail("media/hls/seg" + std::to_string(index) + ".ts", "slow",
                       {{"seconds", std::to_string(seconds)}, {"times", "1"}});
    }
    bool waitFor(const std::function<bool()>& done) { return ScreenFixture::waitFor(done, DownloadQueue::kWait); }

    std::unique_ptr<DownloadQueue> queue_;
};

// --- the chain -------------------------------------------------------------------------------

TEST_F(LocalScreenTest, AFinishedDownloadMovesToTheFinishedListAndTheWaitingOneStarts) {
    auto ep1 = episode(1);
    auto ep2 = episode(2);
    holdSegment(2, 3);
    ASSERT_TRUE(queue().add(ep1));
    ASSERT_TRUE(queue().add(ep2));
    ASSERT_TRUE(DownloadQueue::live(ep2) && DownloadQueue::live(ep2)->isWaiting());

    auto screen = open();
    EXPECT_EQ(keys(*screen).size(), 2u);
    EXPECT_EQ(indicator(*screen, ep2), "正在等待");
    EXPECT_EQ(indicator(*screen, ep1), "缓存中");
    EXPECT_FALSE(screen->lb_speed->isHidden());
    EXPECT_TRUE(screen->btn_badge->isHidden());

    // The second, once restarted, is held on its first segment so it can be seen active.
    ASSERT_TRUE(waitFor([&] { return DownloadQueue::storedSegments(ep1) >= 1; }));
    holdSegment(0, 2);
    ASSERT_TRUE(waitFor([&] { return DownloadQueue::status(ep1) == 1; }));
    idle();
    // The first left the unfinished list; the screen restarted the second and watches it.
    EXPECT_EQ(keys(*screen), std::vector<std::string>{DownloadQueue::key(ep2)});
    EXPECT_EQ(indicator(*screen, ep2), "缓存中");
    ASSERT_TRUE(DownloadQueue::live(ep2));
    EXPECT_FALSE(DownloadQueue::live(ep2)->isWaiting());
    EXPECT_EQ(DownloadQueue::live(ep2)->delegate().lock().get(), static_cast<DownloadingDelegate*>(screen.get()));
    EXPECT_EQ(screen->btn_badge->currentTitle(), "1");
    EXPECT_FALSE(screen->btn_badge->isHidden());
    EXPECT_FALSE(savePng("downloads_badge").empty());
    ASSERT_TRUE(waitFor([&] { return DownloadQueue::status(ep2) == 1; }));
    idle();
    EXPECT_EQ(screen->btn_badge->currentTitle(), "2");
    EXPECT_TRUE(screen->downloadVideos().empty());
    expectTableMatchesList(*screen);
    EXPECT_EQ(screen->lb_mem->text(), "共0个视频，已占用0.00KB");
    EXPECT_TRUE(screen->lb_speed->isHidden());

    // The finished list shows both; opening it clears the badge.
    tapList(*screen, LocalViewController::kFinishedList);
    EXPECT_EQ(screen->selectedList(), LocalViewController::kFinishedList);
    EXPECT_TRUE(screen->btn_badge->isHidden());
    EXPECT_EQ(screen->btn_badge->currentTitle(), "0");
    // Both finished within the same second, so their order is the database's.
    auto finished = keys(*screen);
    std::sort(finished.begin(), finished.end());
    auto expected = std::vector<std::string>{DownloadQueue::key(ep1), DownloadQueue::key(ep2)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(finished, expected);
    EXPECT_TRUE(screen->view_tip2->isHidden());
    expectTableMatchesList(*screen);
}

// Every way a download ends for the screen starts the waiting one: the user pauses, deletes or
// completes the active download, or its transfer fails.
enum class End { Pause, Delete, MoveDone, Failure };

class LocalChainTest : public LocalScreenTest, public ::testing::WithParamInterface<End> {};

TEST_P(LocalChainTest, EveryEndOfTheActiveDownloadStartsTheWaitingOne) {
    const End end = GetParam();
    auto ep1 = episode(1);
    auto ep2 = episode(2);
    if (end == End::Failure) {
        // The screen must be the delegate when the transfer fails: the first segment takes a
        // moment, the second loses its connection (twice: a reused connection that drops is
        // tried once more on a new one).
        holdSegment(0, 2);
        backend().fail("media/hls/seg1.ts", "drop", {{"times", "2"}});
    } else {
        holdSegment(1, 20);
    }
    ASSERT_TRUE(queue().add(ep1));
    ASSERT_TRUE(queue().add(ep2));
    ASSERT_TRUE(DownloadQueue::live(ep2) && DownloadQueue::live(ep2)->isWaiting());
    if (end != End::Failure) {
        ASSERT_TRUE(waitFor([&] { return DownloadQueue::storedSegments(ep1) >= 1; }));
    }
    auto screen = open();

    switch (end) {
        case End::Pause:
            tapRow(ep1);
            EXPECT_EQ(sheetTitles(), (std::vector<std::string>{"播放", "暂停缓存", "移至已完成", "取消"}));
            tapSheetButton("暂停缓存");
            break;
        case End::Delete:
            swipeDelete(*screen, ep1);
            break;
        case End::MoveDone:
            tapRow(ep1);
            tapSheetButton("移至已完成");
            ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
            EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->title(), "操作确认");
            EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->message(), LocalViewController::kMoveDoneMessage);
            tapAlertButton("确定");
            break;
        case End::Failure:
            ASSERT_TRUE(waitFor([&] { return !DownloadQueue::live(ep1); }));
            // A drop left over must not reach the second episode.
            backend().fail("media/hls/seg1.ts", "ok");
            idle();
            break;
    }
    EXPECT_FALSE(DownloadQueue::live(ep1));
    ASSERT_TRUE(waitFor([&] { return DownloadQueue::status(ep2) == 1; }));
    idle();

    switch (end) {
        case End::Pause:
        case End::Failure:
            EXPECT_EQ(DownloadQueue::status(ep1), 0);
            EXPECT_EQ(keys(*screen), std::vector<std::string>{DownloadQueue::key(ep1)});
            EXPECT_EQ(indicator(*screen, ep1), "已暂停");
            EXPECT_EQ(screen->btn_badge->currentTitle(), "1");
            break;
        case End::Delete:
            EXPECT_EQ(DownloadQueue::status(ep1), -1);
            EXPECT_TRUE(keys(*screen).empty());
            EXPECT_EQ(screen->btn_badge->currentTitle(), "1");
            break;
        case End::MoveDone:
            EXPECT_EQ(DownloadQueue::status(ep1), 1);
            EXPECT_TRUE(keys(*screen).empty());
            EXPECT_EQ(screen->btn_badge->currentTitle(), "2");
            break;
    }
    expectTableMatchesList(*screen);
}

INSTANTIATE_TEST_SUITE_P(Ends, LocalChainTest, ::testing::Values(End::Pause, End::Delete, End::MoveDone, End::Failure),
                         [](const auto& info) {
                             switch (info.param) {
                                 case End::Pause: return std::string("Pause");
                                 case End::Delete: return std::string("Delete");
                                 case End::MoveDone: return std::string("MoveDone");
                                 case End::Failure: return std::string("Failure");
                             }
                             return std::string("Unknown");
                         });

TEST_F(LocalScreenTest, WhileTheFinishedListShowsAFinishIsNotCountedButTheWaitingOneStarts) {
    auto ep1 = episode(1);
    auto ep2 = episode(2);
    holdSegment(2, 2);
    ASSERT_TRUE(queue().add(ep1));
    ASSERT_TRUE(queue().add(ep2));
    auto screen = open();
    tapList(*screen, LocalViewController::kFinishedList);
    EXPECT_FALSE(DownloadQueue::live(ep1)->delegate().lock());
    // The second, once started, is held on its first segment so it can be seen active.
    ASSERT_TRUE(waitFor([&] { return DownloadQueue::storedSegments(ep1) >= 1; }));
    holdSegment(0, 20);

    ASSERT_TRUE(waitFor([&] { return DownloadQueue::status(ep1) == 1; }));
    idle();
    // Nobody was told of the finish, yet the queue went on; the finished list was read again.
    EXPECT_TRUE(screen->btn_badge->isHidden());
    ASSERT_TRUE(DownloadQueue::live(ep2));
    EXPECT_FALSE(DownloadQueue::live(ep2)->isWaiting());
    EXPECT_FALSE(DownloadQueue::live(ep2)->delegate().lock());
    EXPECT_EQ(keys(*screen), std::vector<std::string>{DownloadQueue::key(ep1)});
    expectTableMatchesList(*screen);

    // Back on the unfinished list the screen watches the running one.
    tapList(*screen, LocalViewController::kUnfinishedList);
    EXPECT_EQ(DownloadQueue::live(ep2)->delegate().lock().get(), static_cast<DownloadingDelegate*>(screen.get()));
    EXPECT_EQ(keys(*screen), std::vector<std::string>{DownloadQueue::key(ep2)});
    EXPECT_EQ(indicator(*screen, ep2), "缓存中");
}

// A network change stops every download behind the screen's back: the rows say so at once and
// each can be resumed; none restarts by itself.
TEST_F(LocalScreenTest, ANetworkChangeShowsEveryRowPausedAndResumable) {
    auto ep1 = episode(1);
    auto ep2 = episode(2);
    // Held before the network change and again once resumed, so the resumed one is seen running.
    backend().fail("media/hls/seg1.ts", "slow", {{"seconds", "20"}, {"times", "2"}});
    ASSERT_TRUE(queue().add(ep1));
    ASSERT_TRUE(queue().add(ep2));
    ASSERT_TRUE(waitFor([&] { return DownloadQueue::storedSegments(ep1) >= 1; }));
    auto screen = open();
    EXPECT_EQ(indicator(*screen, ep1), "缓存中");
    EXPECT_EQ(indicator(*screen, ep2), "正在等待");
    EXPECT_FALSE(screen->lb_speed->isHidden());

    EXPECT_EQ(DownloadControl::sharedInstance()->cancelAllDownloads(), 2u);
    idle();
    EXPECT_EQ(indicator(*screen, ep1), "已暂停");
    EXPECT_EQ(indicator(*screen, ep2), "已暂停");
    EXPECT_TRUE(screen->lb_speed->isHidden());
    expectTableMatchesList(*screen);

    tapRow(ep1);
    EXPECT_EQ(sheetTitles(), (std::vector<std::string>{"播放", "缓存", "播放并缓存", "移至已完成", "取消"}));
    tapSheetButton("缓存");
    ASSERT_TRUE(DownloadQueue::live(ep1));
    EXPECT_FALSE(DownloadQueue::live(ep1)->isWaiting());
    EXPECT_EQ(indicator(*screen, ep1), "缓存中");
    EXPECT_FALSE(DownloadQueue::live(ep2));
    EXPECT_EQ(indicator(*screen, ep2), "已暂停");
}

// The screen also starts a waiting download when it appears, should the queue have been left
// idle: the user sees it run rather than wait.
TEST_F(LocalScreenTest, AppearingStartsAWaitingDownloadWhenNoneIsActive) {
    auto ep1 = episode(1);
    // Held for the first downloader and for the one that replaces it, so the second is seen active.
    backend().fail("media/hls/seg0.ts", "slow", {{"seconds", "20"}, {"times", "2"}});
    ASSERT_TRUE(queue().add(ep1));
    // Left waiting with nothing active, the way no path of the manager leaves it.
    auto live = DownloadQueue::live(ep1);
    ASSERT_TRUE(live);
    live->setIsWaiting(true);
    auto screen = open();
    ASSERT_TRUE(DownloadQueue::live(ep1));
    EXPECT_NE(DownloadQueue::live(ep1), live);
    EXPECT_FALSE(DownloadQueue::live(ep1)->isWaiting());
    EXPECT_EQ(indicator(*screen, ep1), "缓存中");
    EXPECT_EQ(DownloadQueue::live(ep1)->delegate().lock().get(), static_cast<DownloadingDelegate*>(screen.get()));
}

// --- progress -----------------------------------------------------------------------------------

// An episode of one large file, one entry wrapping it or byte ranges of it that share one fetch,
// moves on its row as the file's bytes come, not all at once when it is whole: the size text, the
// bar and the storage line count the part on disk, against the size the answer names.
TEST_F(LocalScreenTest, TheRowOfOneLargeSegmentAdvancesWhileItIsStillComing) {
    testing_support::MediaServer media;
    const int64_t size = 3 * 1024 * 1024 + 12345;
    const int64_t holds[] = {256 * 1024, 1024 * 1024, 2 * 1024 * 1024};
    struct Case {
        const char* name;
        bool byteRanges;
    } cases[] = {{"one entry", false}, {"byte ranges of one file", true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = "/film" + std::to_string(++n);
        const std::string file = dir + "/film.ts";
        media.addFile(file, testing_support::MediaServer::patternBody(static_cast<size_t>(size), n),
                      {.stallAfterBytes = 0});
        std::string text = "#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:10\n";
        if (c.byteRanges) {
            const int64_t part = size / 4;
            for (int64_t i = 0; i < 4; ++i) {
                const int64_t length = i == 3 ? size - 3 * part : part;
                text += "#EXTINF:2.5,\n#EXT-X-BYTERANGE:" + std::to_string(length) + "@" + std::to_string(i * part) +
                        "\nfilm.ts\n";
            }
        } else {
            text += "#EXTINF:10.0,\nfilm.ts\n";
        }
        media.addFile(dir + "/index.m3u8", text + "#EXT-X-ENDLIST\n");
        auto v = episode(n);
        v->m3u8Url = media.url(dir + "/index.m3u8");
        ASSERT_TRUE(queue().add(v));
        ASSERT_FALSE(queue().adds().error.has_value());
        auto screen = open();
        const std::string partial =
            DownloadFolder::segmentDownloadFilePath(DownloadQueue::folder(v), MD5Hash(media.url(file)));

        int64_t shown = 0;
        for (const int64_t hold : holds) {
            SCOPED_TRACE(hold);
            // The client tells progress at most every quarter second of real time: that much passes
            // with the answer held, so the first bytes let on are told, and the report is due.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            advance(VideoDownloader::kProgressSpacing + 0.1);
            media.setReply(file, {.stallAfterBytes = hold});
            ASSERT_TRUE(waitFor([&] {
                return !screen->downloadVideos().empty() &&
                       screen->downloadVideos()[0]->completedsize.value_or(0) > static_cast<double>(shown);
            })) << base::Files::size(partial) << " bytes on disk, the row shows "
                << screen->downloadVideos()[0]->completedsize.value_or(0);
            ASSERT_TRUE(waitFor([&] { return base::Files::size(partial) == hold; }));
            // Still coming: nothing of it is stored yet.
            EXPECT_EQ(DownloadQueue::storedSegments(v), 0);
            ASSERT_EQ(keys(*screen), std::vector<std::string>{DownloadQueue::key(v)});
            const auto& row = screen->downloadVideos()[0];
            const auto fetched = static_cast<int64_t>(row->completedsize.value_or(0));
            EXPECT_GT(fetched, shown);
            EXPECT_LE(fetched, hold);
            EXPECT_EQ(static_cast<int64_t>(row->filesize.value_or(0)), size);
            auto cell =
                std::dynamic_pointer_cast<LocalDownloadingCell>(screen->tb_local->cellForRowAtIndexPath({0, 0}));
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->lb_progress->text(), CommonFunction::formartFileSize(fetched) + " / " +
                                                     CommonFunction::formartFileSize(size) + " ");
            EXPECT_FLOAT_EQ(cell->pro_progress->progress(), static_cast<float>(fetched) / static_cast<float>(size));
            EXPECT_EQ(screen->lb_mem->text(),
                      "共1个视频，已占用" + CommonFunction::formartFileKBSize(static_cast<int32_t>(fetched / 1024)));
            shown = fetched;
        }

        media.setReply(file, {});
        ASSERT_TRUE(waitFor([&] { return DownloadQueue::status(v) == 1; }));
        idle();
        EXPECT_TRUE(keys(*screen).empty());
        EXPECT_EQ(SqliteHandle::videoFileCompletedSize(DownloadQueue::key(v), "1"), size);
    }
}

// --- pause and resume ---------------------------------------------------------------------------

TEST_F(LocalScreenTest, PauseAndResumeThroughTheSheetWithTheNetworkGate) {
    auto ep1 = episode(1);
    holdSegment(1, 20);
    ASSERT_TRUE(queue().add(ep1));
    ASSERT_TRUE(waitFor([&] { return DownloadQueue::storedSegments(ep1) >= 1; }));
    auto screen = open();
    EXPECT_EQ(indicator(*screen, ep1), "缓存中");

    tapRow(ep1);
    tapSheetButton("暂停缓存");
    EXPECT_FALSE(DownloadQueue::live(ep1));
    EXPECT_EQ(indicator(*screen, ep1), "已暂停");

    // Off WiFi and not allowed: the resume is refused with the alert and the row stays paused.
    DownloadReachability::setCurrent(std::make_shared<DownloadReachability::Fixed>(false, true));
    tapRow(ep1);
    EXPECT_EQ(sheetTitles(), (std::vector<std::string>{"播放", "缓存", "播放并缓存", "移至已完成", "取消"}));
    tapSheetButton("缓存");
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->title(), "提示");
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->message(), LocalViewController::kNetworkRefusedMessage);
    tapAlertButton("知道了");
    EXPECT_FALSE(DownloadQueue::live(ep1));
    EXPECT_EQ(indicator(*screen, ep1), "已暂停");

    DownloadReachability::setCurrent(std::make_shared<DownloadReachability::Fixed>(true, true));
    holdSegment(1, 2);
    tapRow(ep1);
    tapSheetButton("缓存");
    ASSERT_TRUE(DownloadQueue::live(ep1));
    EXPECT_EQ(DownloadQueue::live(ep1)->delegate().lock().get(), static_cast<DownloadingDelegate*>(screen.get()));
    EXPECT_EQ(indicator(*screen, ep1), "缓存中");
    ASSERT_TRUE(waitFor([&] { return DownloadQueue::status(ep1) == 1; }));
    idle();
    EXPECT_TRUE(keys(*screen).empty());
    EXPECT_EQ(screen->btn_badge->currentTitle(), "1");
}

TEST_F(LocalScreenTest, ResumingAWaitingRowKeepsItWaiting) {
    auto ep1 = episode(1);
    auto ep2 = episode(2);
    holdSegment(0, 20);
    ASSERT_TRUE(queue().add(ep1));
    ASSERT_TRUE(queue().add(ep2));
    auto screen = open();
    tapRow(ep2);
    tapSheetButton("暂停缓存");
    EXPECT_EQ(indicator(*screen, ep2), "已暂停");
    tapRow(ep2);
    tapSheetButton("缓存");
    ASSERT_TRUE(DownloadQueue::live(ep2));
    EXPECT_TRUE(DownloadQueue::live(ep2)->isWaiting());
    EXPECT_EQ(indicator(*screen, ep2), "正在等待");
    EXPECT_EQ(indicator(*screen, ep1), "缓存中");
}

// --- force completion ---------------------------------------------------------------------------

TEST_F(LocalScreenTest, MoveToFinishedCompletesWhatIsThereAfterConfirmation) {
    auto ep1 = episode(1);
    // The last segment is answered 404: two of three are stored and the download ends paused.
    backend().fail("media/hls/seg2.ts", "http", {{"code", "404"}});
    ASSERT_TRUE(queue().add(ep1));
    ASSERT_TRUE(waitFor([&] { return !DownloadQueue::live(ep1) && DownloadQueue::storedSegments(ep1) == 2; }));
    auto screen = open();
    EXPECT_EQ(indicator(*screen, ep1), "已暂停");

    // "取消" in the confirmation changes nothing.
    tapRow(ep1);
    tapSheetButton("移至已完成");
    tapAlertButton("取消");
    EXPECT_EQ(DownloadQueue::status(ep1), 0);
    EXPECT_EQ(keys(*screen).size(), 1u);

    tapRow(ep1);
    tapSheetButton("移至已完成");
    tapAlertButton("确定");
    EXPECT_EQ(DownloadQueue::status(ep1), 1);
    EXPECT_TRUE(keys(*screen).empty());
    expectTableMatchesList(*screen);
    EXPECT_EQ(screen->btn_badge->currentTitle(), "1");
    const auto playlist = base::Files::readText(DownloadQueue::folder(ep1) + "/playlist.m3u8").value_or("");
    EXPECT_NE(playlist.find("#EXT-X-ENDLIST"), std::string::npos);
}

// An mp4 is completed by taking its partial file as the whole; when that cannot be done (a file of
// the final name is already there) the row stays paused and the badge does not count it.
TEST_F(LocalScreenTest, MoveToFinishedOfAnMp4CountsOnlyWhenTheFileWasCompleted) {
    for (const bool finalFileInTheWay : {false, true}) {
        SCOPED_TRACE(finalFileInTheWay ? "final file in the way" : "partial file only");
        auto mp4 = std::make_shared<VideoCached>();
        mp4->videoid = finalFileInTheWay ? "3002" : "3001";
        mp4->videoTitle = "短片";
        mp4->number = "1";
        mp4->numberTitle = finalFileInTheWay ? "片段B" : "片段A";
        mp4->site = "xingguang.example";
        mp4->m3u8Url = backend().frontBase() + "media/clip.mp4";
        mp4->isMp4 = true;
        mp4->filesize = 27000;
        const std::string key = DownloadQueue::key(mp4);
        SqliteHandle::cachedVideo(*mp4);
        SqliteHandle::cachedTs({*mp4->m3u8Url}, key);
        const std::string folder = DownloadFolder::createEpisodePath("xingguang.example", *mp4->videoid, "1");
        ASSERT_TRUE(base::Files::writeAtomically(DownloadFolder::mp4DownloadFilePath(folder, key), std::string(5000, 'x')));
        if (finalFileInTheWay) {
            ASSERT_TRUE(base::Files::writeAtomically(DownloadFolder::mp4FilePath(folder, key), "other"));
        }

        auto screen = open();
        tapRow(mp4);
        tapSheetButton("移至已完成");
        tapAlertButton("确定");
        if (finalFileInTheWay) {
            EXPECT_EQ(DownloadQueue::status(mp4), 0);
            EXPECT_EQ(keys(*screen), std::vector<std::string>{key});
            EXPECT_TRUE(screen->btn_badge->isHidden());
        } else {
            EXPECT_EQ(DownloadQueue::status(mp4), 1);
            EXPECT_TRUE(keys(*screen).empty());
            EXPECT_EQ(screen->btn_badge->currentTitle(), "1");
        }
        expectTableMatchesList(*screen);
    }
}

// --- delete ----------------------------------------------------------------------------------------

TEST_F(LocalScreenTest, DeleteRemovesFilesRowsAndOnlyTheLocalHistoryEntry) {
    auto ep1 = episode(1);
    auto ep2 = episode(2);
    ASSERT_TRUE(queue().add(ep1));
    ASSERT_TRUE(waitFor([&] { return DownloadQueue::status(ep1) == 1; }));
    backend().fail("media/hls/seg2.ts", "http", {{"code", "404"}});
    ASSERT_TRUE(queue().add(ep2));
    ASSERT_TRUE(waitFor([&] { return !DownloadQueue::live(ep2) && DownloadQueue::storedSegments(ep2) == 2; }));

    auto entry = [](const std::shared_ptr<VideoCached>& v, bool isLocal) {
        return nlohmann::json{{"m3u8Md5", DownloadQueue::key(v)}, {"movieid", "2001"}, {"movieTitle", "江湖小馆"},
                              {"site", "xingguang.example"}, {"number", std::stoi(*v->number)},
                              {"isLocal", isLocal}, {"isMp4", false}, {"playtime", 12.5}};
    };
    PListHandle::addObjectToArray("History.plist", entry(ep1, false), [](auto&&...) { return false; });
    PListHandle::addObjectToArray("History.plist", entry(ep1, true), [](auto&&...) { return false; });
    PListHandle::addObjectToArray("History.plist", entry(ep2, true), [](auto&&...) { return false; });

    auto screen = open();
    ASSERT_TRUE(base::Files::isDirectory(DownloadQueue::folder(ep2)));
    swipeDelete(*screen, ep2);
    EXPECT_TRUE(keys(*screen).empty());
    expectTableMatchesList(*screen);
    EXPECT_FALSE(base::Files::exists(DownloadQueue::folder(ep2)));
    EXPECT_EQ(DownloadQueue::status(ep2), -1);
    EXPECT_EQ(SqliteHandle::tsByM3u8Md5(DownloadQueue::key(ep2)).size(), 0u);

    // The finished one, in edit mode.
    tapList(*screen, LocalViewController::kFinishedList);
    ASSERT_EQ(keys(*screen), std::vector<std::string>{DownloadQueue::key(ep1)});
    tap(screen->btn_edit.get());
    idle();
    EXPECT_TRUE(screen->inEdit());
    EXPECT_EQ(screen->btn_edit->currentTitle(), "完成");
    auto cell = screen->tb_local->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(cell && cell->editingControl());
    tap(cell->editingControl().get());
    idle();
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    tap(cell->deleteConfirmationButton().get());
    idle();
    EXPECT_TRUE(keys(*screen).empty());
    EXPECT_FALSE(base::Files::exists(DownloadQueue::folder(ep1)));
    EXPECT_EQ(DownloadQueue::status(ep1), -1);
    tap(screen->btn_edit.get());
    idle();
    EXPECT_FALSE(screen->inEdit());
    EXPECT_EQ(screen->btn_edit->currentTitle(), "删除");

    const auto history = PListHandle::getAllValues("History.plist", -1);
    ASSERT_EQ(history.size(), 1u);
    auto left = VideoHistory::initWithDic(history[0]);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->m3u8Md5, DownloadQueue::key(ep1));
    EXPECT_FALSE(left->isLocal);
}

TEST_F(LocalScreenTest, ARowWhoseFolderWasRemovedStillListsAndDeletesCleanly) {
    auto ep1 = episode(1);
    ASSERT_TRUE(queue().add(ep1));
    ASSERT_TRUE(waitFor([&] { return DownloadQueue::status(ep1) == 1; }));
    ASSERT_TRUE(base::Files::removeAll(DownloadQueue::folder(ep1)));

    auto screen = open();
    tapList(*screen, LocalViewController::kFinishedList);
    ASSERT_EQ(keys(*screen), std::vector<std::string>{DownloadQueue::key(ep1)});
    EXPECT_NE(findText("第1集"), nullptr);
    swipeDelete(*screen, ep1);
    EXPECT_TRUE(keys(*screen).empty());
    EXPECT_EQ(DownloadQueue::status(ep1), -1);
    EXPECT_EQ(SqliteHandle::tsByM3u8Md5(DownloadQueue::key(ep1)).size(), 0u);
}

// --- play and detail -------------------------------------------------------------------------------

// Stands in for the player screen where it is not registered: keeps the inputs it was given.
class RecordingPlayer : public BaseViewController, public PlayerInputs {
public:
    void setVideoInfo(std::shared_ptr<VideoInfo> v) override { videoInfo = std::move(v); }
    void setSiteInfo(std::shared_ptr<SiteInfo> s) override { siteInfo = std::move(s); }
    void setVideoPlay(std::shared_ptr<VideoPlay> p) override { videoPlay = std::move(p); }
    void setIsLocal(bool local) override { isLocal = local; }
    void setLocalCompleted(bool completed) override { localCompleted = completed; }

    std::shared_ptr<VideoInfo> videoInfo;
    std::shared_ptr<SiteInfo> siteInfo;
    std::shared_ptr<VideoPlay> videoPlay;
    bool isLocal = false;
    bool localCompleted = true;
};

// Puts the recording player in place of "PlayerViewController" for one test, and the storyboard's
// own entry (or none) back afterwards.
class StandInPlayer {
public:
    StandInPlayer() {
        MainStoryboard::load()->registerScreen("PlayerViewController",
                                               [] { return std::make_shared<RecordingPlayer>(); });
    }
    ~StandInPlayer() {
        auto registry = MainStoryboard::load();
        if (std::dynamic_pointer_cast<RecordingPlayer>(
                registry->instantiateViewControllerWithIdentifier("PlayerViewController"))) {
            registry->registerScreen("PlayerViewController", [] { return nullptr; });
        }
    }
};

TEST_F(LocalScreenTest, PlayOnAnUnfinishedRowOpensThePlayerOnTheLocalCopyWhileItDownloads) {
    auto ep1 = episode(2);
    holdSegment(2, 20);
    ASSERT_TRUE(queue().add(ep1));
    ASSERT_TRUE(waitFor([&] { return DownloadQueue::storedSegments(ep1) >= 1; }));

    // After open(): loading the storyboard registers the real player again.
    auto screen = open();
    StandInPlayer standIn;
    tapRow(ep1);
    tapSheetButton("播放");
    idle();
    // A screen inside a navigation stack presents from the stack.
    auto presented = screen->presentedViewController();
    if (!presented && screen->navigationController()) presented = screen->navigationController()->presentedViewController();
    auto player = std::dynamic_pointer_cast<RecordingPlayer>(presented);
    ASSERT_TRUE(player) << "the segue \"toPlay\" did not run";

    ASSERT_TRUE(player->videoInfo && player->videoPlay && player->siteInfo);
    EXPECT_EQ(player->videoInfo->vid, "2001");
    EXPECT_EQ(player->videoInfo->title, "江湖小馆");
    EXPECT_EQ(player->videoPlay->number, 2u);
    EXPECT_EQ(player->videoPlay->title, "第2集");
    EXPECT_EQ(player->videoPlay->vodurl, ep1->playUrl);
    EXPECT_FALSE(player->videoPlay->isMp4);
    EXPECT_EQ(player->siteInfo->site, "xingguang.example");
    EXPECT_TRUE(player->isLocal);
    EXPECT_FALSE(player->localCompleted);
    // The download goes on untouched.
    ASSERT_TRUE(DownloadQueue::live(ep1));
    EXPECT_FALSE(DownloadQueue::live(ep1)->isWaiting());
}

TEST_F(LocalScreenTest, PlayAndCacheStillPlaysWhenTheGateRefusesTheResume) {
    auto ep1 = episode(1);
    backend().fail("media/hls/seg2.ts", "http", {{"code", "404"}});
    ASSERT_TRUE(queue().add(ep1));
    ASSERT_TRUE(waitFor([&] { return !DownloadQueue::live(ep1) && DownloadQueue::storedSegments(ep1) == 2; }));

    DownloadReachability::setCurrent(std::make_shared<DownloadReachability::Fixed>(false, false));
    auto screen = open();
    StandInPlayer standIn;
    tapRow(ep1);
    tapSheetButton("播放并缓存");
    auto presented = screen->navigationController()->presentedViewController();
    EXPECT_TRUE(std::dynamic_pointer_cast<RecordingPlayer>(presented));
    EXPECT_FALSE(DownloadQueue::live(ep1));
    ASSERT_FALSE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->title(), "提示");
}

TEST_F(LocalScreenTest, TheInfoButtonOpensTheVideosDetail) {
    auto ep1 = episode(1);
    backend().fail("media/hls/seg2.ts", "http", {{"code", "404"}});
    ASSERT_TRUE(queue().add(ep1));
    ASSERT_TRUE(waitFor([&] { return !DownloadQueue::live(ep1); }));
    auto screen = open();
    auto cell = std::dynamic_pointer_cast<LocalDownloadingCell>(screen->tb_local->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    tap(cell->btn_info.get());
    idle();
    auto nav = screen->navigationController();
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->topViewController()->storyboardIdentifier(), "DetailView");
}

// --- pictures ----------------------------------------------------------------------------------------

TEST_F(LocalScreenTest, PicturesOfBothListsWithRowsInSeveralStates) {
    // Finished: one complete episode.
    auto ep3 = episode(3);
    ASSERT_TRUE(queue().add(ep3));
    ASSERT_TRUE(waitFor([&] { return DownloadQueue::status(ep3) == 1; }));
    // Paused with two of three stored.
    auto ep2 = episode(2);
    backend().fail("media/hls/seg2.ts", "http", {{"code", "404"}, {"times", "1"}});
    ASSERT_TRUE(queue().add(ep2));
    ASSERT_TRUE(waitFor([&] { return !DownloadQueue::live(ep2) && DownloadQueue::storedSegments(ep2) == 2; }));
    // Active, held on its second segment, with one waiting behind it.
    auto ep1 = episode(1);
    holdSegment(1, 20);
    ASSERT_TRUE(queue().add(ep1));
    ASSERT_TRUE(waitFor([&] { return DownloadQueue::storedSegments(ep1) >= 1; }));
    auto ep4 = episode(4);
    ASSERT_TRUE(queue().add(ep4));

    auto screen = open();
    EXPECT_EQ(indicator(*screen, ep1), "缓存中");
    EXPECT_EQ(indicator(*screen, ep2), "已暂停");
    EXPECT_EQ(indicator(*screen, ep4), "正在等待");
    EXPECT_FALSE(savePng("downloads_unfinished").empty());

    tapList(*screen, LocalViewController::kFinishedList);
    EXPECT_EQ(keys(*screen), std::vector<std::string>{DownloadQueue::key(ep3)});
    auto cell = std::dynamic_pointer_cast<LocalDownloadingCell>(screen->tb_local->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->btn_action->isHidden());
    EXPECT_TRUE(cell->pro_progress->isHidden());
    EXPECT_FALSE(savePng("downloads_finished").empty());
}

// --- malformed input and a close while work is pending -----------------------------------------------

TEST_F(LocalScreenTest, ARowWithMissingAndMalformedFieldsListsAndDeletesWithoutTouchingOtherFiles) {
    // A row as an older or damaged database may hold it: no titles, a number that is not one, and
    // a site key that would climb out of the download folder.
    auto odd = std::make_shared<VideoCached>();
    odd->videoid = "2001";
    odd->number = "x1";
    odd->site = "../..";
    odd->m3u8Url = backend().frontBase() + "media/cache/ep1.m3u8";
    SqliteHandle::cachedVideo(*odd);
    const std::string outside = sandbox.documents() + "/keep.txt";
    ASSERT_TRUE(base::Files::writeAtomically(outside, "keep"));

    auto screen = open();
    ASSERT_EQ(screen->downloadVideos().size(), 1u);
    EXPECT_EQ(screen->lb_mem->text(), "共1个视频，已占用0.00KB");
    auto cell = std::dynamic_pointer_cast<LocalDownloadingCell>(screen->tb_local->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->lb_progress->text(), "0.00B / 0.00B ");
    EXPECT_EQ(cell->pro_progress->progress(), 0.0f);

    auto inputs = LocalViewController::playInputs(*screen->downloadVideos()[0]);
    EXPECT_EQ(inputs.videoPlay->number, 0u);

    const ui::Point at = cell->convertPoint(cell->bounds().center(), nullptr);
    swipe({at.x + 150, at.y}, {at.x - 100, at.y}, 0.2);
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    tap(cell->deleteConfirmationButton().get());
    idle();
    EXPECT_TRUE(screen->downloadVideos().empty());
    EXPECT_TRUE(base::Files::exists(outside));
}

TEST_F(LocalScreenTest, AnswersAndReportsAfterTheScreenClosedDoNothing) {
    auto ep1 = episode(1);
    holdSegment(2, 3);
    ASSERT_TRUE(queue().add(ep1));
    ASSERT_TRUE(waitFor([&] { return DownloadQueue::storedSegments(ep1) >= 1; }));
    auto screen = open();
    tapRow(ep1);
    ASSERT_EQ(ui::ActionSheet::visibleSheets().size(), 1u);
    auto sheet = ui::ActionSheet::visibleSheets()[0];
    screen->showMoveDoneAlert(0);
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    auto alert = ui::AlertView::visibleAlerts()[0];

    // The tab shell goes, and the screen with it, while the download runs.
    std::weak_ptr<LocalViewController> weak = screen;
    show(std::make_shared<BaseViewController>());
    screen.reset();
    idle();
    ASSERT_TRUE(weak.expired());

    sheet->clickButtonAtIndex(1);  // "暂停缓存"
    alert->clickButtonAtIndex(1);  // "确定"
    idle();
    ASSERT_TRUE(waitFor([&] { return DownloadQueue::status(ep1) == 1; }));
    idle();
    EXPECT_FALSE(DownloadQueue::live(ep1));
}

// --- appearing ------------------------------------------------------------------------------------

TEST_F(LocalScreenTest, AppearingClearsTheTabBadgeAndKeepsTheDeviceAwake) {
    showApp();
    auto app = AppDelegate::shared();
    ASSERT_TRUE(app);
    app->addBadgeInTabbar(LocalViewController::kLocalTabIndex, 2, false);
    auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(app->rootViewController());
    ASSERT_TRUE(tabs);
    auto local = tabs->viewControllers()[LocalViewController::kLocalTabIndex];
    EXPECT_EQ(local->tabBarItem()->badgeValue(), "2");

    tapTab(*tabs, LocalViewController::kLocalTabIndex);
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(local);
    ASSERT_TRUE(nav);
    EXPECT_TRUE(std::dynamic_pointer_cast<LocalViewController>(nav->topViewController()));
    EXPECT_FALSE(local->tabBarItem()->badgeValue().has_value());
    EXPECT_TRUE(ui::SharedApplication::shared().isIdleTimerDisabled());

    tapTab(*tabs, 0);
    EXPECT_FALSE(ui::SharedApplication::shared().isIdleTimerDisabled());
}

}  // namespace
