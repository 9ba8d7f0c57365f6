// An HLS episode cached over loopback: preparation, segments one at a time, completion, resume,
// the single active download and the failures that stop a download.

#include "DownloaderFixture.h"

#include <map>
#include <set>

#include <chrono>
#include <filesystem>
#include <thread>

#include "pipeline/LocalPlaylist.h"
#include "platform/base/Base64.h"
#include "platform/base/Text.h"
#include "support/SampleBackend.h"

namespace downloader_test {
namespace {

using testing_support::MediaServer;

// The source playlist as the finished local playlist must read: URI lines pointing at the local
// server, the playlist type gone, everything else byte for byte.
std::string finishedPlaylist(const std::string& source, const std::shared_ptr<VideoCached>& v,
                             const std::vector<std::string>& addresses, const std::string& prefix) {
    std::string text = base::Text::replaceAll(source, "#EXT-X-PLAYLIST-TYPE:VOD", "");
    for (size_t i = 0; i < addresses.size(); ++i) {
        const std::string name = prefix + std::to_string(i) + ".ts";
        const auto at = text.find("\n" + name);
        EXPECT_NE(at, std::string::npos);
        text.replace(at + 1, name.size(), "http://127.0.0.1:12345/" + *v->site + "/" + *v->videoid + "/" +
                                              *v->number + "/" + MD5Hash(addresses[i]) + ".ts");
    }
    return text;
}

TEST_F(DownloaderTest, CachesAnEpisodeFromAMasterPlaylistToTheEndTag) {
    for (const std::string lineEnd : {"\n", "\r\n"}) {
        SCOPED_TRACE(lineEnd == "\n" ? "LF" : "CR LF");
        const std::string dir = lineEnd == "\n" ? "/lf" : "/crlf";
        MediaServer::MediaOptions options;
        options.lineEnd = lineEnd;
        const auto addresses = server.addMediaPlaylist(dir + "/hd/index.m3u8", {3000, 2500, 4000, 100}, options);
        server.addMediaPlaylist(dir + "/sd/index.m3u8", {10}, options);
        server.addMaster(dir + "/master.m3u8",
                         {{800000, "sd/index.m3u8"}, {1200000, "hd/index.m3u8", "PROGRAM-ID=1,", ",RESOLUTION=1280x720"}},
                         lineEnd);
        auto v = video("42", "site.example", lineEnd == "\n" ? "1" : "2", server.url(dir + "/master.m3u8"));
        auto recorder = std::make_shared<Recorder>();

        // By the time the episode is reported finished, its last segment is on disk, stored and listed.
        const std::string lastFile = segmentFile(v, addresses.back());
        recorder->onFinished = [&](std::shared_ptr<VideoDownloader> d) {
            EXPECT_TRUE(base::Files::exists(lastFile));
            EXPECT_EQ(pendingRows(v), 0);
            EXPECT_EQ(storedRows(v), 4);
            const std::string text = playlistText(v);
            EXPECT_NE(text.find(localAddress(v, addresses.back())), std::string::npos);
            EXPECT_NE(text.find("#EXT-X-ENDLIST"), std::string::npos);
            EXPECT_EQ(status(key(v)), 1);
            EXPECT_EQ(inMap(key(v)), d) << "leaves the map only after the report";
        };
        add(v, recorder);
        EXPECT_FALSE(recorder->error.has_value());
        ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished == 1; }, kWait));
        loop->runUntilIdle();

        EXPECT_EQ(inMap(key(v)), nullptr);
        EXPECT_EQ(playlistText(v), finishedPlaylist(server.body(dir + "/hd/index.m3u8"), v, addresses, "seg"));
        for (size_t i = 0; i < addresses.size(); ++i) {
            EXPECT_EQ(base::Files::readText(segmentFile(v, addresses[i])), server.body(dir + "/hd/seg" + std::to_string(i) + ".ts"));
        }
        EXPECT_EQ(server.hits(dir + "/sd/index.m3u8"), 0);
        EXPECT_EQ(http::HttpClient::defaultUserAgent(), VideoDownloader::kDefaultUserAgent);
        for (const auto& request : server.requests()) {
            if (request.path.find(".ts") == std::string::npos) continue;
            EXPECT_EQ(request.userAgent, VideoDownloader::kMediaUserAgent);
            EXPECT_EQ(request.accept, "*/*");
            EXPECT_EQ(request.acceptEncoding, "identity");
        }
    }
}

// A resolver address answers with a redirect to the media: relative lines (of a media playlist,
// of a master's variant, of a variant that redirects in turn) belong to the address the playlist
// came from, and each segment is keyed by the address it is requested with.
TEST_F(DownloaderTest, RelativeLinesResolveAgainstTheAddressARedirectLedTo) {
    const auto media = server.addMediaPlaylist("/cdn/a/index.m3u8", {300, 400});
    const auto variant = server.addMediaPlaylist("/cdn/m/hd/index.m3u8", {500, 600});
    server.addMaster("/cdn/m/master.m3u8", {{900000, "hd/index.m3u8"}});
    const auto moved = server.addMediaPlaylist("/cdn/v/index.m3u8", {700, 800});
    server.setReply("/front/hd.m3u8", {.location = "/cdn/v/index.m3u8"});
    server.addMaster("/front/master.m3u8", {{900000, "hd.m3u8"}});
    server.setReply("/m3u8", {.location = "/cdn/a/index.m3u8"});
    server.setReply("/m3u8m", {.location = server.url("/cdn/m/master.m3u8")});
    struct Case {
        const char* name;
        std::string address;
        std::vector<std::string> segments;
    } cases[] = {
        {"media playlist", server.url("/m3u8?o=aHR0cA==&sid=1&v=1"), media},
        {"master playlist", server.url("/m3u8m?o=aHR0cA==&sid=2&v=1"), variant},
        {"variant", server.url("/front/master.m3u8"), moved},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = video("60", "s", std::to_string(++n), c.address);
        ASSERT_NO_FATAL_FAILURE(cacheAndCheckSegments(v, c.segments, server));
    }
}

