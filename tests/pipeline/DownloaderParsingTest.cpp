// The downloader's reading of master playlists, URI lines and entry durations.

#include <gtest/gtest.h>

#include "pipeline/LocalPlaylist.h"
#include "pipeline/VideoDownloader.h"

namespace {

struct VariantCase {
    const char* name;
    std::string text;
    bool isMaster;
    std::optional<std::string> chosen;
};

const std::string kMaster = "http://127.0.0.1:8080/show/master.m3u8?token=1";

TEST(DownloaderVariant, ChoosesTheHighestBandwidthWhateverTheLineEndsAndAttributeOrder) {
    const std::vector<VariantCase> cases = {
        {"CR LF, design order",
         "#EXTM3U\r\n#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=800000\r\nhttp://a/low.m3u8\r\n"
         "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=1200000\r\nhttp://a/high.m3u8\r\n",
         true, "http://a/high.m3u8"},
        {"equal bandwidths keep the first",
         "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=500\r\nhttp://a/one.m3u8\r\n"
         "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=500\r\nhttp://a/two.m3u8\r\n",
         true, "http://a/one.m3u8"},
        {"plain LF",
         "#EXTM3U\n#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=800000\nhttp://a/low.m3u8\n"
         "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=1200000\nhttp://a/high.m3u8\n",
         true, "http://a/high.m3u8"},
        {"attributes after the bandwidth, no program id",
         "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=640x360,CODECS=\"avc1.4d401e,mp4a.40.2\"\n"
         "http://a/mid.m3u8\n"
         "#EXT-X-STREAM-INF:RESOLUTION=320x180,BANDWIDTH=300000\nhttp://a/low.m3u8\n",
         true, "http://a/mid.m3u8"},
        {"AVERAGE-BANDWIDTH is not BANDWIDTH",
         "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=9000000,BANDWIDTH=100\nhttp://a/x.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=200,AVERAGE-BANDWIDTH=1\nhttp://a/y.m3u8\n",
         true, "http://a/y.m3u8"},
        {"bandwidth 0 is never chosen", "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=0\nhttp://a/zero.m3u8\n", true,
         std::nullopt},
        {"beyond 32 bits counts as the maximum, ties keep the first",
         "#EXT-X-STREAM-INF:BANDWIDTH=99999999999\nhttp://a/big.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=2147483647\nhttp://a/max.m3u8\n",
         true, "http://a/big.m3u8"},
        {"relative variant resolved against the master",
         "#EXT-X-STREAM-INF:BANDWIDTH=10\r\nhd/index.m3u8\r\n", true, "http://127.0.0.1:8080/show/hd/index.m3u8"},
        {"root-relative variant", "#EXT-X-STREAM-INF:BANDWIDTH=10\n/v/hd.m3u8\n", true,
         "http://127.0.0.1:8080/v/hd.m3u8"},
        {"a media playlist", "#EXTM3U\n#EXTINF:10,\nseg0.ts\n#EXT-X-ENDLIST\n", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto choice = VideoDownloader::chooseVariant(c.text, kMaster);
        EXPECT_EQ(choice.isMaster, c.isMaster) << c.name;
        EXPECT_EQ(choice.url, c.chosen) << c.name;
    }
}

TEST(DownloaderSegmentAddress, ResolvesUriLinesAgainstThePlaylistAddress) {
    struct Case {
        std::string uri, base, expected;
    };
    const std::vector<Case> cases = {
        {"http://cdn/x.ts", "http://a.com/p/list.m3u8", "http://cdn/x.ts"},
        {"https://cdn/x.ts", "http://a.com/p/list.m3u8", "https://cdn/x.ts"},
        {"/seg/1.ts", "http://a.com:8080/p/list.m3u8", "http://a.com:8080/seg/1.ts"},
        {"/seg/1.ts", "http://a.com/p/list.m3u8?k=v", "http://a.com/seg/1.ts"},
        {"1.ts", "http://a.com/p/q/list.m3u8?k=v&x=1", "http://a.com/p/q/1.ts"},
        {"../1.ts", "http://a.com/p/list.m3u8", "http://a.com/p/../1.ts"},
        {"1.ts?sig=2", "http://a.com/list.m3u8", "http://a.com/1.ts?sig=2"},
        // Bytes outside ASCII are percent-encoded, wherever they come from; ASCII stays as it is.
        {"片1.ts", "http://a.com/剧/list.m3u8", "http://a.com/%E5%89%A7/%E7%89%871.ts"},
        {"http://cdn/剧 1.ts", "http://a.com/list.m3u8", "http://cdn/%E5%89%A7 1.ts"},
        {"/剧/1.ts", "http://a.com/p/list.m3u8", "http://a.com/%E5%89%A7/1.ts"},
        {"a%20b.ts", "http://a.com/list.m3u8", "http://a.com/a%20b.ts"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VideoDownloader::segmentAddress(c.uri, c.base), c.expected) << c.uri << " against " << c.base;
    }
}

TEST(DownloaderEntryDuration, ReadsTheWholeSecondsRightAfterTheColon) {
    EXPECT_EQ(LocalPlaylist::entrySeconds("#EXTINF:0.96,"), 0);
    EXPECT_EQ(LocalPlaylist::entrySeconds("#EXTINF:1.0,"), 1);
    EXPECT_EQ(LocalPlaylist::entrySeconds("#EXTINF:10,title\r"), 10);
    EXPECT_EQ(LocalPlaylist::entrySeconds("#EXTINF:-1,"), std::nullopt);
    EXPECT_EQ(LocalPlaylist::entrySeconds("#EXTINF:,"), std::nullopt);
}

}  // namespace
