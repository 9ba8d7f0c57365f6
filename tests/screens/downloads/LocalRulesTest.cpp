// The downloads screen's rules that need no window: the speed line's bands, the entries of a
// row's sheet, what the player gets for a row, and how a row reads its record.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/VideoCached.h"
#include "platform/ui/Application.h"
#include "platform/ui/ProgressView.h"
#include "screens/downloads/LocalDownloadingCell.h"
#include "screens/downloads/LocalViewController.h"
#include "util/CommonFunction.h"

namespace {

using Action = LocalViewController::SheetAction;

TEST(LocalSpeedLine, ScalesEachBandOfTheAverage) {
    struct Case {
        uint64_t bytesPerSecond;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {0, std::nullopt},
        {1023, std::nullopt},          // below 1 KB the line keeps its previous text
        {1024, "1.7KB/s"},             // 1 × 1.67
        {10239, "15.0KB/s"},           // 9 × 1.67, last of the band
        {10240, "13.3KB/s"},           // 10 × 1.33
        {51199, "65.2KB/s"},           // 49 × 1.33
        {51200, "62.5KB/s"},           // 50 × 1.25
        {102399, "123.8KB/s"},         // 99 × 1.25
        {102400, "111.0KB/s"},         // 100 × 1.11
        {10485760, "11366.4KB/s"},     // 10240 × 1.11
    };
    // Each band multiplies the whole kilobytes (bytes / 1024, rounded down) by its factor. For
    // example, 10239 B/s is 9 KB in the first band, and 9 × 1.67 gives 15.0KB/s.
    for (const auto& c : cases) {
        EXPECT_EQ(LocalViewController::speedText(c.bytesPerSecond), c.text) << c.bytesPerSecond << " B/s";
    }
}

// Sets only the three fields that the sheet's entries depend on.
VideoCached row(bool isDownloading, bool isWaiting, std::optional<double> completedsize) {
    VideoCached video;
    video.isDownloading = isDownloading;
    video.isWaiting = isWaiting;
    video.completedsize = completedsize;
    return video;
}

std::vector<std::string> titles(const std::vector<LocalViewController::SheetEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.title);
    return out;
}

// Downloading rows offer pause, and paused rows offer resume and play-and-resume. Move-to-done
// appears only once at least one byte has been fetched, so 0.5 and an absent size leave it out.
TEST(LocalSheet, EntriesFollowTheRowsStateAndWhatItHasFetched) {
    struct Case {
        const char* name;
        VideoCached video;
        std::vector<std::string> titles;
    };
    const std::vector<Case> cases = {
        {"active, nothing fetched", row(true, false, 0), {"播放", "暂停缓存", "取消"}},
        {"waiting, some fetched", row(true, true, 6016), {"播放", "暂停缓存", "移至已完成", "取消"}},
        {"paused, nothing fetched", row(false, false, std::nullopt), {"播放", "缓存", "播放并缓存", "取消"}},
        {"paused, under a byte", row(false, false, 0.5), {"播放", "缓存", "播放并缓存", "取消"}},
        {"paused, one byte", row(false, false, 1), {"播放", "缓存", "播放并缓存", "移至已完成", "取消"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(titles(LocalViewController::sheetEntries(c.video)), c.titles) << c.name;
    }
    // Each action sits at the same index as its title, so a handler can switch on the action
    // instead of the text.
    const auto entries = LocalViewController::sheetEntries(row(false, false, 10));
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].action, Action::Play);
    EXPECT_EQ(entries[1].action, Action::Resume);
    EXPECT_EQ(entries[2].action, Action::PlayAndResume);
    EXPECT_EQ(entries[3].action, Action::MoveDone);
    EXPECT_EQ(entries[4].action, Action::Cancel);
}

