// A resume checks every answer, for a one-entry episode and an mp4 alike: through the download
// manager, a file cut part-way is continued against servers that answer ranges the ways some
// servers and CDNs do, and against nginx with the file replaced between two runs. Each run ends
// with the episode complete and byte for byte the server's file, or not complete; once the server
// answers honestly, a few resumes complete it.

#include "DownloaderFixture.h"

#include "platform/http/PartialFile.h"
#include "support/NginxServer.h"

namespace downloader_test {
namespace {

using testing_support::MediaServer;
using Answer = MediaServer::RangeAnswer;

// How an episode of one file is cached: one playlist entry naming it, or the file as an mp4.
enum class Shape { OneEntry, Mp4 };

const char* nameOf(Shape shape) { return shape == Shape::OneEntry ? "one-entry playlist" : "mp4"; }

class ResumeTest : public DownloaderTest {
protected:
    struct Episode {
        std::shared_ptr<VideoCached> video;
        std::string finalFile;
        std::string partialFile;
    };

    // The episode of the file at `fileUrl`; a one-entry episode's playlist is served at
    // `playlistUrl` and names the file as "film.ts" beside it.
    Episode episode(Shape shape, const std::string& id, const std::string& fileUrl, const std::string& playlistUrl,
                    size_t size) {
        Episode e;
        if (shape == Shape::Mp4) {
            e.video = video(id, "s", "1", fileUrl, true, static_cast<double>(size));
            e.finalFile = DownloadFolder::mp4FilePath(folder(e.video), key(e.video));
            e.partialFile = DownloadFolder::mp4DownloadFilePath(folder(e.video), key(e.video));
        } else {
            e.video = video(id, "s", "1", playlistUrl);
            e.finalFile = segmentFile(e.video, fileUrl);
            e.partialFile = DownloadFolder::segmentDownloadFilePath(folder(e.video), MD5Hash(fileUrl));
        }
        return e;
    }
    static std::string onePlaylist() {
        return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:60\n#EXTINF:60.0,\nfilm.ts\n#EXT-X-ENDLIST\n";
    }
    // Waits for the run to end: its finish or failure reported and the downloader gone.
    void waitForTheRun(const Episode& e, const std::shared_ptr<Recorder>& recorder, int endsBefore) {
        ASSERT_TRUE(loop->waitUntil(
            [&] { return recorder->finished + recorder->failed > endsBefore && inMap(key(e.video)) == nullptr; },
            kWait));
    }
    void expectComplete(const Episode& e, const std::string& body) {
        EXPECT_EQ(status(key(e.video)), 1);
        EXPECT_EQ(pendingRows(e.video), 0);
        EXPECT_TRUE(base::Files::readText(e.finalFile) == body) << "the stored file differs from the server's";
        EXPECT_FALSE(base::Files::exists(e.partialFile));
        EXPECT_FALSE(base::Files::exists(http::PartialFile::recordPath(e.partialFile)));
        if (!e.video->isMp4) {
            EXPECT_NE(playlistText(e.video).find("#EXT-X-ENDLIST"), std::string::npos);
        }
    }
    void expectIncomplete(const Episode& e) {
        EXPECT_EQ(status(key(e.video)), 0);
        EXPECT_EQ(pendingRows(e.video), 1);
        EXPECT_FALSE(base::Files::exists(e.finalFile));
        if (!e.video->isMp4) {
            EXPECT_EQ(playlistText(e.video).find("#EXT-X-ENDLIST"), std::string::npos);
        }
    }
};

// An 8,000,000-byte file cut at 3,000,000 bytes, then answered another way.
TEST_F(ResumeTest, EveryAnswerToAResumeEndsCompleteAndIdenticalOrNotComplete) {
    const size_t size = 8'000'000;
    const int64_t cut = 3'000'000;
    const struct Case {
        const char* name;
        MediaServer::Reply answer;
        // The first run is cut at 3,000,000 bytes by an honest server; otherwise it meets the
        // answer at once.
        bool cutFirst;
        bool completes;
    } cases[] = {
        // Fifty answers; the HTTP client's own test caps at 1,000 bytes.
        {"206 capped at 100,000 bytes", {.rangeAnswer = Answer::Capped, .rangeBytes = 100000}, true, true},
        {"206 without Content-Range, the whole file as body", {.rangeAnswer = Answer::WithoutContentRange}, true,
         false},
        {"416 naming the partial's own size", {.rangeAnswer = Answer::OffsetAsSize}, true, true},
        {"ranges answered from the 1 MiB block they start in",
         {.rangeAnswer = Answer::FromBlockStart, .rangeBytes = 1 << 20}, true, true},
        {"206 of the whole file to a request without Range", {.rangeAnswer = Answer::WholeAsPart}, false, true},
    };
    int n = 0;
    for (const Shape shape : {Shape::OneEntry, Shape::Mp4}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(nameOf(shape)) + ": " + c.name);
            const std::string dir = "/r" + std::to_string(++n);
            const std::string path = dir + "/film.ts";
            server.addFile(path, MediaServer::patternBody(size, n));
            server.addFile(dir + "/index.m3u8", onePlaylist());
            const Episode e =
                episode(shape, std::to_string(500 + n), server.url(path), server.url(dir + "/index.m3u8"), size);
            const std::string body = server.body(path);
            auto recorder = std::make_shared<Recorder>();
            int ends = 0;
            if (c.cutFirst) {
                server.setReply(path, {.dropAfterBytes = cut});
                add(e.video, recorder);
                ASSERT_FALSE(recorder->error.has_value());
                waitForTheRun(e, recorder, 0);
                ASSERT_EQ(base::Files::size(e.partialFile), cut);
                server.setReply(path, c.answer);
                ends = recorder->finished + recorder->failed;
                resume(e.video, recorder);
            } else {
                server.setReply(path, c.answer);
                add(e.video, recorder);
                ASSERT_FALSE(recorder->error.has_value());
            }
            waitForTheRun(e, recorder, ends);
            if (c.completes) {
                EXPECT_EQ(recorder->finished, 1);
                expectComplete(e, body);
                continue;
            }
            EXPECT_EQ(recorder->finished, 0);
            expectIncomplete(e);

            // Once the server answers honestly, a few resumes complete it.
            server.setReply(path, {});
            for (int run = 0; run < 3 && recorder->finished == 0; ++run) {
                const int ends = recorder->finished + recorder->failed;
                resume(e.video, recorder);
                waitForTheRun(e, recorder, ends);
            }
            EXPECT_EQ(recorder->finished, 1);
            expectComplete(e, body);
        }
    }
}

