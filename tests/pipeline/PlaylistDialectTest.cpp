// The local playlist dialect, byte for byte, at each moment of a download.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "net/NSString_MD5.h"
#include "pipeline/DownloadFolder.h"
#include "pipeline/LocalPlaylist.h"
#include "platform/base/Files.h"
#include "support/TestSandbox.h"

namespace {

const std::string kBase = "http://127.0.0.1/hls/";

// The downloader resolves a URI line against its base address and hashes the result.
std::string md5OfUri(const std::string& uri) { return MD5Hash(uri.rfind("http", 0) == 0 ? uri : kBase + uri); }

std::string joined(const std::vector<std::string>& lines, const std::string& end = "\n") {
    std::string out;
    for (const auto& line : lines) out += line + end;
    return out;
}

std::string local(const std::string& md5) { return DownloadFolder::localSegmentAddress("a.com", "123", "2", md5); }

class PlaylistWorkedExample : public ::testing::TestWithParam<const char*> {};

// The worked example: two segments, every stage, with LF and with CR LF line ends.
TEST_P(PlaylistWorkedExample, EveryStageMatchesByteForByte) {
    const std::string end = GetParam();
    const std::string m1 = md5OfUri("seg1.ts");
    const std::string m2 = md5OfUri("seg2.ts");
    const std::string S = "http://127.0.0.1:12345/a.com/123/2";
    ASSERT_EQ(local(m1), S + "/" + m1 + ".ts");

    const std::string source = joined({"#EXTM3U", "#EXT-X-PLAYLIST-TYPE:VOD", "#EXT-X-TARGETDURATION:10",
                                       "#EXTINF:10.0,", "seg1.ts", "#EXTINF:8.5,", "seg2.ts", "#EXT-X-ENDLIST"},
                                      end);
    const std::string prepared =
        joined({"#EXTM3U", "", "#EXT-X-TARGETDURATION:10", "#CUSTOMER" + m1 + "#EXTINF:10.0,", "#" + m1,
                "#CUSTOMER" + m2 + "#EXTINF:8.5,", "#" + m2, "#CUSTONER END LIST"},
               end);
    const std::string firstStored =
        joined({"#EXTM3U", "", "#EXT-X-TARGETDURATION:10", "#EXTINF:10.0,", S + "/" + m1 + ".ts",
                "#CUSTOMER" + m2 + "#EXTINF:8.5,", "#" + m2, "#CUSTONER END LIST"},
               end);
    const std::string bothStored =
        joined({"#EXTM3U", "", "#EXT-X-TARGETDURATION:10", "#EXTINF:10.0,", S + "/" + m1 + ".ts", "#EXTINF:8.5,",
                S + "/" + m2 + ".ts", "#CUSTONER END LIST"},
               end);
    const std::string completed =
        joined({"#EXTM3U", "", "#EXT-X-TARGETDURATION:10", "#EXTINF:10.0,", S + "/" + m1 + ".ts", "#EXTINF:8.5,",
                S + "/" + m2 + ".ts", "#EXT-X-ENDLIST"},
               end);

    std::vector<std::string> asked;
    auto playlist = LocalPlaylist::fromSource(source, [&](const std::string& uri) {
        asked.push_back(uri);
        return md5OfUri(uri);
    });
    EXPECT_EQ(playlist.render(), prepared);
    EXPECT_EQ(asked, (std::vector<std::string>{"seg1.ts", "seg2.ts"})) << "URI lines never carry the CR";

    EXPECT_TRUE(playlist.markStored(m1, local(m1)));
    EXPECT_FALSE(playlist.markStored(m1, local(m1))) << "stored once";
    EXPECT_EQ(playlist.render(), firstStored);
    // A playlist read back from its text goes on exactly as the one that wrote it.
    auto readBack = LocalPlaylist::fromLocal(firstStored);
    EXPECT_TRUE(readBack.markStored(m2, local(m2)));
    EXPECT_TRUE(playlist.markStored(m2, local(m2)));
    EXPECT_EQ(playlist.render(), bothStored);
    EXPECT_EQ(readBack.render(), bothStored);
    EXPECT_TRUE(playlist.complete());
    EXPECT_EQ(playlist.render(), completed);
    EXPECT_EQ(LocalPlaylist::fromLocal(completed).render(), completed);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, PlaylistWorkedExample, ::testing::Values("\n", "\r\n"),
                         [](const auto& info) { return std::string(info.param[0] == '\r' ? "CRLF" : "LF"); });

TEST(PlaylistDialect, CrLfEntryKeepsTheCarriageReturnInsideTheExtinfLine) {
    const std::string m = md5OfUri("a.ts");
    auto playlist = LocalPlaylist::fromSource("#EXTINF:4,\r\na.ts\r\n", md5OfUri);
    EXPECT_EQ(playlist.render(), "#CUSTOMER" + m + "#EXTINF:4,\r\n#" + m + "\r\n");
    playlist.markStored(m, local(m));
    EXPECT_EQ(playlist.render(), "#EXTINF:4,\r\n" + local(m) + "\r\n");

    const auto entries = LocalPlaylist::sourceEntries("#EXTINF:4,\r\na.ts\r\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].extinf, "#EXTINF:4,\r");
    EXPECT_EQ(entries[0].uri, "a.ts");
}

TEST(PlaylistDialect, TwoEntriesOfOneAddressTurnLiveTogether) {
    const std::string m = md5OfUri("same.ts");
    auto playlist = LocalPlaylist::fromSource("#EXTINF:5,\nsame.ts\n#EXTINF:6,\nsame.ts\n", md5OfUri);
    EXPECT_EQ(playlist.render(), "#CUSTOMER" + m + "#EXTINF:5,\n#" + m + "\n#CUSTOMER" + m + "#EXTINF:6,\n#" + m + "\n");
    playlist.markStored(m, local(m));
    EXPECT_EQ(playlist.render(), "#EXTINF:5,\n" + local(m) + "\n#EXTINF:6,\n" + local(m) + "\n");
}

struct EdgeCase {
    const char* name;
    std::string source;
    std::vector<std::string> uris;  // the entries' address lines in order, "" for a hole
};
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class PlaylistEntries : public ::testing::TestWithParam<EdgeCase> {};

// Entries are read as HLS reads them: the address is the next line that is neither blank nor a
// tag or comment; an entry with no address before the next one or the end is a hole.
TEST_P(PlaylistEntries, EachEntryTakesTheNextLineThatIsAnAddress) {
    const EdgeCase& c = GetParam();
    std::vector<std::string> uris;
    for (const auto& entry : LocalPlaylist::sourceEntries(c.source)) uris.push_back(entry.uri);
    EXPECT_EQ(uris, c.uris);
    bool anyAddress = false;
    for (const auto& uri : c.uris) anyAddress = anyAddress || !uri.empty();
    EXPECT_EQ(LocalPlaylist::hasEntry(c.source), anyAddress);
    // The rewrite takes exactly the entries that sourceEntries() reports, holes included, and
    // reads every one of them back as pending.
    std::vector<std::string> asked;
    const auto playlist = LocalPlaylist::fromSource(c.source, [&](const std::string& uri) {
        asked.push_back(uri);
        return md5OfUri(uri);
    });
    EXPECT_EQ(asked, c.uris);
    const auto entries = LocalPlaylist::fromLocal(playlist.render()).entries();
    ASSERT_EQ(entries.size(), c.uris.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_TRUE(entries[i].pending) << i;
        EXPECT_EQ(entries[i].md5, md5OfUri(c.uris[i])) << i;
    }
    // Once every segment is stored, every entry reads back live.
    auto stored = LocalPlaylist::fromLocal(playlist.render());
    for (const auto& uri : c.uris) stored.markStored(md5OfUri(uri), local(md5OfUri(uri)));
    const auto live = LocalPlaylist::fromLocal(stored.render()).entries();
    ASSERT_EQ(live.size(), c.uris.size());
    for (size_t i = 0; i < live.size(); ++i) EXPECT_FALSE(live[i].pending) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaylistEntries,
    ::testing::Values(
        EdgeCase{"AbsoluteAndQueryUris", "#EXTINF:2,\nhttp://127.0.0.1/a.ts?k=1\n#EXTINF:2,\n/b.ts\n",
                 {"http://127.0.0.1/a.ts?k=1", "/b.ts"}},
        EdgeCase{"NoDurationDigits", "#EXTINF:-1,\nx.ts", {"x.ts"}},
        EdgeCase{"NoDurationAtAll", "#EXTINF:\nx.ts\n#EXTINF:\r\ny.ts\r\n", {"x.ts", "y.ts"}},
        EdgeCase{"EmptyLinesBeforeTheAddress", "#EXTINF:3,\n\nx.ts\n#EXTINF:3,\r\n\r\n\r\ny.ts\r\n", {"x.ts", "y.ts"}},
        EdgeCase{"BlankLineBeforeTheAddress", "#EXTINF:3,\n \t \nx.ts\n", {"x.ts"}},
        EdgeCase{"ByteRangeBeforeTheAddress", "#EXTINF:3,\n#EXT-X-BYTERANGE:100@0\nx.ts\n", {"x.ts"}},
        EdgeCase{"CommentAndTagsBeforeTheAddress", "#EXTINF:3,\n# note\n#EXT-X-DISCONTINUITY\n\nx.ts\n", {"x.ts"}},
        EdgeCase{"CommentLikeAMarkerBeforeTheAddress", "#EXTINF:3,\n#0123456789abcdef0123456789abcdef\nx.ts\n", {"x.ts"}},
        EdgeCase{"BlanksAroundTheTag", "  #EXTINF:3,\nx.ts\n", {"x.ts"}},
        EdgeCase{"ATagInsideALineIsNoEntry", "x#EXTINF:3,\ny.ts\n", {}},
        EdgeCase{"NoAddressBeforeTheNextEntry", "#EXTINF:3,\n#EXT-X-BYTERANGE:100@0\n#EXTINF:4,\ny.ts\n", {"", "y.ts"}},
        EdgeCase{"NoAddressBeforeTheEnd", "#EXTINF:3,\nx.ts\n#EXTINF:4,\n\n#EXT-X-ENDLIST\n", {"x.ts", ""}},
        EdgeCase{"LastLineWithoutLineFeed", "#EXTM3U\n#EXTINF:3,", {""}}),
    [](const auto& info) { return std::string(info.param.name); });

// The lines between an entry's tag and its address stay where they stand through every stage, so
// a byte range stays in force over the local address.
TEST(PlaylistDialect, LinesBetweenTheTagAndTheAddressStayInPlace) {
    for (const std::string end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end == "\n" ? "LF" : "CR LF");
        const std::string m = md5OfUri("index.ts");
        const std::string source = joined({"#EXTM3U", "#EXTINF:2.0,", "#EXT-X-BYTERANGE:6580@0", "index.ts", "#EXTINF:2.0,",
                                           "", "# note", "#EXT-X-BYTERANGE:6016@6580", "index.ts", "#EXT-X-ENDLIST"},
                                          end);
        auto playlist = LocalPlaylist::fromSource(source, md5OfUri);
        EXPECT_EQ(playlist.render(),
                  joined({"#EXTM3U", "#CUSTOMER" + m + "#EXTINF:2.0,", "#EXT-X-BYTERANGE:6580@0", "#" + m,
                          "#CUSTOMER" + m + "#EXTINF:2.0,", "", "# note", "#EXT-X-BYTERANGE:6016@6580", "#" + m,
                          "#CUSTONER END LIST"},
                         end));
        ASSERT_EQ(LocalPlaylist::fromLocal(playlist.render()).entries().size(), 2u);
        playlist.markStored(m, local(m));
        playlist.complete();
        EXPECT_EQ(playlist.render(),
                  joined({"#EXTM3U", "#EXTINF:2.0,", "#EXT-X-BYTERANGE:6580@0", local(m), "#EXTINF:2.0,", "", "# note",
                          "#EXT-X-BYTERANGE:6016@6580", local(m), "#EXT-X-ENDLIST"},
                         end));
        const auto back = LocalPlaylist::fromLocal(playlist.render());
        EXPECT_DOUBLE_EQ(back.totalDuration(), 4.0);
        EXPECT_EQ(back.firstPendingEntry(), std::nullopt);
    }
}

// A hole gets a marker line of its own right after its tag, with the tag's line end; what
// followed the tag stays.
TEST(PlaylistDialect, AHoleStaysPendingOnAMarkerLineOfItsOwn) {
    const std::string h = md5OfUri("");
    const std::string y = md5OfUri("y.ts");
    EXPECT_EQ(LocalPlaylist::fromSource("#EXTINF:3,\r\n#EXT-X-BYTERANGE:9\r\n#EXTINF:4,\r\ny.ts\r\n", md5OfUri).render(),
              "#CUSTOMER" + h + "#EXTINF:3,\r\n#" + h + "\r\n#EXT-X-BYTERANGE:9\r\n#CUSTOMER" + y + "#EXTINF:4,\r\n#" + y +
                  "\r\n");
    EXPECT_EQ(LocalPlaylist::fromSource("#EXTINF:3,", md5OfUri).render(), "#CUSTOMER" + h + "#EXTINF:3,\n#" + h);
}

// Local playlists written before entries were read this way stay readable: pending and stored
// entries with their address right after the tag, and a hole whose tag line the marker replaced.
TEST(PlaylistReadBack, PlaylistsOfEarlierBuildsReadAsBefore) {
    const std::string m1 = MD5Hash("1"), m2 = MD5Hash("2"), h = MD5Hash("#");
    const std::string text = "#EXTM3U\n#EXTINF:4,\n" + local(m1) + "\n#CUSTOMER" + m2 + "#EXTINF:5,\n#" + m2 +
                             "\n#CUSTOMER" + h + "#EXTINF:6,\n#" + h + "\nseg.ts\n#CUSTONER END LIST\n";
    auto playlist = LocalPlaylist::fromLocal(text);
    const auto entries = playlist.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_FALSE(entries[0].pending);
    EXPECT_EQ(entries[1].md5, m2);
    EXPECT_EQ(entries[2].md5, h);
    EXPECT_EQ(playlist.firstPendingEntry(), 1u);
    EXPECT_EQ(playlist.render(), text);
    playlist.markStored(m2, local(m2));
    EXPECT_NE(playlist.render().find("#EXTINF:5,\n" + local(m2) + "\n"), std::string::npos);
}

TEST(PlaylistDialect, SourceWithoutEndTagNeverGetsOne) {
    const std::string m = md5OfUri("x.ts");
    auto playlist = LocalPlaylist::fromSource("#EXTM3U\n#EXTINF:9,\nx.ts\n", md5OfUri);
    playlist.markStored(m, local(m));
    EXPECT_FALSE(playlist.complete()) << "nothing to restore";
    EXPECT_EQ(playlist.render(), "#EXTM3U\n#EXTINF:9,\n" + local(m) + "\n");
}

TEST(PlaylistDialect, EverythingOutsideTheEditsStaysByteForByte) {
    // Chinese text, an invalid UTF-8 byte and odd spacing pass through untouched.
    const std::string source = "#EXTM3U\n# 中文注释 \xff\n\n#EXT-X-KEY:METHOD=NONE\r\n#EXTINF:10,标题\nv.ts\n\n";
    const std::string m = md5OfUri("v.ts");
    EXPECT_EQ(LocalPlaylist::fromSource(source, md5OfUri).render(),
              "#EXTM3U\n# 中文注释 \xff\n\n#EXT-X-KEY:METHOD=NONE\r\n#CUSTOMER" + m + "#EXTINF:10,标题\n#" + m + "\n\n");
}

TEST(PlaylistDialect, StoringAnUnknownSegmentChangesNothing) {
    auto playlist = LocalPlaylist::fromSource("#EXTINF:9,\nx.ts\n", md5OfUri);
    const std::string prepared = playlist.render();
    EXPECT_FALSE(playlist.markStored(MD5Hash("other"), local(MD5Hash("other"))));
    EXPECT_FALSE(playlist.markStored("", "junk"));
    EXPECT_EQ(playlist.render(), prepared);
}

TEST(PlaylistDialect, ForcedCompletionKeepsPendingEntriesCommentedOut) {
    testing_support::TestSandbox sandbox;
    const std::string folder = DownloadFolder::createEpisodePath("a.com", "123", "2");
    const std::string path = folder + "/" + DownloadFolder::kPlaylistFileName;
    const std::string m1 = md5OfUri("1.ts");
    auto playlist = LocalPlaylist::fromSource("#EXTINF:9,\n1.ts\n#EXTINF:9,\n2.ts\n#EXT-X-ENDLIST\n", md5OfUri);
    playlist.markStored(m1, local(m1));
    ASSERT_TRUE(playlist.writeFile(path));

    EXPECT_TRUE(LocalPlaylist::completeFile(path));
    const std::string m2 = md5OfUri("2.ts");
    EXPECT_EQ(base::Files::readText(path).value_or(""),
              "#EXTINF:9,\n" + local(m1) + "\n#CUSTOMER" + m2 + "#EXTINF:9,\n#" + m2 + "\n#EXT-X-ENDLIST\n");

    const std::string missing = folder + "/missing.m3u8";
    EXPECT_FALSE(LocalPlaylist::completeFile(missing));
    EXPECT_FALSE(base::Files::exists(missing));
}

// What the player's duration sync reads of a local playlist while the episode downloads.
TEST(PlaylistReadBack, DurationsAndTheFirstPendingEntry) {
    struct Case {
        const char* name;
        std::string end;
        std::vector<std::string> durations;  // "#EXTINF:" values in order
        std::vector<int> stored;             // indices of stored segments
        double total;
        std::optional<size_t> firstPending;
        double playable;
    };
    const std::vector<Case> cases = {
        {"none stored", "\n", {"10.0,", "8.5,", "4,"}, {}, 22.5, 0, 0},
        {"a gap after the first", "\n", {"10.0,", "8.5,", "4,"}, {0, 2}, 22.5, 1, 10.0},
        {"all stored, CR LF", "\r\n", {"2.002,", "2.002,", "1.5,title"}, {0, 1, 2}, 5.504, std::nullopt, 5.504},
        {"no number reads as nothing", "\n", {"-1,", "abc", "3.25,"}, {0}, 3.25, 1, 0},
    };
    for (const auto& c : cases) {
        std::string source = "#EXTM3U" + c.end + "#EXT-X-TARGETDURATION:10" + c.end;
        for (size_t i = 0; i < c.durations.size(); ++i) {
            source += "#EXTINF:" + c.durations[i] + c.end + "s" + std::to_string(i) + ".ts" + c.end;
        }
        source += "#EXT-X-ENDLIST" + c.end;
        auto writer = LocalPlaylist::fromSource(source, md5OfUri);
        for (int i : c.stored) {
            const std::string m = md5OfUri("s" + std::to_string(i) + ".ts");
            writer.markStored(m, local(m));
        }
        const auto playlist = LocalPlaylist::fromLocal(writer.render());
        EXPECT_NEAR(playlist.totalDuration(), c.total, 1e-9) << c.name;
        EXPECT_EQ(playlist.firstPendingEntry(), c.firstPending) << c.name;
        EXPECT_NEAR(playlist.playableDuration(), c.playable, 1e-9) << c.name;
        const auto entries = playlist.entries();
        ASSERT_EQ(entries.size(), c.durations.size()) << c.name;
        if (c.firstPending) {
            EXPECT_EQ(entries[*c.firstPending].md5, md5OfUri("s" + std::to_string(*c.firstPending) + ".ts")) << c.name;
        }
    }
}

TEST(PlaylistReadBack, ReadsAFileAndSaysWhenThereIsNone) {
    testing_support::TestSandbox sandbox;
    const std::string folder = DownloadFolder::createEpisodePath("a.com", "123", "2");
    const std::string path = folder + "/" + DownloadFolder::kPlaylistFileName;
    EXPECT_FALSE(LocalPlaylist::readFile(path).has_value());
    ASSERT_TRUE(LocalPlaylist::fromSource("#EXTM3U\n#EXTINF:6.5,\na.ts\n", md5OfUri).writeFile(path));
    const auto playlist = LocalPlaylist::readFile(path);
    ASSERT_TRUE(playlist.has_value());
    EXPECT_DOUBLE_EQ(playlist->totalDuration(), 6.5);
    EXPECT_EQ(playlist->firstPendingEntry(), 0u);
}

// Keys and init maps point at their local files from the preparation on; an entry stays commented
// out until its segment and the key and map in force at its address line are all stored. Both the
// playlist in memory and its text read back say so.
TEST(PlaylistDialect, KeysAndMapsPointAtTheirLocalFilesAndHoldTheirSegmentsBack) {
    const std::string s0 = md5OfUri("s0.ts"), s1 = md5OfUri("s1.ts"), s2 = md5OfUri("s2.ts");
    const std::string k = md5OfUri("k.key"), m = md5OfUri("init.mp4");
    const auto tagAddress = [](const std::string& uri) -> std::optional<std::string> {
        if (uri.starts_with("data:")) return std::nullopt;
        return local(md5OfUri(uri));
    };
    const std::string source = joined({"#EXTM3U", "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"720@0\"", "#EXTINF:2,",
                                       "#EXT-X-KEY:METHOD=AES-128,URI=\"k.key\",IV=0x1", "s0.ts",
                                       "#EXT-X-KEY:METHOD=NONE", "#EXTINF:2,", "s1.ts",
                                       "#EXT-X-KEY:METHOD=AES-128,URI=\"data:;base64,AAECAwQFBgcICQoLDA0ODw==\"",
                                       "#EXTINF:2,", "s2.ts"},
                                      "\r\n");
    auto playlist = LocalPlaylist::fromSource(source, md5OfUri, tagAddress);
    EXPECT_EQ(playlist.render(),
              joined({"#EXTM3U", "#EXT-X-MAP:URI=\"" + local(m) + "\",BYTERANGE=\"720@0\"", "#CUSTOMER" + s0 + "#EXTINF:2,",
                      "#EXT-X-KEY:METHOD=AES-128,URI=\"" + local(k) + "\",IV=0x1", "#" + s0, "#EXT-X-KEY:METHOD=NONE",
                      "#CUSTOMER" + s1 + "#EXTINF:2,", "#" + s1,
                      "#EXT-X-KEY:METHOD=AES-128,URI=\"data:;base64,AAECAwQFBgcICQoLDA0ODw==\"",
                      "#CUSTOMER" + s2 + "#EXTINF:2,", "#" + s2},
                     "\r\n"));
    EXPECT_FALSE(playlist.namesForeignFiles());

    auto pending = [](const LocalPlaylist& p) {
        std::vector<bool> out;
        for (const auto& entry : p.entries()) out.push_back(entry.pending);
        return out;
    };
    struct Step {
        std::string md5;
        std::vector<bool> pending;
    };
    // The key opens s0 only; s1 and s2 wait for the map alone.
    const std::vector<Step> steps = {{s0, {true, true, true}},
                                     {s1, {true, true, true}},
                                     {k, {true, true, true}},
                                     {m, {false, false, true}},
                                     {s2, {false, false, false}}};
    std::vector<std::string> stored;
    for (const auto& step : steps) {
        EXPECT_TRUE(playlist.markStored(step.md5, local(step.md5)));
        stored.push_back(step.md5);
        EXPECT_EQ(pending(playlist), step.pending) << stored.size();
        auto back = LocalPlaylist::fromLocal(playlist.render());
        EXPECT_EQ(pending(back), step.pending) << stored.size();
        // A resume marks the stored files on the file it reads and gets the same text.
        for (const auto& md5 : stored) back.markStored(md5, local(md5));
        EXPECT_EQ(back.render(), playlist.render()) << stored.size();
    }
    const auto played = LocalPlaylist::sourceEntries(playlist.render());
    ASSERT_EQ(played.size(), 3u);
    EXPECT_EQ(played[0].uri, local(s0));
    EXPECT_EQ(played[2].uri, local(s2));
}

// Every file in force at an entry's address line holds it back: each key in force (keys of other
// KEYFORMATs stay in force beside a new one, one of the same format replaces it, METHOD=NONE ends
// them all), the map in force and every key in force at that map's own tag. Files are named by
// their source lines; after each step the entries' pending states read the same in memory, in the
// text read back, and in that text once a resume marks the same files on it.
TEST(PlaylistDialect, EveryKeyInForceAndTheKeysOfTheMapHoldAnEntryBack) {
    const auto tagAddress = [](const std::string& uri) -> std::optional<std::string> {
        if (uri.starts_with("data:")) return std::nullopt;
        return local(md5OfUri(uri));
    };
    const std::string key = "#EXT-X-KEY:METHOD=AES-128,URI=";
    const std::string inlineKey = "\"data:;base64,AAECAwQFBgcICQoLDA0ODw==\"";
    struct Step {
        std::string file;
        std::vector<bool> pending;
    };
    const struct Case {
        const char* name;
        std::vector<std::string> source;
        std::vector<Step> steps;
    } cases[] = {
        {"the map is encrypted under an earlier key than its segment",
         {"#EXTM3U", key + "\"k0.key\",IV=0x1", "#EXT-X-MAP:URI=\"init.mp4\"", key + "\"k1.key\",IV=0x2", "#EXTINF:2,",
          "s0.ts"},
         {{"s0.ts", {true}}, {"k1.key", {true}}, {"init.mp4", {true}}, {"k0.key", {false}}}},
        {"two key formats in force at once",
         {"#EXTM3U", key + "\"k0.key\"", key + "\"k1.key\",KEYFORMAT=\"com.example.b\"", "#EXTINF:2,", "s0.ts",
          key + "\"k2.key\",KEYFORMAT=\"com.example.b\"", "#EXTINF:2,", "s1.ts"},
         {{"s0.ts", {true, true}},
          {"s1.ts", {true, true}},
          {"k1.key", {true, true}},
          {"k2.key", {true, true}},
          {"k0.key", {false, false}}}},
        {"a key of the same format replaces the one before",
         {"#EXTM3U", key + "\"k0.key\",KEYFORMAT=\"identity\"", "#EXTINF:2,", "s0.ts", key + "\"k1.key\"",
          "#EXTINF:2,", "s1.ts"},
         {{"s1.ts", {true, true}}, {"k1.key", {true, false}}, {"s0.ts", {true, false}}, {"k0.key", {false, false}}}},
        {"an inline key of a format needs no file",
         {"#EXTM3U", key + "\"k0.key\",KEYFORMAT=\"b\"", key + inlineKey + ",KEYFORMAT=\"b\"", "#EXTINF:2,", "s0.ts"},
         {{"s0.ts", {false}}}},
        {"METHOD=NONE ends every format's key, before a map too",
         {"#EXTM3U", key + "\"k0.key\"", key + "\"k1.key\",KEYFORMAT=\"b\"", "#EXTINF:2,", "s0.ts",
          "#EXT-X-KEY:METHOD=NONE", "#EXT-X-MAP:URI=\"init.mp4\"", "#EXTINF:2,", "s1.ts"},
         {{"s1.ts", {true, true}}, {"init.mp4", {true, false}}, {"s0.ts", {true, false}}, {"k0.key", {true, false}},
          {"k1.key", {false, false}}}},
        {"a later map brings only the keys in force at its own tag",
         {"#EXTM3U", key + "\"k0.key\"", "#EXT-X-MAP:URI=\"m0.mp4\"", "#EXTINF:2,", "s0.ts", "#EXT-X-KEY:METHOD=NONE",
          "#EXT-X-MAP:URI=\"m1.mp4\"", key + "\"k1.key\"", "#EXTINF:2,", "s1.ts"},
         {{"s0.ts", {true, true}},
          {"s1.ts", {true, true}},
          {"m1.mp4", {true, true}},
          {"k1.key", {true, false}},
          {"m0.mp4", {true, false}},
          {"k0.key", {false, false}}}},
    };
    auto pending = [](const LocalPlaylist& p) {
        std::vector<bool> out;
        for (const auto& entry : p.entries()) out.push_back(entry.pending);
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto playlist = LocalPlaylist::fromSource(joined(c.source), md5OfUri, tagAddress);
        EXPECT_FALSE(playlist.namesForeignFiles());
        std::vector<std::string> stored;
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.file);
            const std::string md5 = md5OfUri(step.file);
            ASSERT_TRUE(playlist.markStored(md5, local(md5)));
            stored.push_back(md5);
            EXPECT_EQ(pending(playlist), step.pending);
            const std::string text = playlist.render();
            auto back = LocalPlaylist::fromLocal(text);
            EXPECT_EQ(pending(back), step.pending);
            for (const auto& file : stored) back.markStored(file, local(file));
            EXPECT_EQ(back.render(), text);
            // A live entry is one the player reads; a pending one it never sees.
            EXPECT_EQ(LocalPlaylist::sourceEntries(text).size(),
                      static_cast<size_t>(std::count(step.pending.begin(), step.pending.end(), false)));
        }
    }
}