TEST(LocalPlayInputs, TheLocalCopyOfTheRow) {
    VideoCached video;
    video.videoid = "2001";
    video.videoTitle = "江湖小馆";
    video.number = "2";
    video.numberTitle = "第2集";
    video.site = "xingguang.example";
    video.playUrl = "http://127.0.0.1:1/media/web/play.html?ep=20011002";
    video.m3u8Url = "http://127.0.0.1:1/media/cache/ep2.m3u8";
    video.isMp4 = true;
    video.completed = false;

    const auto inputs = LocalViewController::playInputs(video);
    // The row's id, title, episode and site are copied into the three inputs; the episode number
    // is read from the text "2".
    EXPECT_EQ(inputs.videoInfo->vid, "2001");
    EXPECT_EQ(inputs.videoInfo->title, "江湖小馆");
    EXPECT_EQ(inputs.videoPlay->number, 2u);
    EXPECT_EQ(inputs.videoPlay->vodurl, video.playUrl);
    EXPECT_EQ(inputs.videoPlay->title, "第2集");
    EXPECT_TRUE(inputs.videoPlay->isMp4);
    // The player finds the local playlist itself; it gets no online address.
    EXPECT_FALSE(inputs.videoPlay->m3u8.has_value());
    EXPECT_FALSE(inputs.videoPlay->vid.has_value());
    EXPECT_EQ(inputs.siteInfo->site, "xingguang.example");
    EXPECT_TRUE(inputs.isLocal);
    EXPECT_FALSE(inputs.localCompleted);

    // localCompleted follows the record's completed flag.
    video.completed = true;
    EXPECT_TRUE(LocalViewController::playInputs(video).localCompleted);
}

TEST(LocalPlayInputs, ANumberThatIsNotOneReadsAsItsLeadingDigitsOrZero) {
    for (const auto& [text, number] : std::vector<std::pair<std::string, uint64_t>>{
             {"12", 12}, {" 7abc", 7}, {"abc", 0}, {"", 0}, {"-3", 0}}) {
        VideoCached video;
        video.number = text;
        // A leading space is skipped, and a sign is not a digit, so "-3" gives 0 like text with no
        // digits.
        EXPECT_EQ(LocalViewController::playInputs(video).videoPlay->number, number) << "\"" << text << "\"";
    }
}

TEST(LocalRow, StateIndicatorByFlags) {
    struct Case {
        bool isDownloading, isWaiting;
        std::string title, image;
    };
    for (const auto& c : std::vector<Case>{{true, true, "正在等待", "download_downbutton"},
                                           {true, false, "缓存中", "download_downbutton_cur"},
                                           {false, false, "已暂停", "download_pausebutton"},
                                           {false, true, "已暂停", "download_pausebutton"}}) {
        // While downloading, isWaiting picks between waiting and caching; once paused, isWaiting
        // no longer matters.
        const auto state = LocalDownloadingCell::stateFor(c.isDownloading, c.isWaiting);
        EXPECT_EQ(state.title, c.title);
        EXPECT_EQ(state.image, c.image);
    }
}

TEST(LocalRow, EpisodeAndSizeTexts) {
    // Only text made wholly of digits is wrapped in the episode label. Anything else, including
    // empty text, is shown as it is.
    EXPECT_EQ(LocalDownloadingCell::episodeText("12"), "第12集");
    EXPECT_EQ(LocalDownloadingCell::episodeText("12a"), "12a");
    EXPECT_EQ(LocalDownloadingCell::episodeText("第1集"), "第1集");
    EXPECT_EQ(LocalDownloadingCell::episodeText(""), "");
    // Both sizes go through formartFileSize, joined by " / ", with a trailing space.
    EXPECT_EQ(LocalDownloadingCell::progressText(0, 0), "0.00B / 0.00B ");
    EXPECT_EQ(LocalDownloadingCell::progressText(1536, 3LL * 1024 * 1024 * 1024),
              CommonFunction::formartFileSize(1536) + " / " + CommonFunction::formartFileSize(3LL << 30) + " ");
}

TEST(LocalRow, ProgressIsGuardedForEmptySizes) {
    ui::Application::ensure();
    // 0 of 0 gives 0 instead of dividing by zero.
    EXPECT_EQ(LocalDownloadingCell::progressValue(0, 0), 0.0f);
    // 50 of 200 gives 0.25.
    EXPECT_FLOAT_EQ(LocalDownloadingCell::progressValue(50, 200), 0.25f);
    // Bytes fetched of an unknown total: a full bar, never a value outside the bar.
    ui::ProgressView bar;
    bar.setProgress(LocalDownloadingCell::progressValue(10, 0));
    EXPECT_EQ(bar.progress(), 1.0f);
}

}  // namespace
