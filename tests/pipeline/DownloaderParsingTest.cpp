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
        {"blanks around the variant's line", "#EXT-X-STREAM-INF:BANDWIDTH=10\n  hd.m3u8 \n", true,
         "http://127.0.0.1:8080/show/hd.m3u8"},
        {"an empty line and a comment before the variant's line",
         "#EXT-X-STREAM-INF:BANDWIDTH=10\r\n\r\n# hd\r\nhd.m3u8\r\n", true, "http://127.0.0.1:8080/show/hd.m3u8"},
        {"a tag before the variant's line", "#EXT-X-STREAM-INF:BANDWIDTH=10\n#EXT-X-MEDIA:x\nhd.m3u8\n", true,
         "http://127.0.0.1:8080/show/hd.m3u8"},
        {"a variant with no line before the next is passed over",
         "#EXT-X-STREAM-INF:BANDWIDTH=90\n#EXT-X-MEDIA:x\n#EXT-X-STREAM-INF:BANDWIDTH=10\nsd.m3u8\n", true,
         "http://127.0.0.1:8080/show/sd.m3u8"},
        {"no variant has a line", "#EXT-X-STREAM-INF:BANDWIDTH=10\n\n#EXT-X-ENDLIST\n", false, std::nullopt},
        {"a media playlist", "#EXTM3U\n#EXTINF:10,\nseg0.ts\n#EXT-X-ENDLIST\n", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto choice = VideoDownloader::chooseVariant(c.text, kMaster);
        EXPECT_EQ(choice.isMaster, c.isMaster) << c.name;
        EXPECT_EQ(choice.url, c.chosen) << c.name;
    }
}

// A variant whose sound comes only from renditions of their own would cache silent.
TEST(DownloaderVariant, TellsWhenTheChosenVariantsSoundIsARenditionOfItsOwn) {
    const std::string apart = "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",URI=\"a1.m3u8\"\n"
                              "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"y\",URI=\"a2.m3u8\"\n";
    const std::string inside = "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"b\",NAME=\"main\",DEFAULT=YES\n"
                               "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"b\",NAME=\"alt\",URI=\"b2.m3u8\"\n";
    const std::string subtitles = "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"zh\",URI=\"s.m3u8\"\n";
    const struct {
        const char* name;
        std::string text;
        bool separate;
    } cases[] = {
        {"the best variant's group has only renditions with addresses",
         apart + inside + "#EXT-X-STREAM-INF:BANDWIDTH=10,AUDIO=\"b\"\nlow.m3u8\n"
                          "#EXT-X-STREAM-INF:BANDWIDTH=20,CODECS=\"avc1,mp4a\",AUDIO=\"a\"\nhigh.m3u8\n",
         true},
        {"a rendition without an address is the variant's own sound",
         apart + inside + "#EXT-X-STREAM-INF:BANDWIDTH=10,AUDIO=\"a\"\nlow.m3u8\n"
                          "#EXT-X-STREAM-INF:BANDWIDTH=20,AUDIO=\"b\"\nhigh.m3u8\n",
         false},
        {"no audio group", apart + "#EXT-X-STREAM-INF:BANDWIDTH=20\nhigh.m3u8\n", false},
        {"a group no rendition belongs to", apart + "#EXT-X-STREAM-INF:BANDWIDTH=20,AUDIO=\"z\"\nhigh.m3u8\n", false},
        {"subtitles are no sound", subtitles + "#EXT-X-STREAM-INF:BANDWIDTH=20,SUBTITLES=\"s\"\nhigh.m3u8\n", false},
    };
    for (const auto& c : cases) {
        const auto choice = VideoDownloader::chooseVariant(c.text, kMaster);
        ASSERT_TRUE(choice.url) << c.name;
        EXPECT_EQ(choice.separateAudio, c.separate) << c.name;
    }
}

struct AddressCase {
    std::string uri, base;
    std::optional<std::string> expected;
};

void expectAddresses(const std::vector<AddressCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(VideoDownloader::segmentAddress(c.uri, c.base), c.expected) << c.uri << " against " << c.base;
    }
}

const std::string kList = "http://a.com/p/list.m3u8";