// Lines the way RFC 3986 reads them, each episode cached to its end: every segment is fetched
// where its line points (a folder the resolver redirected to, another loopback port, a scheme in
// capitals, a name that merely begins with "http") and keyed by that address.
TEST_F(DownloaderTest, EverySegmentIsFetchedWhereItsLinePoints) {
    MediaServer other;
    testing_support::SampleBackend backend;
    const std::string otherHost = other.url("").substr(std::string("http:").size());  // "//127.0.0.1:<port>"

    const auto folder = server.addMediaPlaylist("/cdn/d/", {300, 400});
    MediaServer::MediaOptions http;
    http.segmentPrefix = "httpseg";
    const auto named = server.addMediaPlaylist("/n/index.m3u8", {500, 600}, http);
    std::string schemeRelative = "#EXTM3U\n";
    std::string capitals = "#EXTM3U\n";
    std::vector<std::string> elsewhere, upper;
    for (int i = 0; i < 2; ++i) {
        const std::string x = "/o/x" + std::to_string(i) + ".ts", y = "/u/y" + std::to_string(i) + ".ts";
        other.addFile(x, MediaServer::patternBody(700, i));
        other.addFile(y, MediaServer::patternBody(800, i));
        schemeRelative += "#EXTINF:10.0,\n" + otherHost + x + "\n";
        capitals += "#EXTINF:10.0,\nHTTP:" + otherHost + y + "\n";
        elsewhere.push_back(other.url(x));
        upper.push_back("HTTP:" + otherHost + y);
    }
    server.addFile("/s/index.m3u8", schemeRelative + "#EXT-X-ENDLIST\n");
    server.addFile("/c/index.m3u8", capitals + "#EXT-X-ENDLIST\n");

    struct Case {
        const char* name;
        std::string address;
        std::vector<std::string> segments;
        MediaServer* host;
    } cases[] = {
        {"a resolver redirecting to a folder with a query",
         backend.backBase() + "m3u8?o=" + base::Base64::encode(server.url("/cdn/d/?t=1")) + "&sid=1&v=1", folder,
         &server},
        {"names beginning with http", server.url("/n/index.m3u8"), named, &server},
        {"scheme-relative lines", server.url("/s/index.m3u8"), elsewhere, &other},
        {"a scheme in capitals", server.url("/c/index.m3u8"), upper, &other},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = video("61", "s", std::to_string(++n), c.address);
        ASSERT_NO_FATAL_FAILURE(cacheAndCheckSegments(v, c.segments, *c.host));
    }
}

// A line that names no web address is never fetched; the rest of the episode is.
TEST_F(DownloaderTest, LinesThatNameNoWebAddressStayCommentedOut) {
    const auto addresses = server.addMediaPlaylist("/f/index.m3u8", {100, 200});
    const std::string text = server.body("/f/index.m3u8");
    const std::string bad[] = {"ftp://127.0.0.1/x.ts", "///x.ts", "//:80/x.ts", "http:x.ts"};
    std::string withBad = text.substr(0, text.find("#EXT-X-ENDLIST"));
    for (const auto& line : bad) withBad += "#EXTINF:10.0,\n" + line + "\n";
    server.addFile("/f/bad.m3u8", withBad + "#EXT-X-ENDLIST\n");
    auto v = video("62", "s", "1", server.url("/f/bad.m3u8"));
    ASSERT_NO_FATAL_FAILURE(cacheAndCheckSegments(v, addresses, server));
    const std::string local = playlistText(v);
    for (const auto& line : bad) {
        EXPECT_NE(local.find("#EXTINF:10.0,\n#" + MD5Hash(line) + "\n"), std::string::npos) << line;
    }
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.path.find("x.ts"), std::string::npos) << request.path;
    }
}

// Blanks and a CR around a URI line are no part of its address; the whole line turns local.
TEST_F(DownloaderTest, LinesWithBlanksAroundThemCache) {
    const std::string lines[] = {" seg0.ts", "seg1.ts  ", "\tseg2.ts\t", " seg3.ts "};
    std::string text = "#EXTM3U\n";
    std::vector<std::string> segments;
    for (int i = 0; i < 4; ++i) {
        const std::string path = "/w/seg" + std::to_string(i) + ".ts";
        server.addFile(path, MediaServer::patternBody(300 + i, i));
        text += (i == 3 ? "#EXTINF:10,\r\n" + lines[i] + "\r\n" : "#EXTINF:10,\n" + lines[i] + "\n");
        segments.push_back(server.url(path));
    }
    server.addFile("/w/index.m3u8", text + "#EXT-X-ENDLIST\n");
    auto v = video("63", "s", "1", server.url("/w/index.m3u8"));
    ASSERT_NO_FATAL_FAILURE(cacheAndCheckSegments(v, segments, server));
    const std::string local = playlistText(v);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(local.find("#EXTINF:10,\n" + localAddress(v, segments[i]) + "\n"), std::string::npos) << i;
    }
    EXPECT_NE(local.find("#EXTINF:10,\r\n" + localAddress(v, segments[3]) + "\r\n"), std::string::npos);
}

