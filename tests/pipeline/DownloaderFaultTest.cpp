// Faults the downloader must survive: hostile playlists, writes and row updates that fail (a full
// disk), temporary files left by a kill, segment addresses with raw non-ASCII characters, and a
// forced mp4 completion while its transfer still runs.

#include "DownloaderFixture.h"

#include <climits>

#include <sqlite3.h>

#include "pipeline/LocalPlaylist.h"
#include "platform/http/PartialFile.h"

namespace downloader_test {
namespace {

using testing_support::MediaServer;

// Makes one kind of row update fail as a full disk does, until dropped.
class FailingUpdate {
public:
    FailingUpdate(const std::string& table, const std::string& when = "1") {
        const std::string sql = "CREATE TRIGGER disk_full BEFORE UPDATE ON " + table + " WHEN " + when +
                                " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;";
        EXPECT_EQ(sqlite3_exec(SqliteHandle::database(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~FailingUpdate() { drop(); }
    void drop() {
        if (dropped_) return;
        dropped_ = true;
        sqlite3_exec(SqliteHandle::database(), "DROP TRIGGER disk_full;", nullptr, nullptr, nullptr);
    }

private:
    bool dropped_ = false;
};

TEST_F(DownloaderTest, AHostilePlaylistIsReadInLinearTime) {
    // A comment of 32,000 "#EXTINF:" and one of 16,000 "#EXT-X-STREAM-INF:", so neither is an entry
    // or a variant, then one real entry with 200,000 blank and tag lines before its address.
    std::string text = "#EXTM3U\n# ";
    for (int i = 0; i < 32000; ++i) text += "#EXTINF:";
    text += "\n# ";
    for (int i = 0; i < 16000; ++i) text += "#EXT-X-STREAM-INF:";
    text += "\n#EXTINF:10,\n";
    for (int i = 0; i < 100000; ++i) text += "\n#EXT-X-DISCONTINUITY\n";
    text += "seg0.ts\n#EXT-X-ENDLIST\n";
    server.addFile("/h/index.m3u8", text);
    server.addFile("/h/seg0.ts", MediaServer::patternBody(300, 0));
    auto v = video("31", "s", "1", server.url("/h/index.m3u8"));
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    EXPECT_FALSE(recorder->error.has_value());
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished == 1; }, kWait));
    EXPECT_EQ(storedRows(v), 1);
    EXPECT_EQ(base::Files::readText(segmentFile(v, server.url("/h/seg0.ts"))), server.body("/h/seg0.ts"));
}

// A segment whose address the HTTP client refuses before sending anything (longer than it
// takes) fails at once while the one before it still runs; the segments after it still come.
// A playlist line gives no such address any more (it names none and is never recorded), but the
// rows of an episode recorded earlier are fetched as they stand.
TEST_F(DownloaderTest, ASegmentThatCannotEvenStartFailsAndTheSegmentsAfterItStillCome) {
    const std::string refused = server.url("/r/seg1.ts?") + std::string(8'100'000, 'a');
    const std::vector<std::string> rows = {server.url("/r/seg0.ts"), refused, server.url("/r/seg2.ts"),
                                           server.url("/r/seg3.ts")};
    std::string text = "#EXTM3U\n";
    for (const auto& row : rows) text += "#EXTINF:10,\n" + row + "\n";
    text += "#EXT-X-ENDLIST\n";
    for (int i : {0, 2, 3}) {
        server.addFile("/r/seg" + std::to_string(i) + ".ts", MediaServer::patternBody(300, i));
    }
    auto v = video("33", "s", "1", server.url("/r/index.m3u8"));
    v->m3u8UrlMd5 = key(v);
    ASSERT_TRUE(base::Files::createDirectories(folder(v)));
    ASSERT_TRUE(LocalPlaylist::fromSource(text, [](const std::string& uri) { return MD5Hash(uri); })
                    .writeFile(folder(v) + "/playlist.m3u8"));
    ASSERT_TRUE(SqliteHandle::cachedVideo(*v));
    ASSERT_TRUE(SqliteHandle::cachedTs(rows, DownloadKey::of(*v)));
    auto recorder = std::make_shared<Recorder>();
    recorder->pauseOnFailure = false;
    resume(v, recorder);

    ASSERT_TRUE(loop->waitUntil([&] { return storedRows(v) == 3 && inMap(key(v)) == nullptr; }, kWait))
        << storedRows(v) << " segments stored";
    loop->runUntilIdle();
    EXPECT_EQ(recorder->failed, 1);
    EXPECT_EQ(pendingRows(v), 1);
    EXPECT_EQ(base::Files::readText(segmentFile(v, server.url("/r/seg3.ts"))), server.body("/r/seg3.ts"));
}

TEST_F(DownloaderTest, APlaylistOverTheSizeCapIsRefused) {
    std::string text = "#EXTM3U\n#EXTINF:10,\nseg0.ts\n#";
    text.append(VideoDownloader::kMaxPlaylistBytes, 'x');
    server.addFile("/big/index.m3u8", text);
    auto v = video("32", "s", "1", server.url("/big/index.m3u8"));
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    ASSERT_TRUE(recorder->error.has_value());
    EXPECT_EQ(recorder->error->code, 2);
    EXPECT_EQ(SqliteHandle::selectCachedByM3u8Md5(key(v)), nullptr);
    EXPECT_FALSE(base::Files::exists(folder(v) + "/playlist.m3u8"));
}

// The disk fills as the last segment is stored: the playlist's last write fails.
TEST_F(DownloaderTest, APlaylistWriteThatFailsAtTheEndIsReportedAndAResumeCompletes) {
    const auto addresses = server.addMediaPlaylist("/f/index.m3u8", {300, 300, 300});
    server.setReply("/f/seg2.ts", {.delaySeconds = 60});
    auto v = video("33", "s", "1", server.url("/f/index.m3u8"));
    auto recorder = std::make_shared<Recorder>();
    recorder->pauseOnFailure = false;
    add(v, recorder);
    ASSERT_TRUE(loop->waitUntil([&] { return server.hits("/f/seg2.ts") > 0; }, kWait));
    // A folder in the playlist's place makes its replacement fail.
    const std::string path = folder(v) + "/playlist.m3u8";
    const std::string saved = playlistText(v);
    ASSERT_TRUE(base::Files::remove(path));
    ASSERT_TRUE(base::Files::createDirectories(path));
    server.setReply("/f/seg2.ts", {});
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->failed == 1 && inMap(key(v)) == nullptr; }, kWait));
    EXPECT_EQ(recorder->finished, 0);
    EXPECT_EQ(status(key(v)), 0) << "not finished without its playlist";
    EXPECT_EQ(storedRows(v), 3);

