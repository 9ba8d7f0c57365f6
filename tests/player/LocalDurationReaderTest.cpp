// The playable length of a local playlist still being downloaded, read back through the real
// local file server.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/http/HttpFileServer.h"
#include "player/LocalDurationReader.h"
#include "support/LoopbackServer.h"
#include "support/TestSandbox.h"

namespace {

// Four distinct 32-character segment names, so the pending set can name each segment on its own.
const std::string kM1(32, '1'), kM2(32, '2'), kM3(32, '3'), kM4(32, '4');
const std::string kBase = "http://127.0.0.1:12345/s/v/1/";

// A stored segment's entry: its duration line, then its address under kBase ending in the name and
// ".ts".
std::string live(const std::string& extinf, const std::string& md5) { return extinf + "\n" + kBase + md5 + ".ts\n"; }
// A segment not stored yet: a comment line carrying the name and the duration, then a line of "#"
// and the name, with no address line.
std::string pending(const std::string& extinf, const std::string& md5) {
    return "#CUSTOMER" + md5 + extinf + "\n#" + md5 + "\n";
}

// Playable sums stored segments up to the first entry in the pending set, and full sums every
// duration. In the first case that is 10 + 8.5 = 18.5 playable and 18.5 + 10 = 28.5 full. In the
// third case the 0.4 s entry is not in the pending set, so it is passed over: 2 + 2 = 4 playable,
// stopping at kM4, and 2 + 0.4 + 2 + 2 = 6.4 full.
TEST(LocalDurationReader, PlayableUpToTheFirstPendingSegmentFullCountsEveryEntry) {
    const std::string header = "#EXTM3U\n\n#EXT-X-TARGETDURATION:10\n";
    // In "a gap stops the count", the stored third segment after the pending second adds only to
    // the full length: 10 playable, 30 full.
    const struct {
        const char* name;
        std::string text;
        std::set<std::string> pending;
        double playable;
        double full;
    } cases[] = {
        {"first two stored", header + live("#EXTINF:10.0,", kM1) + live("#EXTINF:8.5,", kM2) +
                                 pending("#EXTINF:10.0,", kM3) + "#CUSTONER END LIST\n",
         {kM3}, 18.5, 28.5},
        {"a gap stops the count", header + live("#EXTINF:10,", kM1) + pending("#EXTINF:10,", kM2) +
                                      live("#EXTINF:10,", kM3),
         {kM2}, 10, 30},
        // A sub-second segment the downloader never fetches has no pending row: it is skipped.
        {"never-fetched entry skipped", header + live("#EXTINF:2.0,", kM1) + pending("#EXTINF:0.4,", kM2) +
                                            live("#EXTINF:2.0,", kM3) + pending("#EXTINF:2.0,", kM4),
         {kM4}, 4, 6.4},
        {"complete", header + live("#EXTINF:2,", kM1) + live("#EXTINF:2,", kM2) + "#EXT-X-ENDLIST\n", {}, 4, 4},
        {"CR LF line ends", "#EXTM3U\r\n#EXTINF:3.0,\r\n" + kBase + kM1 + ".ts\r\n#CUSTOMER" + kM2 +
                                "#EXTINF:4.0,\r\n#" + kM2 + "\r\n",
         {kM2}, 3, 7},
        {"nothing stored yet", header + pending("#EXTINF:5,", kM1), {kM1}, 0, 5},
    };
    for (const auto& c : cases) {
        auto lengths = LocalDurationReader::lengths(c.text, c.pending);
        ASSERT_TRUE(lengths) << c.name;
        EXPECT_DOUBLE_EQ(lengths->playable, c.playable) << c.name;
        EXPECT_DOUBLE_EQ(lengths->full, c.full) << c.name;
    }
    // Text that is not a playlist, and empty text, give no lengths at all rather than zeros;
    // compare "nothing stored yet", which gives 0 and 5.
    EXPECT_FALSE(LocalDurationReader::lengths("<html>not found</html>", {}));
    EXPECT_FALSE(LocalDurationReader::lengths("", {}));
}

TEST(LocalDurationReader, ReadsThroughTheLocalServerAndRefusesWhatItCannotUse) {
    base::ScopedManualMainLoop loop;
    testing_support::TestSandbox sandbox;
    const std::string root = sandbox.documents() + "/http";
    std::filesystem::create_directories(root + "/s/v/1");
    const std::string text = "#EXTM3U\n" + live("#EXTINF:2,", kM1);
    base::Files::writeAtomically(root + "/s/v/1/playlist.m3u8", text);
    // The file holds kMaxBytes + 10 characters after the header, so it is over the reader's cap
    // and read() refuses it.
    base::Files::writeAtomically(root + "/s/v/1/big.m3u8",
                           "#EXTM3U\n" + std::string(static_cast<size_t>(LocalDurationReader::kMaxBytes) + 10, '#'));
    http::HttpFileServer server;
    server.setDocumentRoot(root + "/");
    // Port 0 lets the server pick a free port, read back through port() below; start() gives an
    // empty result on success, as the assert expects.
    server.setPort(0);
    ASSERT_FALSE(server.start());
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/s/v/1/";

    EXPECT_EQ(LocalDurationReader::read(base + "playlist.m3u8"), text);
    EXPECT_FALSE(LocalDurationReader::read(base + "missing.m3u8"));
    EXPECT_FALSE(LocalDurationReader::read(base + "big.m3u8"));
    server.stop();
    // Once the server stops, the same address yields nothing.
    EXPECT_FALSE(LocalDurationReader::read(base + "playlist.m3u8"));
}

// The read holds the main thread: a playlist that comes steadily, well above any rate floor, but
// would take long, ends at the read's time-out counted from its start.
TEST(LocalDurationReader, AReadThatWouldOutlastItsTimeOutEndsThere) {
    base::ScopedManualMainLoop loop;
    testing_support::LoopbackServer server;
    // 3 KB/s of some 100 KB: half a minute.
    server.on("/slow.m3u8",
              testing_support::LoopbackServer::Response::text("#EXTM3U\n" + std::string(100000, '#')).trickling(0.1, 300));
    // Nothing is returned, and the single request shows the reader did not retry.
    EXPECT_FALSE(LocalDurationReader::read(server.url("slow.m3u8")));
    EXPECT_EQ(server.requestCount("/slow.m3u8"), 1u);
}

}  // namespace
