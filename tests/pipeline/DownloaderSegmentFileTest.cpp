// A segment's body streams into a partial file beside its final name and is renamed when whole:
// a large segment never waits in memory, and one interrupted (a dropped connection, a pause) is
// continued with a range from the partial file's length, a one-entry playlist and a single file
// of byte ranges alike.

#include "DownloaderFixture.h"

#include "platform/http/PartialFile.h"

namespace downloader_test {
namespace {

using testing_support::MediaServer;

class SegmentFileTest : public DownloaderTest {
protected:
    // Serves dir/index.m3u8 over one file dir/film.ts of `size` bytes: one entry naming the whole
    // file, or (singleFile) four entries that are byte ranges of it, as ffmpeg's single-file output
    // writes them. Returns the file's address.
    std::string addEpisode(const std::string& dir, size_t size, bool singleFile) {
        server.addFile(dir + "/film.ts", MediaServer::patternBody(size, 3));
        std::string text = "#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:10\n";
        if (!singleFile) {
            text += "#EXTINF:10.0,\nfilm.ts\n";
        } else {
            const size_t part = size / 4;
            for (size_t i = 0; i < 4; ++i) {
                const size_t length = i == 3 ? size - 3 * part : part;
                text += "#EXTINF:2.5,\n#EXT-X-BYTERANGE:" + std::to_string(length) + "@" + std::to_string(i * part) +
                        "\nfilm.ts\n";
            }
        }
        text += "#EXT-X-ENDLIST\n";
        server.addFile(dir + "/index.m3u8", text);
        return server.url(dir + "/film.ts");
    }
    std::string partialFile(const std::shared_ptr<VideoCached>& v, const std::string& address) {
        return DownloadFolder::segmentDownloadFilePath(folder(v), MD5Hash(address));
    }
    // Every entry live over the stored file, the end tag back, the rows and the episode finished.
    void expectComplete(const std::shared_ptr<VideoCached>& v, const std::string& address, const std::string& body) {
        EXPECT_EQ(status(key(v)), 1);
        EXPECT_EQ(pendingRows(v), 0);
        EXPECT_TRUE(base::Files::readText(segmentFile(v, address)) == body);
        EXPECT_FALSE(base::Files::exists(partialFile(v, address)));
        const std::string text = playlistText(v);
        EXPECT_EQ(text.find("#CUSTOMER"), std::string::npos);
        EXPECT_NE(text.find(localAddress(v, address)), std::string::npos);
        EXPECT_NE(text.find("#EXT-X-ENDLIST"), std::string::npos);
    }
};

// The bytes of a segment are on disk while its answer is still open, so its size is bounded by
// the disk: here one past the size the HTTP client keeps of a body in memory.
TEST_F(SegmentFileTest, ASegmentStreamsIntoItsPartialFileAsItArrives) {
    const size_t size = static_cast<size_t>(http::HttpClient::kDefaultMaxBodyBytes) + 4096;
    const int64_t held = static_cast<int64_t>(size / 2);
    const std::string address = addEpisode("/big", size, false);
    server.setReply("/big/film.ts", {.stallAfterBytes = held});
    auto v = video("70", "s", "1", server.url("/big/index.m3u8"));
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    ASSERT_FALSE(recorder->error.has_value());

    const std::string partial = partialFile(v, address);
    ASSERT_TRUE(loop->waitUntil([&] { return base::Files::size(partial) == held; }, kWait))
        << base::Files::size(partial) << " bytes on disk";
    EXPECT_FALSE(base::Files::exists(segmentFile(v, address)));
    EXPECT_EQ(storedRows(v), 0);

    server.setReply("/big/film.ts", {});
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished + recorder->failed > 0; }, kWait));
    EXPECT_EQ(recorder->finished, 1);
    expectComplete(v, address, server.body("/big/film.ts"));
    EXPECT_EQ(SqliteHandle::videoFileCompletedSize(key(v), "1"), static_cast<int64_t>(size));
    EXPECT_EQ(server.hits("/big/film.ts"), 1);
}