    ASSERT_TRUE(base::Files::removeAll(path));
    ASSERT_TRUE(base::Files::writeAtomically(path, saved));
    server.clearRequests();
    resume(v);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(status(key(v)), 1);
    const std::string text = playlistText(v);
    EXPECT_EQ(text.find("#CUSTOMER"), std::string::npos);
    EXPECT_NE(text.find("#EXT-X-ENDLIST"), std::string::npos);
    for (const auto& address : addresses) EXPECT_NE(text.find(localAddress(v, address)), std::string::npos);
}

TEST_F(DownloaderTest, AnEpisodeRowThatCannotBeFinishedIsReportedAndAResumeCompletes) {
    server.addMediaPlaylist("/g/index.m3u8", {300, 300});
    auto v = video("34", "s", "1", server.url("/g/index.m3u8"));
    FailingUpdate full("VIDEOS");
    auto recorder = std::make_shared<Recorder>();
    recorder->pauseOnFailure = false;
    add(v, recorder);
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->failed == 1 && inMap(key(v)) == nullptr; }, kWait));
    EXPECT_EQ(recorder->finished, 0);
    EXPECT_EQ(status(key(v)), 0);
    EXPECT_EQ(storedRows(v), 2);

    full.drop();
    resume(v);
    EXPECT_EQ(status(key(v)), 1);
    EXPECT_NE(playlistText(v).find("#EXT-X-ENDLIST"), std::string::npos);
}