// Only the markers the rewrite wrote are markers: a source comment that names another segment's
// md5, or a line written like a pending entry, stays a comment before and after that segment is
// stored, in memory and in the text read back.
TEST(PlaylistDialect, SourceLinesWrittenLikeMarkersStayComments) {
    const std::string s1 = md5OfUri("s1.ts"), s2 = md5OfUri("s2.ts");
    const std::string source = joined({"#EXTM3U", "#EXTINF:4,", "#" + s2, "s1.ts", "#" + s1, "#EXTINF:5,", "s2.ts",
                                       "#CUSTOMER" + s1 + "#EXTINF:9,", "#" + s1, "#CUSTONER END LIST"});
    auto playlist = LocalPlaylist::fromSource(source, md5OfUri);
    const std::string prepared = joined({"#EXTM3U", "#CUSTOMER" + s1 + "#EXTINF:4,", "#" + s2, "#" + s1, "#" + s1,
                                         "#CUSTOMER" + s2 + "#EXTINF:5,", "#" + s2, "# CUSTOMER" + s1 + "#EXTINF:9,",
                                         "#" + s1, "# CUSTONER END LIST"});
    EXPECT_EQ(playlist.render(), prepared);
    for (const auto& first : {s2, s1}) {
        playlist.markStored(first, local(first));
        for (const auto& text : {playlist.render(), LocalPlaylist::fromLocal(playlist.render()).render()}) {
            const auto read = LocalPlaylist::fromLocal(text).entries();
            ASSERT_EQ(read.size(), 2u);
            EXPECT_EQ(read[0].pending, !playlist.isStored(s1));
            EXPECT_EQ(read[1].pending, !playlist.isStored(s2));
            EXPECT_NE(text.find("\n#" + s2 + "\n"), std::string::npos) << text;
        }
    }
    playlist.complete();
    EXPECT_EQ(playlist.render(), joined({"#EXTM3U", "#EXTINF:4,", "#" + s2, local(s1), "#" + s1, "#EXTINF:5,", local(s2),
                                         "# CUSTOMER" + s1 + "#EXTINF:9,", "#" + s1, "# CUSTONER END LIST"}));
}