// The source with every line named in `local` replaced by its local address, the playlist type gone.
std::string localised(const std::vector<std::string>& lines, const std::string& lineEnd,
                      const std::map<std::string, std::string>& local) {
    std::string text;
    for (const auto& line : lines) {
        if (line == "#EXT-X-PLAYLIST-TYPE:VOD") {
            text += lineEnd;
            continue;
        }
        const auto it = local.find(line);
        text += (it == local.end() ? line : it->second) + lineEnd;
    }
    return text;
}

std::vector<std::string> withHeader(std::vector<std::string> lines) {
    lines.insert(lines.begin(), {"#EXTM3U", "#EXT-X-TARGETDURATION:10"});
    lines.push_back("#EXT-X-ENDLIST");
    return lines;
}

// Entries are read as HLS reads them: blank lines, comments and tags may stand between an entry's
// tag and its address. Every segment is fetched and stored, the lines between stay where they
// stand, and every address line of the stored playlist points at the local server.
TEST_F(DownloaderTest, EntriesWithLinesBeforeTheirAddressCacheWhole) {
    struct Case {
        const char* name;
        std::string lineEnd;
        std::vector<std::string> lines;  // "seg<N>.ts" lines are the addresses
    };
    const std::vector<Case> cases = {
        {"an empty line before one address", "\n",
         {"#EXTINF:10,", "seg0.ts", "#EXTINF:10,", "", "seg1.ts", "#EXTINF:10,", "seg2.ts", "#EXTINF:10,", "seg3.ts"}},
        {"empty lines before every address, CR LF", "\r\n",
         {"#EXTINF:10,", "", "seg0.ts", "#EXTINF:10,", "", "", "seg1.ts", "#EXTINF:10,", "", "seg2.ts"}},
        {"no duration", "\n", {"#EXTINF:", "seg0.ts", "#EXTINF:10,", "seg1.ts", "#EXTINF:", "seg2.ts"}},
        {"a comment before every address", "\n",
         {"#EXTINF:10,", "# part 1", "seg0.ts", "#EXTINF:10,", "# part 2", "seg1.ts", "#EXTINF:10,", "# part 3",
          "seg2.ts"}},
        {"a tag and a blank line before an address", "\n",
         {"#EXTINF:10,", "#EXT-X-DISCONTINUITY", "   ", "seg0.ts", "#EXTINF:10,", "seg1.ts"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = "/between" + std::to_string(++n) + "/";
        const auto lines = withHeader(c.lines);
        std::vector<std::string> segments;
        std::map<std::string, std::string> local;
        auto v = video("65", "s", std::to_string(n), server.url(dir + "index.m3u8"));
        for (const auto& line : lines) {
            if (!line.starts_with("seg")) continue;
            const int i = static_cast<int>(segments.size());
            server.addFile(dir + line, MediaServer::patternBody(300 + i, i));
            segments.push_back(server.url(dir + line));
            local[line] = localAddress(v, segments.back());
        }
        std::string text;
        for (const auto& line : lines) text += line + c.lineEnd;
        server.addFile(dir + "index.m3u8", text);
        ASSERT_NO_FATAL_FAILURE(cacheAndCheckSegments(v, segments, server));
        EXPECT_EQ(playlistText(v), localised(lines, c.lineEnd, local));
    }
}

// Entries that name one address share one fetch. ffmpeg's single-file output: every entry a byte
// range of one file, the range between the entry's tag and its address; the file is fetched once,
// stores every entry, and the ranges stay in force over the local address. A playlist that plays
// one segment twice (an intro before and after) fetches it once too.
TEST_F(DownloaderTest, EntriesThatNameOneAddressShareOneFetch) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> files;  // in the order of their rows: a repeated address's row stands at its last entry
    };
    std::vector<std::string> ranges = {"#EXTM3U", "#EXT-X-VERSION:4", "#EXT-X-TARGETDURATION:2", "#EXT-X-MEDIA-SEQUENCE:0",
                                       "#EXT-X-PLAYLIST-TYPE:VOD"};
    size_t offset = 0;
    for (size_t size : {6580, 6016, 6016}) {
        ranges.insert(ranges.end(), {"#EXTINF:2.000000,",
                                     "#EXT-X-BYTERANGE:" + std::to_string(size) + "@" + std::to_string(offset), "index.ts"});
        offset += size;
    }
    ranges.push_back("#EXT-X-ENDLIST");
    const std::vector<Case> cases = {
        {"byte ranges of one file", ranges, {"index.ts"}},
        {"one segment named twice", withHeader({"#EXTINF:10,", "intro.ts", "#EXTINF:10,", "main.ts", "#EXTINF:10,", "intro.ts"}),
         {"main.ts", "intro.ts"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = "/single" + std::to_string(++n) + "/";
        auto v = video("66", "s", std::to_string(n), server.url(dir + "index.m3u8"));
        std::vector<std::string> addresses;
        std::map<std::string, std::string> local;
        for (size_t i = 0; i < c.files.size(); ++i) {
            server.addFile(dir + c.files[i], MediaServer::patternBody(i == 0 ? offset : 4000, static_cast<int>(i)));
            addresses.push_back(server.url(dir + c.files[i]));
            local[c.files[i]] = localAddress(v, addresses.back());
        }
        std::string text;
        for (const auto& line : c.lines) text += line + "\n";
        server.addFile(dir + "index.m3u8", text);
        // One row for each address, its file fetched once.
        ASSERT_NO_FATAL_FAILURE(cacheAndCheckSegments(v, addresses, server));
        EXPECT_EQ(playlistText(v), localised(c.lines, "\n", local));
    }
}

// A master whose variant's address comes after an empty line and a comment.
TEST_F(DownloaderTest, AMasterWithLinesBeforeItsVariantsAddressCaches) {
    const auto addresses = server.addMediaPlaylist("/mv/hd/index.m3u8", {500, 600});
    server.addFile("/mv/master.m3u8", "#EXTM3U\r\n#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=800000\r\n\r\n# hd\r\n"
                                      "hd/index.m3u8\r\n");
    auto v = video("67", "s", "1", server.url("/mv/master.m3u8"));
    ASSERT_NO_FATAL_FAILURE(cacheAndCheckSegments(v, addresses, server));
    for (const auto& entry : LocalPlaylist::sourceEntries(playlistText(v))) {
        EXPECT_EQ(entry.uri.rfind("http://127.0.0.1:12345/", 0), 0u) << entry.uri;
    }
}

// An entry with no address before the next entry or the end (only a tag or a blank line after
// it) is a hole: nothing is fetched for it, and the episode never completes; the download ends
// unfinished and says so, as after a failed segment, and a resume ends the same way. Two
// episodes with the same hole keep a missing entry each.
TEST_F(DownloaderTest, AnEntryWithNoAddressIsAHoleTheEpisodeNeverCompletesWithout) {
    struct Case {
        const char* name;
        std::string hole;
        bool segmentsAround;
    } cases[] = {
        {"a byte range among segments", "#EXT-X-BYTERANGE:300@0", true},
        {"the same byte range, the only entry", "#EXT-X-BYTERANGE:300@0", false},
        {"a blank line", "   ", true},
        {"a comment and an empty line", "# gone\n", true},
    };
    std::vector<std::shared_ptr<VideoCached>> videos;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = "/h" + std::to_string(++n) + "/";
        std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";
        for (int i = 0; i < 3; ++i) server.addFile(dir + "seg" + std::to_string(i) + ".ts", MediaServer::patternBody(300, i));
        if (c.segmentsAround) text += "#EXTINF:10,\nseg0.ts\n";
        text += "#EXTINF:10,\n" + c.hole + "\n";
        if (c.segmentsAround) text += "#EXTINF:10,\nseg2.ts\n";
        text += "#EXT-X-ENDLIST\n";
        server.addFile(dir + "index.m3u8", text);
        auto v = video("64", "s", std::to_string(n), server.url(dir + "index.m3u8"));
        videos.push_back(v);

        auto recorder = std::make_shared<Recorder>();
        add(v, recorder);
        ASSERT_FALSE(recorder->error.has_value()) << recorder->error->description;
        ASSERT_TRUE(loop->waitUntil([&] { return recorder->failed > 0 && inMap(key(v)) == nullptr; }, kWait));
        loop->runUntilIdle();
        EXPECT_EQ(recorder->finished, 0);
        EXPECT_EQ(recorder->failed, 1);
        EXPECT_EQ(status(key(v)), 0);
        EXPECT_EQ(pendingRows(v), 1);
        EXPECT_EQ(storedRows(v), c.segmentsAround ? 2 : 0);
        EXPECT_EQ(server.hits(dir + "index.m3u8"), 1) << "the playlist is fetched once, as the playlist";
        EXPECT_EQ(server.hits(dir + "seg1.ts"), 0);
        for (const auto& file : std::filesystem::directory_iterator(folder(v))) {
            EXPECT_NE(base::Files::readText(file.path().string()), text) << file.path();
        }
        // The entry stays commented out like a pending segment, the end tag disguised.
        const std::string local = playlistText(v);
        const auto entries = LocalPlaylist::fromLocal(local).entries();
        ASSERT_EQ(entries.size(), c.segmentsAround ? 3u : 1u);
        EXPECT_TRUE(entries[c.segmentsAround ? 1 : 0].pending);
        if (c.segmentsAround) {
            EXPECT_FALSE(entries[0].pending || entries[2].pending);
        }
        EXPECT_EQ(local.find("#EXT-X-ENDLIST"), std::string::npos);

        auto again = std::make_shared<Recorder>();
        resume(v, again);
        ASSERT_TRUE(loop->waitUntil([&] { return again->failed > 0 && inMap(key(v)) == nullptr; }, kWait));
        loop->runUntilIdle();
        EXPECT_EQ(again->finished, 0);
        EXPECT_EQ(status(key(v)), 0);
        EXPECT_EQ(server.hits(dir + "index.m3u8"), 1);
        EXPECT_EQ(server.hits(dir + "seg0.ts") + server.hits(dir + "seg1.ts") + server.hits(dir + "seg2.ts"),
                  c.segmentsAround ? 2 : 0);
    }
    for (const auto& v : videos) EXPECT_EQ(pendingRows(v), 1) << *v->number;
}

TEST_F(DownloaderTest, ShortEntriesStayCommentedOutAndAreNeverFetched) {
    MediaServer::MediaOptions options;
    options.durations = {"0.96,", "1.0,", "-1,"};
    const auto addresses = server.addMediaPlaylist("/d/index.m3u8", {100, 200, 300}, options);
    auto v = video("7", "s", "1", server.url("/d/index.m3u8"));
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished == 1; }, kWait));
    EXPECT_EQ(server.hits("/d/seg0.ts"), 0);
    const std::string text = playlistText(v);
    EXPECT_NE(text.find("#CUSTOMER" + MD5Hash(addresses[0]) + "#EXTINF:0.96,\n#" + MD5Hash(addresses[0]) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("#EXTINF:-1,\n" + localAddress(v, addresses[2])), std::string::npos);
    EXPECT_NE(text.find("#EXT-X-ENDLIST"), std::string::npos);
}

