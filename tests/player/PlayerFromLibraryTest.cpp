// The player opened from the library screens on real cached copies: "播放" on an unfinished row of
// the downloads screen, and a local entry of the watch history, both played by libmpv through the
// local server while the backend hears nothing but the play report; an online history entry opens its detail.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "pipeline/DownloadFolder.h"
#include "platform/base/Files.h"
#include "platform/http/HttpFileServer.h"
#include "platform/media/QueuePlayer.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "player/PlayerFixture.h"
#include "player/PlayerHistory.h"
#include "screens/detail/DetailViewController.h"
#include "screens/downloads/LocalViewController.h"
#include "screens/library/ViewHistoryViewController.h"
#include "store/PListHandle.h"
#include "support/DownloadQueue.h"
#include "support/MediaServer.h"

using namespace player_test;
using testing_support::DownloadQueue;

namespace {

class PlayerFromLibraryTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        skipGestureTip();
        queue_ = std::make_unique<DownloadQueue>(main.loop());
        PListHandle::createPListFile(PlayerHistory::kFile, PListHandle::kArrayType);
        PListHandle::createPListFileWithData("Wifi3GConfig.plist", PListHandle::kArrayType, false);
    }
    void TearDown() override {
        for (auto& sheet : ui::ActionSheet::visibleSheets()) sheet->dismissWithClickedButtonIndex(-1, false);
        if (opened_ && !opened_->isClosed()) opened_->event_touch_close();
        opened_.reset();
        queue_->stop();
        PlayerFixture::TearDown();
    }

    template <class Screen>
    std::shared_ptr<Screen> open(const std::string& identifier) {
        auto screen = std::dynamic_pointer_cast<Screen>(MainStoryboard::load()->instantiateViewControllerWithIdentifier(identifier));
        EXPECT_TRUE(screen);
        if (screen) show(screen);
        return screen;
    }
    // The player the screen presented (from its navigation stack), once it has started.
    std::shared_ptr<PlayerViewController> presentedPlayer(ui::ViewController& from) {
        auto presented = from.presentedViewController();
        if (!presented && from.navigationController()) presented = from.navigationController()->presentedViewController();
        opened_ = std::dynamic_pointer_cast<PlayerViewController>(presented);
        return opened_;
    }
    // Runs the player to its first picture and well past it; the backend must hear nothing meanwhile.
    void expectPlaysFromTheLocalServer(const std::shared_ptr<PlayerViewController>& screen) {
        const size_t requests = backend().requests().size();
        advance(0.6);
        advance(0.2);
        ASSERT_TRUE(waitFor([&] { return !screen->firstLoading() || screen->isError(); }, 10));
        ASSERT_FALSE(screen->isError());
        EXPECT_EQ(screen->currentPlayUrl().rfind("http://127.0.0.1:12345/", 0), 0u) << screen->currentPlayUrl();
        ASSERT_TRUE(screen->httpServer() && screen->httpServer()->isRunning());
        ASSERT_TRUE(waitFor([&] { return screen->player()->currentVideoFrame() != nullptr; }, 10));
        const double first = screen->player()->currentTime();
        ASSERT_TRUE(waitFor([&] { return screen->player()->currentTime() > first + 1.0; }, 10)) << "frames stand still";
        // Only the "start" report of a copy goes out: no media, no playlist, no notice request.
        const auto after = backend().requests();
        for (size_t i = requests; i < after.size(); ++i) {
            const auto& r = after[i];
            const bool startReport = r["path"] == "/movieview.php" && r["query"]["action"] == "start" && r["query"]["id"] == "local";
            EXPECT_TRUE(startReport) << "the backend heard " << r.dump();
        }
    }

    // The watch-history entry of a cached episode, as the player writes it.
    static PlayerHistory::Entry localEntry(const std::shared_ptr<VideoCached>& ep) {
        PlayerHistory::Entry entry;
        entry.m3u8Md5 = DownloadQueue::key(ep);
        entry.movieid = ep->videoid.value_or("");
        entry.movieTitle = ep->videoTitle.value_or("");
        entry.site = ep->site.value_or("");
        entry.numberTitle = ep->numberTitle.value_or("");
        entry.number = std::stoull(ep->number.value_or("0"));
        entry.m3u8Url = ep->m3u8Url.value_or("");
        entry.playUrl = ep->playUrl;
        entry.isLocal = true;
        return entry;
    }
    void tapRow(ViewHistoryViewController& history, long index) {
        const ui::Rect rect = history.dataTable->rectForRowAtIndexPath(ui::IndexPath::forRow(index, 0));
        tapAt(history.dataTable->convertPoint({40, rect.y() + rect.height() / 2}, nullptr));
        idle();
    }

    // The HLS fixture written again by ffmpeg's HLS writer without coding it again (made once into
    // the tests' output folder), each file served under /<name>/; the playlist's text.
    std::string remuxedEpisode(testing_support::MediaServer& media, const std::string& name, const std::string& options) {
        namespace fs = std::filesystem;
        const std::string dir = testing_support::outputPath("remuxed-" + name);
        if (!fs::exists(dir + "/index.m3u8")) {
            const std::string work = dir + ".tmp-" + std::to_string(::getpid());
            fs::remove_all(work);
            fs::create_directories(work);
            // An AES-128 key file is 16 bytes; the IV is given, as sites give it.
            base::Files::writeAtomically(work + "/k.key", "0123456789abcdef");
            base::Files::writeAtomically(work + "/keyinfo", "k.key\n" + work + "/k.key\n000102030405060708090a0b0c0d0e0f\n");
            const std::string command = "cd '" + work + "' && ffmpeg -y -hide_banner -loglevel error -i '" +
                                        std::string(APP_TEST_FIXTURES_DIR) + "/media/hls/playlist.m3u8' -c copy " + options +
                                        " -f hls -hls_time 2 -hls_list_size 0 -hls_playlist_type vod index.m3u8";
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
            fs::remove(work + "/keyinfo");
            std::error_code ec;
            fs::rename(work, dir, ec);
            fs::remove_all(work, ec);
        }
        for (const auto& file : fs::directory_iterator(dir)) {
            media.addFile("/" + name + "/" + file.path().filename().string(), base::Files::readText(file.path().string()).value_or(""));
        }
        return base::Files::readText(dir + "/index.m3u8").value_or("");
    }
    // What ffprobe decodes of every stream of a playlist ("video,150" and the like), its errors
    // included: the copy played from the local server must give the fixture's every frame.
    static std::string decodedFrames(const std::string& address) {
        const std::string command = "ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames "
                                    "-of csv=p=0 '" + address + "' 2>&1";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
            ::pclose(pipe);
        }
        return out;
    }
    // Caches the playlist through the download manager, then plays the copy from the watch history
    // through the local server into its last segment; ffprobe reads the same copy there frame by
    // frame. Each of `once` was fetched once.
    void cacheAndPlayEveryFrame(testing_support::MediaServer& media, const std::string& playlist, int number,
                                const std::vector<std::string>& once) {
        auto ep = DownloadQueue::episode(backend().frontBase(), number);
        ep->m3u8Url = media.url(playlist);
        ASSERT_TRUE(queue_->add(ep));
        ASSERT_FALSE(queue_->adds().error.has_value()) << queue_->adds().error->description;
        ASSERT_TRUE(waitFor([&] { return !DownloadQueue::live(ep) && DownloadQueue::status(ep) == 1; }, DownloadQueue::kWait / 6));
        for (const auto& path : once) EXPECT_EQ(media.hits(path), 1) << path;

        PlayerHistory::add(localEntry(ep));
        auto history = open<ViewHistoryViewController>(ViewHistoryViewController::kStoryboardId);
        ASSERT_TRUE(history);
        tapRow(*history, 0);
        auto screen = presentedPlayer(*history);
        ASSERT_TRUE(screen) << "the real player was not presented";
        EXPECT_TRUE(screen->localCompleted());
        expectPlaysFromTheLocalServer(screen);
        const std::string whole = decodedFrames(std::string(APP_TEST_FIXTURES_DIR) + "/media/hls/playlist.m3u8");
        ASSERT_NE(whole.find("video,"), std::string::npos) << whole;
        EXPECT_EQ(decodedFrames(screen->currentPlayUrl()), whole);
        ASSERT_TRUE(waitFor([&] { return screen->player()->currentTime() > 4.5 || screen->isError(); }, 15))
            << "stopped at " << screen->player()->currentTime();
        EXPECT_FALSE(screen->isError());
        screen->event_touch_close();
        advance(1);
    }

    std::unique_ptr<DownloadQueue> queue_;
    std::shared_ptr<PlayerViewController> opened_;
};