// A segment cut off part-way, by a dropped connection (a failure the downloads screen pauses on)
// or by a pause, is continued from the partial file's length: the server is asked for the rest only.
TEST_F(SegmentFileTest, AnInterruptedSegmentIsContinuedWithARange) {
    struct Case {
        const char* name;
        bool singleFile;
        bool pause;
    } cases[] = {
        {"one entry, connection dropped", false, false},
        {"one entry, paused", false, true},
        {"byte ranges of one file, connection dropped", true, false},
        {"byte ranges of one file, paused", true, true},
    };
    const size_t size = 600000;
    const int64_t cut = 250000;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = "/c" + std::to_string(++n);
        const std::string address = addEpisode(dir, size, c.singleFile);
        const std::string file = dir + "/film.ts";
        if (c.pause) {
            server.setReply(file, {.stallAfterBytes = cut});
        } else {
            server.setReply(file, {.dropAfterBytes = cut});
        }
        auto v = video("71", "s", std::to_string(n), server.url(dir + "/index.m3u8"));
        auto recorder = std::make_shared<Recorder>();
        add(v, recorder);
        ASSERT_FALSE(recorder->error.has_value());
        const std::string partial = partialFile(v, address);
        if (c.pause) {
            ASSERT_TRUE(loop->waitUntil([&] { return base::Files::size(partial) == cut; }, kWait));
            DownloadControl::sharedInstance()->cancelDownload(key(v));
        } else {
            ASSERT_TRUE(loop->waitUntil([&] { return recorder->failed == 1 && inMap(key(v)) == nullptr; }, kWait));
        }
        EXPECT_EQ(base::Files::size(partial), cut);
        EXPECT_EQ(status(key(v)), 0);
        EXPECT_FALSE(base::Files::exists(segmentFile(v, address)));

        server.setReply(file, {});
        server.clearRequests();
        resume(v, recorder);
        ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished == 1 && inMap(key(v)) == nullptr; }, kWait));
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].path, file);
        EXPECT_EQ(server.requests()[0].range, "bytes=" + std::to_string(cut) + "-");
        expectComplete(v, address, server.body(file));
    }
}

// A partial file the server does not continue, or that proves nothing: a 200 to its range starts
// it over, a 416 naming the total it began with means it is whole, and a partial without its
// record, or longer than the total that names, is not continued at all. Each completes in one run.
TEST_F(SegmentFileTest, APartialFileTheServerDoesNotContinue) {
    struct Case {
        const char* name;
        // What the partial holds once an earlier run was cut at `cut` bytes; none: as that run left it.
        std::optional<std::string> partial;
        bool keepRecord;
        MediaServer::Reply reply;
        std::string range;
    };
    const size_t size = 40000;
    const int64_t cut = 5000;
    const std::string body = MediaServer::patternBody(size, 3);
    const std::vector<Case> cases = {
        {"a server that ignores ranges answers 200", std::nullopt, true, {.ranges = false}, "bytes=5000-"},
        {"a partial file already whole is answered 416", body, true, {}, "bytes=40000-"},
        {"a partial file longer than its total is not continued", body + "xxxxxxx", true, {}, ""},
        {"a partial file without its record is not continued", std::nullopt, false, {}, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = "/p" + std::to_string(++n);
        const std::string address = addEpisode(dir, size, false);
        const std::string file = dir + "/film.ts";
        server.setReply(file, {.dropAfterBytes = cut});
        auto v = video("72", "s", std::to_string(n), server.url(dir + "/index.m3u8"));
        auto recorder = std::make_shared<Recorder>();
        add(v, recorder);
        ASSERT_TRUE(loop->waitUntil([&] { return recorder->failed == 1 && inMap(key(v)) == nullptr; }, kWait));
        const std::string partial = partialFile(v, address);
        ASSERT_EQ(base::Files::size(partial), cut);
        if (c.partial) {
            ASSERT_TRUE(base::Files::writeAtomically(partial, *c.partial));
        }
        if (!c.keepRecord) {
            ASSERT_TRUE(base::Files::remove(http::PartialFile::recordPath(partial)));
        }

        server.setReply(file, c.reply);
        server.clearRequests();
        resume(v, recorder);
        ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished == 1 && inMap(key(v)) == nullptr; }, kWait));
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].range, c.range);
        expectComplete(v, address, body);
        EXPECT_FALSE(base::Files::exists(http::PartialFile::recordPath(partial)));
    }
}