TEST_F(DownloaderTest, UnusableResourcesAreRefusedWithCodeTwo) {
    server.addFile("/empty.m3u8", "#EXTM3U\n#EXT-X-ENDLIST\n");
    server.addMaster("/dead-master.m3u8", {{500, "missing/index.m3u8"}});
    struct Case {
        const char* name;
        std::shared_ptr<VideoCached> v;
    };
    const std::vector<Case> cases = {
        {"no entries", video("1", "s", "1", server.url("/empty.m3u8"))},
        {"variant not found", video("2", "s", "1", server.url("/dead-master.m3u8"))},
        {"playlist unreachable", video("3", "s", "1", "http://127.0.0.1:1/none.m3u8")},
        {"mp4 without size", video("4", "s", "1", server.url("/x.mp4"), true)},
    };
    for (const auto& c : cases) {
        auto recorder = std::make_shared<Recorder>();
        add(c.v, recorder);
        ASSERT_TRUE(recorder->error) << c.name;
        EXPECT_EQ(*recorder->error, (base::Error{"com.plenx.error", 2, "缓存失败，该资源可能已失效！"})) << c.name;
        EXPECT_EQ(inMap(key(c.v)), nullptr) << c.name;
    }
}

TEST_F(DownloaderTest, EpisodesWhoseNamesWouldLeaveTheDownloadRootAreRefused) {
    server.addMediaPlaylist("/ok/index.m3u8", {100});
    const std::string outside = sandbox.root() + "/outside";
    const std::vector<std::shared_ptr<VideoCached>> videos = {
        video("1", "..", "1", server.url("/ok/index.m3u8")),
        video("../../../outside", "s", "1", server.url("/ok/index.m3u8")),
        video("1", "s", "a/b", server.url("/ok/index.m3u8")),
        video("1", "s", "..", server.url("/ok/index.m3u8"), true, 100),
        // A line feed would split the local playlist's lines.
        video("1\n#EXT-X-ENDLIST", "s", "1", server.url("/ok/index.m3u8")),
        video("1", "s\r", "1", server.url("/ok/index.m3u8"), true, 100),
        // A C1 control (the next line, U+0085), which some readers take for a line end.
        video("1", "s\xc2\x85", "1", server.url("/ok/index.m3u8")),
    };
    for (const auto& v : videos) {
        auto recorder = std::make_shared<Recorder>();
        add(v, recorder);
        ASSERT_TRUE(recorder->error);
        EXPECT_EQ(recorder->error->code, 2);
        EXPECT_EQ(SqliteHandle::selectCachedByM3u8Md5(key(v)), nullptr);
    }
    EXPECT_EQ(server.hits("/ok/index.m3u8"), 0);
    EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST_F(DownloaderTest, ASegmentAnsweredOtherThan200StaysPendingAndAResumeFetchesOnlyIt) {
    const auto addresses = server.addMediaPlaylist("/r/index.m3u8", {500, 600, 700, 800});
    server.setReply("/r/seg1.ts", {.status = 404});
    auto v = video("9", "s", "3", server.url("/r/index.m3u8"));
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    // The last request is answered 200: the download ends with one segment pending and says so.
    ASSERT_TRUE(loop->waitUntil([&] { return storedRows(v) == 3 && inMap(key(v)) == nullptr; }, kWait));
    loop->runUntilIdle();
    EXPECT_EQ(recorder->failed, 1);
    EXPECT_EQ(recorder->finished, 0);
    EXPECT_EQ(pendingRows(v), 1);
    EXPECT_FALSE(base::Files::exists(segmentFile(v, addresses[1])));
    EXPECT_NE(playlistText(v).find("#" + MD5Hash(addresses[1])), std::string::npos);
    EXPECT_NE(playlistText(v).find("#CUSTONER END LIST"), std::string::npos);

    server.setReply("/r/seg1.ts", {});
    server.clearRequests();
    DownloadControl::sharedInstance()->addDownloadWithM3u8Md5(key(v));
    auto resumed = inMap(key(v));
    ASSERT_NE(resumed, nullptr);
    EXPECT_FALSE(resumed->isWaiting());
    resumed->setDelegate(recorder);
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished == 1; }, kWait));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/r/seg1.ts");
    EXPECT_EQ(playlistText(v), finishedPlaylist(server.body("/r/index.m3u8"), v, addresses, "seg"));
    EXPECT_EQ(status(key(v)), 1);
}