TEST_F(PlayerFromLibraryTest, PlayOnAnUnfinishedDownloadRowPlaysItThroughTheLocalServerWhileItDownloads) {
    auto ep = DownloadQueue::episode(backend().frontBase(), 2);
    // The last segment is held, so the copy stays unfinished with two segments stored.
    backend().fail("media/hls/seg2.ts", "slow", {{"seconds", "30"}, {"times", "1"}});
    ASSERT_TRUE(queue_->add(ep));
    ASSERT_TRUE(waitFor([&] { return DownloadQueue::storedSegments(ep) >= 2; }, DownloadQueue::kWait / 6));

    auto local = open<LocalViewController>(LocalViewController::kStoryboardId);
    ASSERT_TRUE(local);
    auto* row = findText("第2集");
    ASSERT_TRUE(row);
    tap(row);
    const auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    long play = -1;
    for (long i = 0; i < sheets[0]->numberOfButtons(); ++i) {
        if (sheets[0]->buttonTitleAtIndex(i) == "播放") play = i;
    }
    ASSERT_GE(play, 0);
    tapAt(sheets[0]->convertPoint(sheets[0]->buttonRect(play).center(), nullptr));
    idle();

    auto screen = presentedPlayer(*local);
    ASSERT_TRUE(screen) << "the real player was not presented";
    EXPECT_TRUE(screen->isLocal());
    EXPECT_FALSE(screen->localCompleted());
    expectPlaysFromTheLocalServer(screen);
    ASSERT_TRUE(DownloadQueue::live(ep)) << "the download goes on";
    screen->event_touch_close();
    advance(1);
}