// A segment's key is the MD5 of its address: where the earlier hand-made join was right, the
// address stays byte for byte what it gave (these are its results), so half-cached episodes keep
// their keys.
TEST(DownloaderSegmentAddress, KeepsEveryAddressTheEarlierJoinGotRight) {
    expectAddresses({
        // Absolute lines keep their own text, bytes outside ASCII percent-encoded in upper case.
        {"http://cdn/x.ts", kList, "http://cdn/x.ts"},
        {"https://cdn/x.ts", kList, "https://cdn/x.ts"},
        {"http://cdn:8080/x.ts?sig=1&b=2", kList, "http://cdn:8080/x.ts?sig=1&b=2"},
        {"https://cdn/剧/第1集.ts?k=值", kList, "https://cdn/%E5%89%A7/%E7%AC%AC1%E9%9B%86.ts?k=%E5%80%BC"},
        {"http://[::1]:8080/x.ts", kList, "http://[::1]:8080/x.ts"},
        {"http://cdn/a/../x.ts", kList, "http://cdn/a/../x.ts"},
        {"http://u:p@cdn/x.ts", kList, "http://u:p@cdn/x.ts"},
        {"http://cdn/x.ts#t", kList, "http://cdn/x.ts#t"},
        {"https://cdn:443/x.ts", kList, "https://cdn:443/x.ts"},
        // Rooted lines, with and without a port, a query or IPv6.
        {"/seg/1.ts", "http://a.com:8080/p/list.m3u8", "http://a.com:8080/seg/1.ts"},
        {"/seg/1.ts", "http://a.com/p/list.m3u8?k=v", "http://a.com/seg/1.ts"},
        {"/seg/1.ts?x=1", "http://[::1]:8080/p/l.m3u8", "http://[::1]:8080/seg/1.ts?x=1"},
        {"/剧/1.ts", kList, "http://a.com/%E5%89%A7/1.ts"},
        {"/1.ts", "HTTP://A.com:81/P/list.m3u8", "HTTP://A.com:81/1.ts"},
        // Relative lines against a file, with and without a query.
        {"1.ts", "http://a.com/p/q/list.m3u8?k=v&x=1", "http://a.com/p/q/1.ts"},
        {"1.ts", "http://a.com/p/q/list.m3u8", "http://a.com/p/q/1.ts"},
        {"1.ts?sig=2", "http://a.com/list.m3u8", "http://a.com/1.ts?sig=2"},
        {"片1.ts", "http://a.com/剧/list.m3u8", "http://a.com/%E5%89%A7/%E7%89%871.ts"},
        {"1.ts", "http://a.com/%E5%89%A7/list.m3u8", "http://a.com/%E5%89%A7/1.ts"},
        {"a%20b.ts", "http://a.com/list.m3u8", "http://a.com/a%20b.ts"},
        {"1.ts", "http://[::1]:8080/p/l.m3u8", "http://[::1]:8080/p/1.ts"},
        {"1.ts", "http://u:p@a.com:81/p/list.m3u8", "http://u:p@a.com:81/p/1.ts"},
        {"1.ts", "HTTP://A.com/P/list.m3u8", "HTTP://A.com/P/1.ts"},
        {"1.ts", "https://a.com:443/p/list.m3u8", "https://a.com:443/p/1.ts"},
        {"1.ts", "http://a.com", "http://a.com/1.ts"},
        {"1.ts", "http://a.com?x=1", "http://a.com/1.ts"},
        {"1.ts", "http://a.com/p/list.m3u8#frag", "http://a.com/p/1.ts"},
        {"seg.ts#t", kList, "http://a.com/p/seg.ts#t"},
        {"seg_00:01.ts", kList, "http://a.com/p/seg_00:01.ts"},
        {"1.ts", "http://a.com/p/list.m3u8?", "http://a.com/p/1.ts"},
        // An empty query or fragment stays, in every form of line.
        {"1.ts?", kList, "http://a.com/p/1.ts?"},
        {"1.ts#", kList, "http://a.com/p/1.ts#"},
        {"1.ts?#", kList, "http://a.com/p/1.ts?#"},
        {"seg.ts?#t", kList, "http://a.com/p/seg.ts?#t"},
        {"/1.ts?", kList, "http://a.com/1.ts?"},
        {"http://o/x.ts?", kList, "http://o/x.ts?"},
        // Hosts and ports as the playlist's address writes them, however else they could be written.
        {"1.ts", "http://127.1/p/list.m3u8", "http://127.1/p/1.ts"},
        {"1.ts", "http://0x7f.0.0.1/p/list.m3u8", "http://0x7f.0.0.1/p/1.ts"},
        {"1.ts", "http://[0:0:0:0:0:0:0:1]/p/list.m3u8", "http://[0:0:0:0:0:0:0:1]/p/1.ts"},
        {"1.ts", "http://a.com:0080/p/list.m3u8", "http://a.com:0080/p/1.ts"},
        {"1.ts", "http://a.com:/p/list.m3u8", "http://a.com:/p/1.ts"},
        {"1.ts", "http://a%2Dcom/p/list.m3u8", "http://a%2Dcom/p/1.ts"},
        {"/1.ts", "http://127.1/p/list.m3u8", "http://127.1/1.ts"},
        {"/1.ts", "http://0x7f.0.0.1:81/p/list.m3u8", "http://0x7f.0.0.1:81/1.ts"},
        {"/1.ts", "http://[0:0:0:0:0:0:0:1]:8080/p/list.m3u8", "http://[0:0:0:0:0:0:0:1]:8080/1.ts"},
        {"/1.ts", "http://a.com:0080/p/list.m3u8", "http://a.com:0080/1.ts"},
        {"/1.ts", "http://a%2Dcom/p/list.m3u8", "http://a%2Dcom/1.ts"},
        {"http://127.1/x.ts", kList, "http://127.1/x.ts"},
        // A playlist address ending in a dot segment: only its last segment goes.
        {"1.ts", "http://a.com/p/q/..", "http://a.com/p/q/1.ts"},
        {"1.ts", "http://a.com/p/q/.", "http://a.com/p/q/1.ts"},
    });
}