// Segments answered other than 200, early or late, one or several: whatever the order of the
// answers, the download leaves the map unfinished, reports it once, and a resume completes it.
TEST_F(DownloaderTest, AnEpisodeLeftUnfinishedIsReportedOnceWhateverTheOrderOfAnswers) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> missing;  // segment index, status
    } cases[] = {
        {"first of four, the rest still coming", {{0, 404}}},
        {"second of four", {{1, 500}}},
        {"last of four", {{3, 404}}},
        {"two of four", {{0, 404}, {2, 500}}},
        {"all four", {{0, 404}, {1, 500}, {2, 404}, {3, 500}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = "/u" + std::to_string(++n);
        server.addMediaPlaylist(dir + "/index.m3u8", {300, 300, 300, 300});
        for (const auto& [index, code] : c.missing) {
            server.setReply(dir + "/seg" + std::to_string(index) + ".ts", {.status = code});
        }
        auto v = video("61", "s", std::to_string(n), server.url(dir + "/index.m3u8"));
        auto recorder = std::make_shared<Recorder>();
        recorder->pauseOnFailure = false;
        add(v, recorder);
        ASSERT_TRUE(loop->waitUntil(
            [&] { return server.hits(dir + "/seg3.ts") == 1 && inMap(key(v)) == nullptr; }, kWait));
        loop->runUntilIdle();
        EXPECT_EQ(recorder->failed, 1);
        EXPECT_EQ(recorder->finished, 0);
        EXPECT_EQ(pendingRows(v), static_cast<int64_t>(c.missing.size()));
        EXPECT_EQ(status(key(v)), 0);

        for (const auto& [index, code] : c.missing) server.setReply(dir + "/seg" + std::to_string(index) + ".ts", {});
        resume(v, recorder);
        ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished == 1; }, kWait));
        EXPECT_EQ(recorder->failed, 1);
        EXPECT_EQ(status(key(v)), 1);
        EXPECT_NE(playlistText(v).find("#EXT-X-ENDLIST"), std::string::npos);
    }
}