// The playlist type goes only where it stands as its own tag line: never out of a comment or
// another line, where deleting it could join the text around it into a new tag.
TEST(PlaylistDialect, ThePlaylistTypeGoesOnlyAsItsOwnTagLine) {
    const struct {
        std::string line, rewritten;
    } cases[] = {
        {"#EXT-X-PLAYLIST-TYPE:VOD", ""},
        {"  #EXT-X-PLAYLIST-TYPE:VOD \r", "   \r"},
        {"#EXT#EXT-X-PLAYLIST-TYPE:VODINF:5,", "#EXT#EXT-X-PLAYLIST-TYPE:VODINF:5,"},
        {"# was #EXT-X-PLAYLIST-TYPE:VOD", "# was #EXT-X-PLAYLIST-TYPE:VOD"},
        {"#EXT-X-PLAYLIST-TYPE:VODX", "#EXT-X-PLAYLIST-TYPE:VODX"},
        {"#EXT-X-PLAYLIST-TYPE:EVENT", "#EXT-X-PLAYLIST-TYPE:EVENT"},
    };
    const std::string m = md5OfUri("a.ts");
    for (const auto& c : cases) {
        const std::string source = "#EXTM3U\n" + c.line + "\nx.ts\n#EXTINF:3,\na.ts\n";
        const auto playlist = LocalPlaylist::fromSource(source, md5OfUri);
        EXPECT_EQ(playlist.render(), "#EXTM3U\n" + c.rewritten + "\nx.ts\n#CUSTOMER" + m + "#EXTINF:3,\n#" + m + "\n") << c.line;
        EXPECT_EQ(playlist.entries().size(), 1u) << c.line;
    }
}