// The honest server's case: a file cut 20 times in a row, each resume asking for the rest from
// where the one before stopped, is whole and identical at the end. Cuts under the size at which
// a partial's record is written while the body still comes keep it by the failure's end.
TEST_F(ResumeTest, TwentyCutsInARowEndInTheWholeFile) {
    const int cuts = 20;
    const struct Case {
        const char* name;
        int64_t step;
    } cases[] = {
        {"cut every 30,000 bytes", 30000},
        {"cut every 100,000 bytes", 100000},
    };
    int n = 0;
    for (const Shape shape : {Shape::OneEntry, Shape::Mp4}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(nameOf(shape)) + ": " + c.name);
            const std::string dir = "/c" + std::to_string(++n);
            const std::string path = dir + "/film.ts";
            const size_t size = static_cast<size_t>(c.step * cuts + c.step / 2);
            server.addFile(path, MediaServer::patternBody(size, 40 + n), {.dropAfterBytes = c.step});
            server.addFile(dir + "/index.m3u8", onePlaylist());
            const Episode e =
                episode(shape, std::to_string(600 + n), server.url(path), server.url(dir + "/index.m3u8"), size);
            auto recorder = std::make_shared<Recorder>();
            add(e.video, recorder);
            ASSERT_FALSE(recorder->error.has_value());
            waitForTheRun(e, recorder, 0);
            for (int run = 1; run <= cuts; ++run) {
                ASSERT_EQ(base::Files::size(e.partialFile), c.step * run) << "after cut " << run;
                const int ends = recorder->finished + recorder->failed;
                resume(e.video, recorder);
                waitForTheRun(e, recorder, ends);
            }
            EXPECT_EQ(recorder->finished, 1);
            expectComplete(e, server.body(path));
            std::vector<std::string> ranges;
            for (const auto& r : server.requests()) {
                if (r.path == path) ranges.push_back(r.range);
            }
            ASSERT_EQ(ranges.size(), static_cast<size_t>(cuts + 1));
            for (int run = 0; run <= cuts; ++run) {
                EXPECT_EQ(ranges[run], run == 0 ? "" : "bytes=" + std::to_string(c.step * run) + "-");
            }
        }
    }
}