TEST_F(PlayerFromLibraryTest, WatchHistoryReopensACachedEpisodeInThePlayerAndAnOnlineOneInItsDetail) {
    auto ep = DownloadQueue::episode(backend().frontBase(), 1);
    ASSERT_TRUE(queue_->add(ep));
    ASSERT_TRUE(waitFor([&] { return !DownloadQueue::live(ep) && DownloadQueue::storedSegments(ep) == 3; }, DownloadQueue::kWait / 6));

    PlayerHistory::Entry online;
    online.m3u8Md5 = PlayerHistory::key("2001", "xingguang.example", 2);
    online.movieid = "2001";
    online.movieTitle = "江湖小馆";
    online.site = "xingguang.example";
    online.numberTitle = "第2集";
    online.number = 2;
    online.m3u8Url = backend().frontBase() + "media/hls/playlist.m3u8";
    online.playUrl = backend().frontBase() + "media/web/play.html?ep=20011002";
    PlayerHistory::add(online);
    PlayerHistory::add(localEntry(ep));

    auto history = open<ViewHistoryViewController>(ViewHistoryViewController::kStoryboardId);
    ASSERT_TRUE(history);
    ASSERT_EQ(history->dataTable->numberOfRowsInSection(0), 2);
    tapRow(*history, 0);
    auto screen = presentedPlayer(*history);
    ASSERT_TRUE(screen) << "the real player was not presented";
    EXPECT_TRUE(screen->isLocal());
    EXPECT_TRUE(screen->localCompleted()) << "every segment is stored";
    expectPlaysFromTheLocalServer(screen);
    screen->event_touch_close();
    advance(1);
    EXPECT_FALSE(screen->httpServer()->isRunning());

    tapRow(*history, 1);
    advance(1);
    auto detail = std::dynamic_pointer_cast<DetailViewController>(history->navigationController()->topViewController());
    ASSERT_TRUE(detail) << "the online entry opens its detail screen";
    EXPECT_EQ(detail->vid(), "2001");
}