// The attribute lists of tags: quoted strings hold commas, names are matched whole.
TEST(PlaylistTags, AttributesAndTheFilesTagsName) {
    const std::string list = "METHOD=AES-128,URI=\"a,b.key\",IV=0x1F, KEYFORMAT=\"identity\"";
    EXPECT_EQ(LocalPlaylist::attribute(list, "URI"), "a,b.key");
    EXPECT_EQ(LocalPlaylist::attribute(list, "IV"), "0x1F");
    EXPECT_EQ(LocalPlaylist::attribute(list, "KEYFORMAT"), "identity");
    EXPECT_EQ(LocalPlaylist::attribute(list, "FORMAT"), std::nullopt);
    EXPECT_EQ(LocalPlaylist::attribute("URI=\"open", "URI"), std::nullopt);
    EXPECT_EQ(LocalPlaylist::attribute("X=\"URI=no\",URI=yes", "URI"), "yes");

    const std::string text = "#EXT-X-KEY:METHOD=NONE\n#EXT-X-KEY:URI=\"nomethod\"\n  #EXT-X-KEY:METHOD=AES-128,URI=\"k\"\r\n"
                             "#EXTINF:2,\n#EXT-X-MAP:URI=\"i.mp4\",BYTERANGE=\"10@0\"\nx#EXT-X-MAP:URI=\"no\"\n"
                             "#EXT-X-KEY:METHOD=SAMPLE-AES\n";
    const auto tags = LocalPlaylist::tagFiles(text);
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_TRUE(tags[0].isKey);
    EXPECT_EQ(tags[0].uri, "k");
    EXPECT_FALSE(tags[1].isKey);
    EXPECT_EQ(tags[1].uri, "i.mp4");
    EXPECT_TRUE(tags[2].isKey);
    EXPECT_EQ(tags[2].uri, std::nullopt);
}

// A playlist of an earlier build that names a key where the site had it still reads as before;
// it says that it names a file it does not hold.
TEST(PlaylistReadBack, AnEarlierBuildsPlaylistWithARemoteKeyReads) {
    const std::string m1 = MD5Hash("1"), m2 = MD5Hash("2");
    const std::string text = "#EXTM3U\n\n#EXT-X-KEY:METHOD=AES-128,URI=\"k.key\"\n#EXTINF:4,\n" + local(m1) +
                             "\n#CUSTOMER" + m2 + "#EXTINF:5,\n#" + m2 + "\n#CUSTONER END LIST\n";
    auto playlist = LocalPlaylist::fromLocal(text);
    EXPECT_TRUE(playlist.namesForeignFiles());
    EXPECT_EQ(playlist.firstPendingEntry(), 1u);
    EXPECT_EQ(playlist.render(), text);
    playlist.markStored(m2, local(m2));
    EXPECT_EQ(playlist.firstPendingEntry(), std::nullopt);
    EXPECT_NE(playlist.render().find("#EXTINF:5,\n" + local(m2) + "\n"), std::string::npos);
}

}  // namespace