// A real server's validators: a pause part-way, then the file on nginx either left as it was or
// replaced by another of the same size and a newer date. The resume sends the validator the
// partial began with as If-Range: the same file continues, a replaced one comes whole and new.
TEST_F(ResumeTest, AFileReplacedOnNginxBetweenTwoRunsEndsAsTheNewFile) {
    // Requests without Range come slowly, so the first run is still running when it is paused
    // (a 16 MB file takes 16 s); the resume asks for a range and comes at full speed.
    testing_support::NginxServer nginx(sandbox.root() + "/nginx", "1m");
    ASSERT_TRUE(nginx.isRunning()) << nginx.failure();
    const size_t size = 16 << 20;
    const int64_t pauseAt = 2 * http::PartialFile::kRecordThreshold;
    int n = 0;
    for (const Shape shape : {Shape::OneEntry, Shape::Mp4}) {
        for (const bool replaced : {false, true}) {
            SCOPED_TRACE(std::string(nameOf(shape)) + (replaced ? ": replaced" : ": the same file"));
            const std::string dir = "n" + std::to_string(++n);
            const std::string before = MediaServer::patternBody(size, 70 + n);
            const std::string after = MediaServer::patternBody(size, 90 + n);
            nginx.write(dir + "/film.ts", before, 3600);
            nginx.write(dir + "/index.m3u8", onePlaylist());
            const Episode e = episode(shape, std::to_string(700 + n), nginx.url(dir + "/film.ts"),
                                      nginx.url(dir + "/index.m3u8"), size);
            auto recorder = std::make_shared<Recorder>();
            add(e.video, recorder);
            ASSERT_FALSE(recorder->error.has_value());
            ASSERT_TRUE(loop->waitUntil([&] { return base::Files::size(e.partialFile) >= pauseAt; }, kWait));
            DownloadControl::sharedInstance()->cancelDownload(key(e.video));
            ASSERT_FALSE(base::Files::exists(e.finalFile)) << "the pause came after the whole file";
            if (replaced) nginx.write(dir + "/film.ts", after);

            resume(e.video, recorder);
            waitForTheRun(e, recorder, 0);
            EXPECT_EQ(recorder->finished, 1);
            expectComplete(e, replaced ? after : before);
            std::vector<testing_support::NginxServer::Request> asked;
            for (const auto& r : nginx.requests()) {
                if (r.uri == "/" + dir + "/film.ts") asked.push_back(r);
            }
            ASSERT_EQ(asked.size(), 2u);
            EXPECT_EQ(asked[0].range, "");
            EXPECT_TRUE(asked[1].range.starts_with("bytes=")) << asked[1].range;
            EXPECT_TRUE(asked[1].ifRange.starts_with("\"")) << "the partial's ETag: " << asked[1].ifRange;
            EXPECT_EQ(asked[1].status, replaced ? 200 : 206);
        }
    }
}

}  // namespace
}  // namespace downloader_test