TEST_F(DownloaderTest, TheLastRequestAnsweredOtherThan200GivesUpTheActivePlace) {
    server.addMediaPlaylist("/l/index.m3u8", {500, 600});
    server.setReply("/l/seg1.ts", {.status = 500});
    auto v = video("10", "s", "1", server.url("/l/index.m3u8"));
    auto recorder = std::make_shared<Recorder>();
    recorder->pauseOnFailure = false;
    add(v, recorder);
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->failed == 1; }, kWait));
    loop->runUntilIdle();
    EXPECT_EQ(recorder->failedError, std::nullopt);
    EXPECT_EQ(inMap(key(v)), nullptr);
    EXPECT_EQ(storedRows(v), 1);
    EXPECT_EQ(pendingRows(v), 1);
    EXPECT_EQ(status(key(v)), 0);
}

TEST_F(DownloaderTest, ASegmentThatCannotBeWrittenStaysPendingAndIsReported) {
    const auto addresses = server.addMediaPlaylist("/w/index.m3u8", {500, 600, 700});
    auto v = video("11", "s", "1", server.url("/w/index.m3u8"));
    // A folder where the segment's file belongs makes its write fail.
    ASSERT_TRUE(base::Files::createDirectories(segmentFile(v, addresses[1])));
    auto recorder = std::make_shared<Recorder>();
    recorder->pauseOnFailure = false;
    add(v, recorder);
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->failed == 1 && inMap(key(v)) == nullptr; }, kWait));
    EXPECT_EQ(recorder->finished, 0);
    EXPECT_EQ(pendingRows(v), 1);
    EXPECT_EQ(storedRows(v), 2);
    const std::string text = playlistText(v);
    EXPECT_EQ(text.find(localAddress(v, addresses[1])), std::string::npos);
    EXPECT_NE(text.find("#CUSTOMER" + MD5Hash(addresses[1])), std::string::npos);
    EXPECT_NE(text.find(localAddress(v, addresses[2])), std::string::npos);
}

TEST_F(DownloaderTest, ASecondEpisodeWaitsWhileOneTransfersAndStartsWhenItEnds) {
    server.addMediaPlaylist("/a/index.m3u8", {400, 400});
    server.addMediaPlaylist("/b/index.m3u8", {300, 300});
    server.setReply("/a/seg0.ts", {.delaySeconds = 30});
    auto a = video("100", "s", "1", server.url("/a/index.m3u8"));
    auto b = video("200", "s", "1", server.url("/b/index.m3u8"));
    auto ra = std::make_shared<Recorder>();
    auto rb = std::make_shared<Recorder>();
    add(a, ra);
    add(b, rb);
    EXPECT_FALSE(rb->error.has_value());
    auto waiting = inMap(key(b));
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->isWaiting());
    EXPECT_FALSE(inMap(key(a))->isWaiting());
    EXPECT_EQ(pendingRows(b), 2);
    EXPECT_NE(playlistText(b).find("#CUSTOMER"), std::string::npos);
    EXPECT_EQ(server.hits("/b/seg0.ts"), 0);
    EXPECT_EQ(DownloadControl::sharedInstance()->nextDownloader(), waiting);

    // Releasing the slow segment lets a finish; with nobody to ask, the manager starts b in its
    // place: a fresh downloader built from the database, active at once.
    server.setReply("/b/seg0.ts", {.delaySeconds = 30});
    server.setReply("/a/seg0.ts", {});
    ASSERT_TRUE(loop->waitUntil([&] { return ra->finished == 1 && inMap(key(a)) == nullptr; }, kWait));
    auto started = inMap(key(b));
    ASSERT_NE(started, nullptr);
    EXPECT_NE(started, waiting);
    EXPECT_FALSE(started->isWaiting());
    EXPECT_EQ(DownloadControl::sharedInstance()->nextDownloader(), nullptr);
    ASSERT_TRUE(loop->waitUntil([&] { return server.hits("/b/seg0.ts") == 1; }, kWait));
    started->setDelegate(rb);
    server.setReply("/b/seg0.ts", {});
    ASSERT_TRUE(loop->waitUntil([&] { return rb->finished == 1; }, kWait));
    EXPECT_EQ(status(key(b)), 1);
}