TEST_F(DownloaderTest, ASegmentRowThatCannotBeCommittedIsReported) {
    const auto addresses = server.addMediaPlaylist("/r/index.m3u8", {300, 300});
    auto v = video("35", "s", "1", server.url("/r/index.m3u8"));
    FailingUpdate full("TSFILES", "NEW.tsUrlMd5='" + MD5Hash(addresses[1]) + "'");
    auto recorder = std::make_shared<Recorder>();
    recorder->pauseOnFailure = false;
    add(v, recorder);
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->failed == 1 && inMap(key(v)) == nullptr; }, kWait));
    EXPECT_EQ(recorder->finished, 0);
    // The failed row stays pending (with the row committed beside it when both went in
    // together), and the playlist points at exactly the segments whose rows are in.
    const nlohmann::json rows = SqliteHandle::tsByM3u8Md5(key(v));
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        const std::string address = row["url"].get<std::string>();
        const bool stored = row["status"] == 1;
        EXPECT_TRUE(address != addresses[1] || !stored);
        EXPECT_EQ(playlistText(v).find(localAddress(v, address)) != std::string::npos, stored)
            << "the playlist never points at a segment whose row is pending";
    }

    full.drop();
    resume(v, recorder);
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished == 1; }, kWait));
    EXPECT_EQ(status(key(v)), 1);
}

// Temporary files of a killed write go, and so does a partial's record whose partial is gone; a
// partial's record beside its partial stays, and the segment is continued from it.
TEST_F(DownloaderTest, AResumeRemovesTemporaryFilesAKillLeft) {
    const auto addresses = server.addMediaPlaylist("/t/index.m3u8", {300, 300000});
    server.setReply("/t/seg1.ts", {.dropAfterBytes = 1000});
    auto v = video("36", "s", "1", server.url("/t/index.m3u8"));
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->failed == 1 && inMap(key(v)) == nullptr; }, kWait));
    const std::string partial = DownloadFolder::segmentDownloadFilePath(folder(v), MD5Hash(addresses[1]));
    ASSERT_TRUE(base::Files::exists(http::PartialFile::recordPath(partial)));
    // What a process killed in the middle of a write leaves, and between a partial's two removals.
    const std::string stale = folder(v) + "/playlist.m3u8.tmp-999999999-0";
    ASSERT_TRUE(base::Files::writeAtomically(stale, "half"));
    const std::string orphan = http::PartialFile::recordPath(folder(v) + "/" + MD5Hash("gone") + ".ts.download.ts");
    ASSERT_TRUE(base::Files::writeAtomically(orphan, "partial-file 1\ntotal 5\n"));

    server.setReply("/t/seg1.ts", {});
    server.clearRequests();
    resume(v, recorder);
    EXPECT_FALSE(base::Files::exists(stale));
    EXPECT_FALSE(base::Files::exists(orphan));
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished == 1; }, kWait));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].range, "bytes=1000-");
}

// Twelve segments under a folder named in Chinese: the designed digest hashes only a prefix of
// such an address's bytes, so the addresses are percent-encoded before they are hashed.
TEST_F(DownloaderTest, SegmentAddressesWithRawNonAsciiCharactersGetKeysOfTheirOwn) {
    const std::string playlist = "/六个汉字文件夹/index.m3u8";
    server.addMediaPlaylist(playlist, std::vector<size_t>(12, 200));
    auto v = video("37", "s", "1", server.url(playlist));
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    EXPECT_FALSE(recorder->error.has_value());
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished == 1; }, kWait));
    EXPECT_EQ(storedRows(v), 12);
    for (int i = 0; i < 12; ++i) {
        const std::string name = "seg" + std::to_string(i) + ".ts";
        const std::string address = VideoDownloader::segmentAddress(name, server.url(playlist)).value_or("");
        EXPECT_EQ(address.find_first_of("\x80\xff"), std::string::npos);
        EXPECT_EQ(base::Files::readText(segmentFile(v, address)), server.body("/六个汉字文件夹/" + name)) << name;
    }
}