// An episode cached from single-file output, every entry a byte range of one file, plays from
// the local server range after range, every frame, into the last one.
TEST_F(PlayerFromLibraryTest, ASingleFileEpisodeCachedWithItsByteRangesPlaysRangeAfterRange) {
    testing_support::MediaServer media;
    std::string file;
    std::string playlist = "#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:2\n#EXT-X-PLAYLIST-TYPE:VOD\n";
    for (int i = 0; i < 3; ++i) {
        const auto segment = base::Files::readText(std::string(APP_TEST_FIXTURES_DIR) + "/media/hls/seg" + std::to_string(i) + ".ts");
        ASSERT_TRUE(segment);
        playlist += "#EXTINF:2.000000,\n#EXT-X-BYTERANGE:" + std::to_string(segment->size()) + "@" +
                    std::to_string(file.size()) + "\nindex.ts\n";
        file += *segment;
    }
    media.addFile("/single/index.ts", file);
    media.addFile("/single/index.m3u8", playlist + "#EXT-X-ENDLIST\n");
    cacheAndPlayEveryFrame(media, "/single/index.m3u8", 3, {"/single/index.ts"});
}

// Encrypted episodes as sites serve them (AES-128, the key named before the first entry, or between
// an entry's tag and its address and again later): the key is fetched once with the episode,
// stored beside the segments, and the copy plays whole from the local server.
TEST_F(PlayerFromLibraryTest, AnEpisodeEncryptedWithAKeyBeforeItsEntriesPlaysWholeFromItsCopy) {
    testing_support::MediaServer media;
    const std::string text = remuxedEpisode(media, "aes", "-hls_key_info_file keyinfo -hls_segment_filename seg%d.ts");
    ASSERT_NE(text.find("#EXT-X-KEY:METHOD=AES-128,URI=\"k.key\""), std::string::npos) << text;
    cacheAndPlayEveryFrame(media, "/aes/index.m3u8", 4, {"/aes/k.key", "/aes/seg0.ts", "/aes/seg2.ts"});
}

TEST_F(PlayerFromLibraryTest, AnEpisodeEncryptedWithAKeyBetweenAnEntryAndItsAddressPlaysWholeFromItsCopy) {
    testing_support::MediaServer media;
    std::string text = remuxedEpisode(media, "aes", "-hls_key_info_file keyinfo -hls_segment_filename seg%d.ts");
    const size_t key = text.find("#EXT-X-KEY:");
    ASSERT_NE(key, std::string::npos) << text;
    const std::string keyLine = text.substr(key, text.find('\n', key) + 1 - key);
    text.erase(key, keyLine.size());
    text.replace(text.find("seg0.ts\n"), 8, keyLine + "seg0.ts\n");
    text.replace(text.find("#EXTINF", text.find("seg1.ts")), 0, keyLine);
    media.addFile("/aes/between.m3u8", text);
    cacheAndPlayEveryFrame(media, "/aes/between.m3u8", 5, {"/aes/k.key", "/aes/seg1.ts"});
}

// An fMP4 episode: its init map fetched and stored with it, as its own file or as the first bytes
// of the single file that holds every segment (its byte range kept over the local copy).
TEST_F(PlayerFromLibraryTest, AnFmp4EpisodeWithItsInitMapPlaysWholeFromItsCopy) {
    testing_support::MediaServer media;
    const std::string text = remuxedEpisode(media, "fmp4",
                                            "-bsf:a aac_adtstoasc -hls_segment_type fmp4 -hls_fmp4_init_filename init.mp4 "
                                            "-hls_segment_filename seg%d.m4s");
    ASSERT_NE(text.find("#EXT-X-MAP:URI=\"init.mp4\""), std::string::npos) << text;
    cacheAndPlayEveryFrame(media, "/fmp4/index.m3u8", 6, {"/fmp4/init.mp4", "/fmp4/seg1.m4s"});
}

TEST_F(PlayerFromLibraryTest, ASingleFileFmp4EpisodeWithAMapRangePlaysWholeFromItsCopy) {
    testing_support::MediaServer media;
    const std::string text =
        remuxedEpisode(media, "fmp4-single", "-bsf:a aac_adtstoasc -hls_segment_type fmp4 -hls_flags single_file");
    ASSERT_NE(text.find("#EXT-X-MAP:URI=\"index.m4s\",BYTERANGE="), std::string::npos) << text;
    cacheAndPlayEveryFrame(media, "/fmp4-single/index.m3u8", 7, {"/fmp4-single/index.m4s"});
}

}  // namespace