// A site may answer one stream for several episodes. Both downloads finish with every row of
// their own stored and their own copy of each segment, and deleting one leaves the other whole.
TEST_F(DownloaderTest, EpisodesOfOneStreamEachKeepTheirRowsAndFiles) {
    const auto addresses = server.addMediaPlaylist("/same/index.m3u8", {700, 800, 900});
    server.setReply("/same/seg2.ts", {.delaySeconds = 30});
    auto a = video("500", "s", "1", server.url("/same/index.m3u8"));
    auto b = video("500", "s", "2", server.url("/same/index.m3u8"));
    auto ra = std::make_shared<Recorder>();
    auto rb = std::make_shared<Recorder>();
    add(a, ra);
    add(b, rb);
    EXPECT_EQ(pendingRows(b), 3);
    ASSERT_TRUE(inMap(key(b)) && inMap(key(b))->isWaiting());

    // a's segments, stored while b waits, are a's alone.
    ASSERT_TRUE(loop->waitUntil([&] { return storedRows(a) == 2; }, kWait));
    EXPECT_EQ(pendingRows(b), 3);
    // b starts by itself once a is done; its first segment is held so its rows can be looked at.
    server.setReply("/same/seg0.ts", {.delaySeconds = 30});
    server.setReply("/same/seg2.ts", {});
    ASSERT_TRUE(loop->waitUntil([&] { return ra->finished == 1 && inMap(key(a)) == nullptr; }, kWait));
    EXPECT_EQ(pendingRows(b), 3);
    ASSERT_TRUE(inMap(key(b)));
    EXPECT_FALSE(inMap(key(b))->isWaiting());
    watch(key(b), rb);
    server.setReply("/same/seg0.ts", {});
    ASSERT_TRUE(loop->waitUntil([&] { return rb->finished == 1; }, kWait));
    loop->runUntilIdle();

    for (const auto& v : {a, b}) {
        SCOPED_TRACE(*v->number);
        EXPECT_EQ(status(key(v)), 1);
        EXPECT_EQ(storedRows(v), 3);
        EXPECT_EQ(pendingRows(v), 0);
        for (size_t i = 0; i < addresses.size(); ++i) {
            EXPECT_EQ(base::Files::readText(segmentFile(v, addresses[i])),
                      server.body("/same/seg" + std::to_string(i) + ".ts"));
            EXPECT_NE(playlistText(v).find(localAddress(v, addresses[i])), std::string::npos);
        }
    }

    DownloadControl::sharedInstance()->removeVideoBySite(*a->site, *a->videoid, *a->number);
    EXPECT_FALSE(base::Files::exists(folder(a)));
    EXPECT_EQ(status(key(a)), -1);
    EXPECT_EQ(storedRows(a), 0);
    EXPECT_EQ(status(key(b)), 1);
    EXPECT_EQ(storedRows(b), 3);
    EXPECT_TRUE(SqliteHandle::completedByVideo(*b->videoid, *b->site, *b->number));
    for (size_t i = 0; i < addresses.size(); ++i) {
        EXPECT_EQ(base::Files::readText(segmentFile(b, addresses[i])),
                  server.body("/same/seg" + std::to_string(i) + ".ts"));
    }
}

// Two adds of a new episode before the first has recorded anything both pass the manager's check.
// The later preparation takes the episode's place: the earlier downloader stops, and one download
// of the episode runs, not one in the map and another out of it.
TEST_F(DownloaderTest, AnEpisodePreparedTwiceRunsOnce) {
    server.addMediaPlaylist("/t/index.m3u8", {100, 100});
    server.setReply("/t/seg0.ts", {.delaySeconds = 30});
    auto v = video("310", "s", "1", server.url("/t/index.m3u8"));
    auto first = std::make_shared<Recorder>();
    auto second = std::make_shared<Recorder>();
    auto control = DownloadControl::sharedInstance();
    control->addDownload(v, first);
    control->addDownload(v, second);
    ASSERT_TRUE(loop->waitUntil([&] { return first->adds == 1 && second->adds == 1; }, kWait));
    EXPECT_FALSE(first->error.has_value());
    EXPECT_FALSE(second->error.has_value());
    ASSERT_NE(second->added, nullptr);
    EXPECT_EQ(inMap(key(v)), second->added);
    EXPECT_FALSE(second->added->isWaiting());
    EXPECT_EQ(control->nextDownloader(), nullptr);

    server.setReply("/t/seg0.ts", {});
    ASSERT_TRUE(loop->waitUntil([&] { return second->finished == 1 && inMap(key(v)) == nullptr; }, kWait));
    loop->runUntilIdle();
    EXPECT_EQ(first->events, (std::vector<std::string>{"add"}));
    EXPECT_EQ(status(key(v)), 1);
    EXPECT_EQ(server.hits("/t/seg1.ts"), 1);
}