// While a segment is held part-way the running download tells what it holds on disk, the
// continued part included and from 0 again after a 200 to its range, and the size its answers
// name (the whole file's, also while a capped range brings only a part); the downloads screen's row counts both, so an episode of one file moves as it comes.
TEST_F(SegmentFileTest, TheRunningDownloadTellsTheBytesOfTheSegmentInFlight) {
    struct Case {
        const char* name;
        int64_t partial;  // left by an earlier run
        bool ranges;
        int64_t held;  // bytes on disk while the answer is held
        int64_t cap = 0;  // ranges answered this many bytes at a time (0: all that is asked)
    };
    const size_t size = 600000;
    const Case cases[] = {
        {"from the start", 0, true, 200000},
        {"continued with a range", 100000, true, 300000},
        {"a 200 to the range starts over", 100000, false, 50000},
        {"continued in ranges capped at 100,000 bytes", 100000, true, 150000, 100000},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = "/t" + std::to_string(++n);
        const std::string address = addEpisode(dir, size, false);
        const std::string file = dir + "/film.ts";
        // An earlier run paused with the partial's bytes on disk, or before any came.
        server.setReply(file, c.partial > 0 ? MediaServer::Reply{.stallAfterBytes = c.partial}
                                            : MediaServer::Reply{.delaySeconds = 60});
        auto v = video("74", "s", std::to_string(n), server.url(dir + "/index.m3u8"));
        auto recorder = std::make_shared<Recorder>();
        add(v, recorder);
        ASSERT_FALSE(recorder->error.has_value());
        const std::string partial = partialFile(v, address);
        ASSERT_TRUE(loop->waitUntil(
            [&] { return server.hits(file) > 0 && std::max<int64_t>(base::Files::size(partial), 0) == c.partial; },
            kWait));
        DownloadControl::sharedInstance()->cancelDownload(key(v));

        // The answer's own bytes count from where it began.
        const int64_t answerBytes = c.ranges ? c.held - c.partial : c.held;
        const auto answers = c.cap > 0 ? MediaServer::RangeAnswer::Capped : MediaServer::RangeAnswer::Honest;
        server.setReply(file,
                        {.ranges = c.ranges, .stallAfterBytes = answerBytes, .rangeAnswer = answers, .rangeBytes = c.cap});
        resume(v, recorder);
        auto downloader = inMap(key(v));
        ASSERT_TRUE(downloader);
        ASSERT_TRUE(loop->waitUntil(
            [&] {
                const auto bytes = downloader->unrecordedBytes();
                return base::Files::size(partial) == c.held && bytes && bytes->partialBytes == c.held;
            },
            kWait));
        const auto bytes = downloader->unrecordedBytes();
        ASSERT_TRUE(bytes.has_value());
        EXPECT_TRUE(bytes->inFlight);
        EXPECT_EQ(bytes->expectedBytes, static_cast<int64_t>(size));
        EXPECT_EQ(bytes->wholeSegments, 0);
        const auto list = SqliteHandle::allDownloadVideos(false, {{key(v), *bytes}});
        ASSERT_EQ(list.videos.size(), 1u);
        EXPECT_EQ(list.videos[0]->completedsize.value_or(-1), static_cast<double>(c.held));
        EXPECT_EQ(list.videos[0]->filesize.value_or(-1), static_cast<double>(size));
        EXPECT_EQ(list.videofilesize, c.held / 1024);
        // Without the running download's bytes the row counts its stored rows only.
        EXPECT_EQ(SqliteHandle::allDownloadVideos(false).videos[0]->completedsize.value_or(-1), 0);

        server.setReply(file, {.ranges = c.ranges, .rangeAnswer = answers, .rangeBytes = c.cap});
        ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished == 1 && inMap(key(v)) == nullptr; }, kWait));
        expectComplete(v, address, server.body(file));
        const auto after = downloader->unrecordedBytes();
        EXPECT_TRUE(!after || (!after->inFlight && after->wholeSegments == 0));
    }
}

// A segment forced out of the fetch list keeps no partial file, nor its record.
TEST_F(SegmentFileTest, AForcedCompletionLeavesNoPartialSegment) {
    const int64_t held = 2 * http::PartialFile::kRecordThreshold;
    const auto addresses = server.addMediaPlaylist("/f/index.m3u8", {3000, 500000});
    server.setReply("/f/seg1.ts", {.stallAfterBytes = held});
    auto v = video("73", "s", "1", server.url("/f/index.m3u8"));
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    const std::string partial = partialFile(v, addresses[1]);
    ASSERT_TRUE(loop->waitUntil([&] { return base::Files::size(partial) == held; }, kWait));
    ASSERT_TRUE(base::Files::exists(http::PartialFile::recordPath(partial)));
    DownloadControl::sharedInstance()->completedBySite("s", "73", "1");
    EXPECT_FALSE(base::Files::exists(partial));
    EXPECT_FALSE(base::Files::exists(http::PartialFile::recordPath(partial)));
    EXPECT_EQ(status(key(v)), 1);
    EXPECT_TRUE(base::Files::readText(segmentFile(v, addresses[0])) == server.body("/f/seg0.ts"));
    server.setReply("/f/seg1.ts", {});
}

}  // namespace
}  // namespace downloader_test