TEST(DownloaderSegmentKeys, AddressesWhoseKeysCollideAreFound) {
    const std::vector<std::string> raw = {"http://127.0.0.1/六个汉字文件夹/seg1.ts", "http://127.0.0.1/六个汉字文件夹/seg2.ts"};
    EXPECT_TRUE(VideoDownloader::segmentKeysCollide(raw));
    std::vector<std::string> encoded;
    for (const auto& address : raw) encoded.push_back(VideoDownloader::segmentAddress(address, raw[0]).value_or(""));
    EXPECT_FALSE(VideoDownloader::segmentKeysCollide(encoded));
    EXPECT_FALSE(VideoDownloader::segmentKeysCollide({encoded[0], encoded[0]})) << "one address twice is no collision";
}

TEST(DownloaderEntryDuration, AHugeDurationCountsAsTheLargestNumber) {
    EXPECT_EQ(LocalPlaylist::entrySeconds("#EXTINF:9223372036854775809,"), LLONG_MAX);
    EXPECT_EQ(LocalPlaylist::entrySeconds("#EXTINF:99999999999999999999999,"), LLONG_MAX);
    EXPECT_EQ(LocalPlaylist::entrySeconds("#EXTINF:9223372036854775807,"), LLONG_MAX);
}

// The test server's segment bodies for an episode of an hour of one-second segments.
static_assert(MediaServer::seedState(3599) != MediaServer::seedState(3598));

using Mp4FaultTest = DownloaderTest;

TEST_F(Mp4FaultTest, AForcedCompletionRecordsTheFinalSizeOfAFileStillBeingWritten) {
    // The answer stops after a count of bytes that is no multiple of a write buffer.
    const int64_t sent = 100000 + 123;
    server.addFile("/p/film.mp4", MediaServer::patternBody(300000, 5), {.stallAfterBytes = sent});
    auto v = video("38", "s", "1", server.url("/p/film.mp4"), true, 300000);
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    const std::string partial = DownloadFolder::mp4DownloadFilePath(folder(v), key(v));
    // Every byte received is written at once: the forced completion comes once all that was sent
    // is on disk, so the bytes it records are known.
    ASSERT_TRUE(loop->waitUntil([&] { return base::Files::size(partial) == sent; }, kWait));

    DownloadControl::sharedInstance()->completedMp4BySite("s", "38", "1");
    const std::string final = DownloadFolder::mp4FilePath(folder(v), key(v));
    EXPECT_EQ(base::Files::size(final), sent);
    EXPECT_EQ(static_cast<int64_t>(SqliteHandle::selectCachedByM3u8Md5(key(v))->filesize.value_or(0)), sent);
    EXPECT_EQ(status(key(v)), 1);
}

TEST_F(Mp4FaultTest, AProbedSizeBeyondInt64IsHeldToTheLargestSize) {
    // A Content-Length of 2^63 - 1 from the probe, kept as a double, is 2^63.
    server.addFile("/p/huge.mp4", MediaServer::patternBody(20000, 7));
    auto v = video("39", "s", "1", server.url("/p/huge.mp4"), true, 9223372036854775807.0);
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    EXPECT_FALSE(recorder->error);
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished + recorder->failed > 0; }, kWait));
    EXPECT_EQ(recorder->finished, 1);
    EXPECT_EQ(base::Files::size(DownloadFolder::mp4FilePath(folder(v), key(v))), 20000);
}

}  // namespace
}  // namespace downloader_test
