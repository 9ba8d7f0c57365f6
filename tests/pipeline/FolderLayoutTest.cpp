// The download folder layout, its names and addresses, and the guard on names from the backend.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "net/NSString_MD5.h"
#include "pipeline/DownloadFolder.h"
#include "platform/base/Files.h"
#include "platform/base/Sandbox.h"
#include "support/TestSandbox.h"

namespace {

// Every test gets a fresh fixture, so the sandbox member is built before each test and torn down
// after it.
class FolderLayoutTest : public ::testing::Test {
protected:
    testing_support::TestSandbox sandbox_;
};

TEST_F(FolderLayoutTest, PathsNamesAndLocalAddresses) {
    const std::string docs = base::Sandbox::documents();
    // The file stem is the MD5 of video id, site and episode joined with "_" in that order; here
    // it is only compared as an opaque name.
    const std::string key = MD5Hash("123_a.com_2");
    EXPECT_EQ(DownloadFolder::root(), docs + "/http");
    EXPECT_EQ(DownloadFolder::episodePath("a.com", "123", "2"), docs + "/http/a.com/123/2");
    EXPECT_EQ(DownloadFolder::segmentFileName("0123abcd"), "0123abcd.ts");
    EXPECT_EQ(DownloadFolder::mp4FilePath("/f", key), "/f/" + key + ".mp4");
    // The partial file's name is the final name with ".download.mp4" appended, so it keeps an .mp4
    // ending.
    EXPECT_EQ(DownloadFolder::mp4DownloadFilePath("/f", key), "/f/" + key + ".mp4.download.mp4");
    EXPECT_EQ(DownloadFolder::localSegmentAddress("a.com", "123", "2", "0123abcd"),
              "http://127.0.0.1:12345/a.com/123/2/0123abcd.ts");
    EXPECT_EQ(DownloadFolder::localPlaylistAddress("a.com", "123", "2"),
              "http://127.0.0.1:12345/a.com/123/2/playlist.m3u8");
    // Names from the backend with characters that end or escape a path: each level encoded alike.
    EXPECT_EQ(DownloadFolder::localSegmentAddress("a b", "1#2", "3?%", "0123abcd"),
              "http://127.0.0.1:12345/a%20b/1%232/3%3F%25/0123abcd.ts");
    // Each level is percent-encoded alike: a space becomes %20, '#' %23, '?' %3F and '%' itself
    // %25.
    EXPECT_EQ(DownloadFolder::localPlaylistAddress("a b", "1#2", "3?%"),
              "http://127.0.0.1:12345/a%20b/1%232/3%3F%25/playlist.m3u8");
    // Non-ASCII text is encoded one UTF-8 byte at a time, and '+' becomes %2B.
    EXPECT_EQ(DownloadFolder::localPlaylistAddress("优酷", "1+1", "2"),
              "http://127.0.0.1:12345/%E4%BC%98%E9%85%B7/1%2B1/2/playlist.m3u8");
    // Working out paths must not touch the disk; only createEpisodePath makes folders.
    EXPECT_FALSE(base::Files::exists(DownloadFolder::episodePath("a.com", "123", "2"))) << "nothing is created";
}

// One table row: name labels the generated test, component is the input, and safe is the expected
// verdict.
struct ComponentCase {
    const char* name;
    std::string component;
    bool safe;
};
// Lets gtest print a failing case by its label instead of its raw bytes, which may be controls or
// NUL.
void PrintTo(const ComponentCase& c, std::ostream* os) { *os << c.name; }

class SafeComponent : public ::testing::TestWithParam<ComponentCase> {};

TEST_P(SafeComponent, Decides) {
    EXPECT_EQ(DownloadFolder::isSafePathComponent(GetParam().component), GetParam().safe);
}

// Rejected: empty, ".", "..", any ".." inside, separators, NUL (built with length 3 because a
// literal would stop there), ASCII controls and DEL, and UTF-8 C1 controls. Accepted: multi-byte
// text whose later bytes fall in 0x80–0x9F, so the check must read code points, not single bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeComponent,
    ::testing::Values(ComponentCase{"SiteKey", "a.com", true}, ComponentCase{"VideoId", "123", true},
                      ComponentCase{"Chinese", "优酷", true}, ComponentCase{"Empty", "", false},
                      ComponentCase{"Dot", ".", false}, ComponentCase{"DotDot", "..", false},
                      ComponentCase{"DotDotInside", "a..b", false}, ComponentCase{"Slash", "a/b", false},
                      ComponentCase{"Backslash", "a\\b", false}, ComponentCase{"Climb", "../../etc", false},
                      ComponentCase{"Nul", std::string("a\0b", 3), false},
                      ComponentCase{"Escapes", "a %#?b", true}, ComponentCase{"LineFeed", "a\nb", false},
                      ComponentCase{"CarriageReturn", "1\r", false}, ComponentCase{"Tab", "\t1", false},
                      ComponentCase{"Delete", "a\x7f", false},
                      // C1 controls in UTF-8: U+0080, the next line U+0085, U+009F.
                      ComponentCase{"C1First", "a\xc2\x80", false}, ComponentCase{"NextLine", "s\xc2\x85", false},
                      ComponentCase{"C1Last", "\xc2\x9f" "1", false},
                      // The first characters after them, and text whose later bytes fall in that range.
                      ComponentCase{"NoBreakSpace", "a\xc2\xa0" "b", true}, ComponentCase{"Latin", "caf\xc3\xa9", true},
                      ComponentCase{"ChineseC1Bytes", "\xe4\xb8\x80\xe5\x85\x85", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A created folder lands exactly where episodePath points.
TEST_F(FolderLayoutTest, CreatesTheEpisodeFolderOnlyForSafeNames) {
    const std::string path = DownloadFolder::createEpisodePath("a.com", "123", "2");
    EXPECT_EQ(path, DownloadFolder::episodePath("a.com", "123", "2"));
    EXPECT_TRUE(base::Files::isDirectory(path));

    // A refused name gives an empty string; joined as-is, "..","..","x" would reach documents/x,
    // which is checked absent.
    EXPECT_EQ(DownloadFolder::createEpisodePath("..", "..", "x"), "");
    EXPECT_FALSE(base::Files::exists(base::Sandbox::documents() + "/x"));
    // One refused name among the three, here an empty video id, refuses the whole episode.
    EXPECT_FALSE(DownloadFolder::isSafeEpisode("a.com", "", "1"));
    EXPECT_TRUE(DownloadFolder::isSafeEpisode("a.com", "123", "1"));
}

// Only the episode's own folder goes, file and all; the site and video folders above it stay.
TEST_F(FolderLayoutTest, RemovingAnEpisodeKeepsTheFoldersAbove) {
    const std::string path = DownloadFolder::createEpisodePath("a.com", "123", "2");
    ASSERT_TRUE(base::Files::writeAtomically(path + "/playlist.m3u8", "#EXTM3U\n"));
    EXPECT_TRUE(DownloadFolder::removeEpisodeFolder("a.com", "123", "2"));
    EXPECT_FALSE(base::Files::exists(path));
    EXPECT_TRUE(base::Files::isDirectory(DownloadFolder::root() + "/a.com/123"));
}

TEST_F(FolderLayoutTest, RemovalNeverLeavesTheDownloadRoot) {
    // A folder beside the root that a crafted episode would reach.
    const std::string outside = base::Sandbox::documents() + "/keep";
    // The comma expression creates the folder first and then yields the file path to write.
    ASSERT_TRUE(base::Files::writeAtomically((base::Files::createDirectories(outside), outside + "/f"), "x"));
    // Joined as-is, this reaches docs/http/../keep/., which is docs/keep.
    EXPECT_FALSE(DownloadFolder::removeEpisodeFolder("..", "keep", "."));
    EXPECT_FALSE(DownloadFolder::removeEpisodeFolder("a", "..", "../../keep"));
    EXPECT_FALSE(DownloadFolder::removeEpisodeFolder("", "", ""));

    // A linked video folder that points out of the root is not followed either.
    ASSERT_TRUE(base::Files::createDirectories(DownloadFolder::root() + "/a.com"));
    // The link sits inside the root but points at documents, so a/link/keep looks nested yet
    // resolves beside the root; isInsideRoot must follow links to refuse it.
    std::filesystem::create_directory_symlink(base::Sandbox::documents(), DownloadFolder::root() + "/a.com/link");
    EXPECT_FALSE(DownloadFolder::isInsideRoot(DownloadFolder::episodePath("a.com", "link", "keep")));
    EXPECT_FALSE(DownloadFolder::removeEpisodeFolder("a.com", "link", "keep"));
    EXPECT_TRUE(base::Files::exists(outside + "/f"));
}

// The last flag picks the file: true reads the final .mp4, false the partial one, and a missing
// file reads 0.
TEST_F(FolderLayoutTest, Mp4SizeReadsTheFinalOrThePartialFile) {
    const std::string key = MD5Hash("7_a.com_1");
    const std::string folder = DownloadFolder::createEpisodePath("a.com", "7", "1");
    EXPECT_EQ(DownloadFolder::mp4CompletedSize("a.com", "7", "1", false), 0);
    EXPECT_EQ(DownloadFolder::mp4CompletedSize("a.com", "7", "1", true), 0);
    ASSERT_TRUE(base::Files::writeAtomically(DownloadFolder::mp4DownloadFilePath(folder, key), std::string(300, 'p')));
    // With a 300-byte partial file and no final one, the partial reads 300 and the final reads 0;
    // after the move at 119 the two readings swap.
    EXPECT_EQ(DownloadFolder::mp4CompletedSize("a.com", "7", "1", false), 300);
    EXPECT_EQ(DownloadFolder::mp4CompletedSize("a.com", "7", "1", true), 0);
    ASSERT_TRUE(base::Files::move(DownloadFolder::mp4DownloadFilePath(folder, key), DownloadFolder::mp4FilePath(folder, key)));
    EXPECT_EQ(DownloadFolder::mp4CompletedSize("a.com", "7", "1", true), 300);
    EXPECT_EQ(DownloadFolder::mp4CompletedSize("a.com", "7", "1", false), 0);
}

}  // namespace