TEST_F(DownloaderTest, AddingAnEpisodeAgainIsRefusedWithCodeOne) {
    server.addMediaPlaylist("/c/index.m3u8", {100});
    auto v = video("300", "s", "1", server.url("/c/index.m3u8"));
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished == 1; }, kWait));

    auto again = std::make_shared<Recorder>();
    add(v, again);
    ASSERT_TRUE(again->error);
    EXPECT_EQ(*again->error, (base::Error{"com.plenx.error", 1, "本地已完成中已存在该资源！"}));

    // A paused (unfinished, not live) episode is refused at once, without a downloader.
    server.addMediaPlaylist("/p/index.m3u8", {100, 100});
    server.setReply("/p/seg1.ts", {.delaySeconds = 30});
    auto p = video("301", "s", "1", server.url("/p/index.m3u8"));
    add(p, recorder);
    DownloadControl::sharedInstance()->cancelDownload(key(p));
    auto refused = std::make_shared<Recorder>();
    DownloadControl::sharedInstance()->addDownload(p, refused);
    ASSERT_EQ(refused->adds, 1);
    EXPECT_EQ(refused->added, nullptr);
    EXPECT_EQ(*refused->error, (base::Error{"com.plenx.error", 1, "该资源正在缓存！"}));
}

TEST_F(DownloaderTest, TheNetworkGateStopsANewDownloadBeforeAnythingIsFetched) {
    server.addMediaPlaylist("/g/index.m3u8", {100});
    DownloadReachability::setCurrent(std::make_shared<DownloadReachability::Fixed>(false, true));
    auto v = video("400", "s", "1", server.url("/g/index.m3u8"));
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    EXPECT_EQ(recorder->error->code, 2);
    EXPECT_EQ(server.hits("/g/index.m3u8"), 0);
    EXPECT_EQ(SqliteHandle::selectCachedByM3u8Md5(key(v)), nullptr);
}

TEST_F(DownloaderTest, APausedDownloadSendsNothingMore) {
    server.addMediaPlaylist("/x/index.m3u8", {100, 100, 100});
    server.setReply("/x/seg1.ts", {.delaySeconds = 30});
    auto v = video("500", "s", "1", server.url("/x/index.m3u8"));
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    ASSERT_TRUE(loop->waitUntil([&] { return server.hits("/x/seg1.ts") == 1 && storedRows(v) == 1; }, kWait));
    DownloadControl::sharedInstance()->cancelDownload(key(v));
    EXPECT_EQ(inMap(key(v)), nullptr);
    server.setReply("/x/seg1.ts", {});
    loop->waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"add"}));
    EXPECT_EQ(server.hits("/x/seg2.ts"), 0);
    EXPECT_EQ(status(key(v)), 0);
    EXPECT_EQ(storedRows(v), 1);
}

}  // namespace
}  // namespace downloader_test

namespace downloader_test {
namespace {

// Segments of one episode go out one after another on one connection; a new connection per
// segment costs a handshake each over a real network.
TEST_F(DownloaderTest, SegmentRequestsReuseTheirConnection) {
    server.addMediaPlaylist("/ka/index.m3u8", {300, 300, 300, 300});
    auto v = video("41", "s", "1", server.url("/ka/index.m3u8"));
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished == 1; }, kWait));
    std::set<int> ports;
    for (const auto& request : server.requests()) {
        if (request.path.find("/ka/seg") == 0) ports.insert(request.remotePort);
    }
    EXPECT_EQ(ports.size(), 1u);
}

// The main thread queues segment requests as it handles the ends before them. While it is held
// up (a commit waiting on the disk, a busy screen), the worker goes on, one request at a time,
// through the requests queued behind the running one, and no further; once the main thread runs
// again the episode completes.
TEST_F(DownloaderTest, WhileTheMainThreadIsHeldUpTheWorkerGoesOnThroughTheQueuedSegments) {
    const size_t queued = VideoDownloader::kQueuedSegments;
    const size_t count = queued + 10;
    server.addMediaPlaylist("/held/index.m3u8", std::vector<size_t>(count, 200));
    // Nothing ends before the add result is handled.
    server.setReply("/held/seg0.ts", {.stallAfterBytes = 0});
    auto v = video("43", "s", "1", server.url("/held/index.m3u8"));
    auto recorder = std::make_shared<Recorder>();
    add(v, recorder);
    ASSERT_FALSE(recorder->error.has_value());
    auto segmentRequests = [&] {
        size_t n = 0;
        for (const auto& request : server.requests()) n += request.path.starts_with("/held/seg");
        return n;
    };

    // From here the main loop stands still.
    server.setReply("/held/seg0.ts", {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWait);
    while (segmentRequests() < 1 + queued && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(segmentRequests(), 1 + queued);
    for (size_t i = 0; i <= queued; ++i) EXPECT_EQ(server.hits("/held/seg" + std::to_string(i) + ".ts"), 1) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(segmentRequests(), 1 + queued) << "the worker went on past the queued requests";
    EXPECT_EQ(storedRows(v), 0);

    ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished == 1; }, kWait));
    EXPECT_EQ(storedRows(v), static_cast<int64_t>(count));
    EXPECT_EQ(segmentRequests(), count);
}

}  // namespace
}  // namespace downloader_test