// Where the earlier join went wrong, RFC 3986 decides.
TEST(DownloaderSegmentAddress, ReadsEveryOtherLineAsRfc3986Says) {
    expectAddresses({
        // A folder keeps its last folder, query or not.
        {"seg.ts", "http://h/a/b/", "http://h/a/b/seg.ts"},
        {"seg.ts", "http://h/a/b/?t=1", "http://h/a/b/seg.ts"},
        // A scheme in any case makes a line absolute, "http" at the start of a name does not.
        {"HTTP://o/x.ts", kList, "HTTP://o/x.ts"},
        {"httpseg0.ts", kList, "http://a.com/p/httpseg0.ts"},
        {"//o:2/x.ts", kList, "http://o:2/x.ts"},
        // Dot segments go, as the HTTP client would drop them when it sends the request.
        {"../1.ts", kList, "http://a.com/1.ts"},
        {"./1.ts", kList, "http://a.com/p/1.ts"},
        {"?y", kList, "http://a.com/p/list.m3u8?y"},
        // A line naming its own host keeps it and its empty query as written.
        {"//o/x.ts?", kList, "http://o/x.ts?"},
        {"//0x7f.1:0080/x.ts", kList, "http://0x7f.1:0080/x.ts"},
        // A rooted line keeps the playlist's user information and empty port, as a relative one
        // always did.
        {"/1.ts", "http://u:p@a.com:81/p/list.m3u8", "http://u:p@a.com:81/1.ts"},
        {"/1.ts", "http://a.com:/p/list.m3u8", "http://a.com:/1.ts"},
        // A blank is no part of an address; the HTTP client refused it raw.
        {"http://cdn/剧 1.ts", kList, "http://cdn/%E5%89%A7%201.ts"},
        {"a b.ts", kList, "http://a.com/p/a%20b.ts"},
        // No web address: another scheme, no host, a bad port, or no playlist address to read against.
        {"ftp://o/x.ts", kList, std::nullopt},
        {"x:y.ts", kList, std::nullopt},
        {"http:x.ts", kList, std::nullopt},
        {"///x.ts", kList, std::nullopt},
        {"//:80/x.ts", kList, std::nullopt},
        {"http://o:0/x.ts", kList, std::nullopt},
        {"1.ts", "not an address", std::nullopt},
    });
}

// Blanks and a CR around a line are no part of it; a tag or a blank where the address should be
// is none, though RFC 3986 would read "#..." as the playlist's own address.
TEST(DownloaderSegmentAddress, TrimsLinesAndTakesNoTagOrBlankForAnAddress) {
    expectAddresses({
        {" seg.ts", kList, "http://a.com/p/seg.ts"},
        {"seg.ts \t", kList, "http://a.com/p/seg.ts"},
        {"\tseg.ts\r", kList, "http://a.com/p/seg.ts"},
        {"  http://cdn/x.ts ", kList, "http://cdn/x.ts"},
        {" a b.ts ", kList, "http://a.com/p/a%20b.ts"},
        {"#EXT-X-BYTERANGE:1000@0", kList, std::nullopt},
        {"  #EXT-X-DISCONTINUITY", kList, std::nullopt},
        {"#", kList, std::nullopt},
        {" \t ", kList, std::nullopt},
        // An empty reference names the playlist itself, which is never its own segment.
        {"", "http://a.com/p/list.m3u8?", std::nullopt},
        // A backslash in a line's own authority.
        {"//h\\@evil/x.ts", kList, std::nullopt},
        {"http://h\\@evil/x.ts", kList, std::nullopt},
    });
}

TEST(DownloaderEntryDuration, ReadsTheWholeSecondsRightAfterTheColon) {
    EXPECT_EQ(LocalPlaylist::entrySeconds("#EXTINF:0.96,"), 0);
    EXPECT_EQ(LocalPlaylist::entrySeconds("#EXTINF:1.0,"), 1);
    EXPECT_EQ(LocalPlaylist::entrySeconds("#EXTINF:10,title\r"), 10);
    EXPECT_EQ(LocalPlaylist::entrySeconds("#EXTINF:-1,"), std::nullopt);
    EXPECT_EQ(LocalPlaylist::entrySeconds("#EXTINF:,"), std::nullopt);
}

}  // namespace
