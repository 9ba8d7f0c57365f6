// The property-list stores against real files in a temporary sandbox.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "store/PListHandle.h"
#include "support/BinaryPlist.h"
#include "support/FileSizeLimit.h"
#include "support/TestSandbox.h"

using nlohmann::json;

namespace {

// Each test gets its own fixture, and so its own sandbox. The helpers reach files through
// PListHandle::plistPath, the same path the store uses, but read and write them with
// base::PropertyList and base::Files. A test can therefore plant a starting state and check the
// result without going through the store's own logic.
class PListHandleTest : public testing::Test {
protected:
    // Writes a file as the app would have left it.
    void put(const std::string& file, const json& value) {
        // ASSERT_TRUE inside a void helper returns only from the helper. The failure is still
        // recorded, but the calling test keeps running.
        ASSERT_TRUE(base::PropertyList::writeFile(PListHandle::plistPath(file), value));
    }
    void putBytes(const std::string& file, const std::string& bytes) {
        // Raw bytes let a test plant truncated, empty, binary or otherwise damaged content, which
        // PropertyList::writeFile would never produce.
        ASSERT_TRUE(base::Files::writeAtomically(PListHandle::plistPath(file), bytes));
    }
    // What the file holds on disk, read independently of the store.
    std::optional<json> onDisk(const std::string& file) {
        return base::PropertyList::readFile(PListHandle::plistPath(file));
    }
    // Used for byte-for-byte checks where a file must stay untouched, not just hold equal values
    // after a rewrite.
    std::optional<std::string> bytes(const std::string& file) {
        return base::Files::readText(PListHandle::plistPath(file));
    }
    std::vector<std::string> documentNames() {
        // Directory iteration order is unspecified, so the names are sorted before comparing.
        // Tests use this to prove that no temporary or set-aside file is left over, or that
        // exactly the expected ones are.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(sandbox.documents())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Gives [0, 1, ..., count-1]. A prefix of length n then equals numbers(n), so one comparison
    // checks both how many values came back and their order.
    static json numbers(int count) {
        json all = json::array();
        for (int i = 0; i < count; ++i) all.push_back(i);
        return all;
    }

    testing_support::TestSandbox sandbox;
};

// Every entry passes. With addObjectToArray this replaces whatever is first, so a single-value
// file stays at one element.
const PListHandle::Test matchEverything = [](const json&, size_t, bool&) { return true; };

// A watch-history entry and the identity the player tests with.
json historyEntry(const std::string& key, bool isLocal, double playtime) {
    return {{"m3u8Md5", key}, {"isLocal", isLocal}, {"playtime", playtime}, {"movieTitle", "山海情"}};
}
// Matches on m3u8Md5 and isLocal only, so a different playtime still counts as the same episode.
// The entry is captured by value, so the lambda outlives its argument. Entries lacking either key
// compare as "" and false. Example: ("b", false, 25) matches ("b", false, 20) but not ("b", true,
// 30).
PListHandle::Test sameEpisode(const json& entry) {
    return [entry](const json& other, size_t, bool&) {
        return other.value("m3u8Md5", "") == entry["m3u8Md5"] && other.value("isLocal", false) == entry["isLocal"];
    };
}

TEST_F(PListHandleTest, FilesLiveInDocumentsAsXmlPropertyLists) {
    EXPECT_EQ(PListHandle::plistPath("History.plist"), sandbox.documents() + "/History.plist");
    EXPECT_FALSE(PListHandle::plistFileExist("History.plist"));
    PListHandle::addObjectToArray("History.plist", historyEntry("k", false, 1));
    EXPECT_TRUE(PListHandle::plistFileExist("History.plist"));
    const auto text = bytes("History.plist");
    ASSERT_TRUE(text);
    // rfind with start position 0 can only match at the very beginning, so this is a prefix test
    // for the XML header.
    EXPECT_EQ(text->rfind("<?xml", 0), 0u);
    EXPECT_NE(text->find("<array>"), std::string::npos);
    EXPECT_NE(text->find("山海情"), std::string::npos);
    // The whole-file replacement leaves no temporary file behind.
    EXPECT_EQ(documentNames(), std::vector<std::string>{"History.plist"});
}

// Only kArrayType and kDictionaryType create a file; type 3 writes nothing. An existing file is
// kept as is, even when new data is offered.
TEST_F(PListHandleTest, CreateWritesAnEmptyFileOnlyWhenMissing) {
    PListHandle::createPListFile("SearchHistory.plist", PListHandle::kArrayType);
    EXPECT_EQ(onDisk("SearchHistory.plist"), json::array());
    PListHandle::createPListFile("Settings.plist", PListHandle::kDictionaryType);
    EXPECT_EQ(onDisk("Settings.plist"), json::object());
    PListHandle::createPListFile("Other.plist", 3);
    EXPECT_FALSE(PListHandle::plistFileExist("Other.plist"));

    put("Favorite.plist", json::array({json{{"videoId", "v1"}}}));
    PListHandle::createPListFile("Favorite.plist", PListHandle::kArrayType);
    PListHandle::createPListFileWithData("Favorite.plist", PListHandle::kArrayType, "x");
    EXPECT_EQ(onDisk("Favorite.plist"), json::array({json{{"videoId", "v1"}}}));
}

TEST_F(PListHandleTest, StartUpFilesHoldTheirOneValue) {
    struct Case {
        const char* file;
        json value;
    };
    // These files hold one value wrapped in a one-element array. Checking the type as well catches
    // a bool coming back as a number, or an integer coming back as a real.
    for (const Case& c : {Case{"Wifi3GConfig.plist", false}, Case{"DownloadWhilePlay.plist", false},
                          Case{"Downloadnums.plist", -1}}) {
        PListHandle::createPListFileWithData(c.file, PListHandle::kArrayType, c.value);
        const json all = PListHandle::getAllValues(c.file, -1);
        ASSERT_EQ(all, json::array({c.value})) << c.file;
        EXPECT_EQ(all[0].type(), c.value.type()) << c.file;
    }
    EXPECT_EQ(PListHandle::getAllValues("Downloadnums.plist", -1)[0].get<int64_t>(), -1);

    PListHandle::createPListFileWithData("Map.plist", PListHandle::kDictionaryType, json{{"a", 1}});
    EXPECT_EQ(onDisk("Map.plist"), (json{{"a", 1}}));
    // A dictionary file offered an array payload is not created at all.
    PListHandle::createPListFileWithData("NotMap.plist", PListHandle::kDictionaryType, json::array());
    EXPECT_FALSE(PListHandle::plistFileExist("NotMap.plist"));
}

TEST_F(PListHandleTest, ASettingRewrittenWithAMatchAllTestKeepsOneElement) {
    PListHandle::createPListFileWithData("Wifi3GConfig.plist", PListHandle::kArrayType, false);
    for (bool on : {true, false, true, true}) {
        // Each add replaces the sole element and puts the new value first, so the array stays [on]
        // after every round.
        PListHandle::addObjectToArray("Wifi3GConfig.plist", on, matchEverything);
        EXPECT_EQ(PListHandle::getAllValues("Wifi3GConfig.plist", -1), json::array({on}));
    }
    // Downloadnums.plist does not exist yet. The first add creates it as [3]; the second replaces
    // the match, leaving [5].
    PListHandle::addObjectToArray("Downloadnums.plist", 3, matchEverything);
    PListHandle::addObjectToArray("Downloadnums.plist", 5, matchEverything);
    EXPECT_EQ(PListHandle::getAllValues("Downloadnums.plist", -1), json::array({5}));
}

TEST_F(PListHandleTest, InsertPutsTheValueFirstAndDropsTheEqualEntry) {
    // Adding A, B, C, B gives [A], then [B, A], then [C, B, A]. The repeated B drops its equal
    // entry and goes first, giving [B, C, A].
    for (const char* term : {"山海情", "琅琊榜", "庆余年", "琅琊榜"}) {
        PListHandle::addObjectToArray("SearchHistory.plist", term);
    }
    EXPECT_EQ(onDisk("SearchHistory.plist"), json::array({"琅琊榜", "庆余年", "山海情"}));

    // Maps are equal when their keys and values are.
    const json favorite = {{"videoId", "v1"}, {"title", "t"}};
    PListHandle::addObjectToArray("Favorite.plist", favorite);
    PListHandle::addObjectToArray("Favorite.plist", json{{"videoId", "v2"}});
    // The same keys and values in another order count as equal because json objects compare by
    // key. So v1 moves ahead of v2 rather than being added a second time.
    PListHandle::addObjectToArray("Favorite.plist", json{{"title", "t"}, {"videoId", "v1"}});
    EXPECT_EQ(onDisk("Favorite.plist"), json::array({favorite, json{{"videoId", "v2"}}}));
}

TEST_F(PListHandleTest, InsertWithATestReplacesOnlyTheFirstEntryThatPasses) {
    put("History.plist", json::array({historyEntry("a", false, 10), historyEntry("b", false, 20),
                                      historyEntry("b", true, 30), historyEntry("b", false, 40)}));
    const json update = historyEntry("b", false, 25);
    // The first pass is index 1 ("b", false, 20). It is removed and the update goes in front. The
    // later ("b", false, 40) also matches but stays, since only the first pass is replaced.
    PListHandle::addObjectToArray("History.plist", update, sameEpisode(update));
    EXPECT_EQ(onDisk("History.plist"), json::array({update, historyEntry("a", false, 10), historyEntry("b", true, 30),
                                                    historyEntry("b", false, 40)}));

    // No entry passes: the value is only added in front.
    const json fresh = historyEntry("c", true, 5);
    // Nothing matches "c", so the array grows from 4 to 5. A limit of 1 then returns just the new
    // front entry.
    PListHandle::addObjectToArray("History.plist", fresh, sameEpisode(fresh));
    EXPECT_EQ(PListHandle::getAllValues("History.plist", -1).size(), 5u);
    EXPECT_EQ(PListHandle::getAllValues("History.plist", 1), json::array({fresh}));
}

TEST_F(PListHandleTest, GetAllValuesHonoursTheLimit) {
    struct Case {
        int entries;
        int64_t limit;
        size_t expected;
    };
    // The limit caps the count from the front: 40 entries with limit 30 gives the first 30. -1 and
    // any other negative mean no cap, 0 gives nothing, and a cap above the size returns all
    // entries.
    for (const Case& c : {Case{10, 30, 10}, Case{40, 30, 30}, Case{5, -1, 5}, Case{5, 5, 5}, Case{5, 4, 4},
                          Case{5, 0, 0}, Case{5, -7, 5}, Case{0, 30, 0}}) {
        put("SearchHistory.plist", numbers(c.entries));
        const json all = PListHandle::getAllValues("SearchHistory.plist", c.limit);
        ASSERT_TRUE(all.is_array());
        EXPECT_EQ(all.size(), c.expected) << c.entries << " entries, limit " << c.limit;
        EXPECT_EQ(all, json(numbers(static_cast<int>(c.expected)))) << c.entries << " entries, limit " << c.limit;
    }
    // A missing file reads as an empty array and is not created by the read.
    EXPECT_EQ(PListHandle::getAllValues("Missing.plist", -1), json::array());
    EXPECT_FALSE(PListHandle::plistFileExist("Missing.plist"));
}

TEST_F(PListHandleTest, GetValueByBlockFindsTheFirstEntryThatPasses) {
    put("History.plist", json::array({historyEntry("a", false, 1), historyEntry("b", true, 2),
                                      historyEntry("b", true, 3)}));
    std::vector<size_t> asked;
    // The walk stops at the first pass. Index 2 also matches but is never asked, as the recorded
    // indices show.
    const json found = PListHandle::getValueByBlock("History.plist", [&](const json& entry, size_t index, bool&) {
        asked.push_back(index);
        return entry["m3u8Md5"] == "b";
    });
    EXPECT_EQ(found, historyEntry("b", true, 2));
    EXPECT_EQ(asked, (std::vector<size_t>{0, 1}));

    // The stop flag ends the walk without a match.
    const json stopped = PListHandle::getValueByBlock("History.plist", [](const json&, size_t, bool& stop) {
        stop = true;
        return false;
    });
    EXPECT_TRUE(stopped.is_null());
    EXPECT_TRUE(PListHandle::getValueByBlock("Missing.plist", matchEverything).is_null());
    EXPECT_FALSE(PListHandle::plistFileExist("Missing.plist"));
}

TEST_F(PListHandleTest, RemoveAtAnIndexInsideTheArray) {
    put("Favorite.plist", json::array({"a", "b", "c"}));
    // Removal shifts later entries down: [a, b, c] without index 1 is [a, c], and then without
    // index 0 it is [c].
    PListHandle::removeValueForIndex("Favorite.plist", 1);
    EXPECT_EQ(onDisk("Favorite.plist"), json::array({"a", "c"}));
    PListHandle::removeValueForIndex("Favorite.plist", 0);
    EXPECT_EQ(onDisk("Favorite.plist"), json::array({"c"}));
}

TEST_F(PListHandleTest, RemoveAtAnIndexOutsideTheArrayChangesNothing) {
    put("Favorite.plist", json::array({"a", "b"}));
    const auto before = bytes("Favorite.plist");
    // Index 2 equals the size, -1 is negative, and 1 << 40 is far beyond it. Equal bytes
    // afterwards show that the file was not even rewritten.
    for (int64_t index : {int64_t{2}, int64_t{-1}, int64_t{1} << 40}) {
        PListHandle::removeValueForIndex("Favorite.plist", index);
        EXPECT_EQ(bytes("Favorite.plist"), before) << index;
    }
    PListHandle::removeValueForIndex("Missing.plist", 0);
    EXPECT_FALSE(PListHandle::plistFileExist("Missing.plist"));
}

TEST_F(PListHandleTest, RemoveWithATestDropsTheFirstEntryThatPassesAndAlwaysWrites) {
    put("History.plist", json::array({historyEntry("a", true, 1), historyEntry("a", false, 2),
                                      historyEntry("a", true, 3)}));
    // Only the first ("a", true) entry goes. The one at playtime 3 also matches but stays.
    PListHandle::removeValueWithBlock("History.plist", sameEpisode(historyEntry("a", true, 0)));
    EXPECT_EQ(onDisk("History.plist"), json::array({historyEntry("a", false, 2), historyEntry("a", true, 3)}));

    // No entry passes, yet the file is still written and keeps its two entries.
    PListHandle::removeValueWithBlock("History.plist", [](const json&, size_t, bool&) { return false; });
    EXPECT_EQ(onDisk("History.plist").value_or(nullptr).size(), 2u);

    // A missing file is created as an empty array by remove-with-test, unlike remove-at-index.
    PListHandle::removeValueWithBlock("New.plist", matchEverything);
    EXPECT_EQ(onDisk("New.plist"), json::array());
}

TEST_F(PListHandleTest, CleanEmptiesAnExistingFileOnly) {
    put("History.plist", json::array({historyEntry("a", true, 1)}));
    PListHandle::cleanPlist("History.plist", PListHandle::kArrayType);
    EXPECT_EQ(onDisk("History.plist"), json::array());
    put("Map.plist", json{{"a", 1}});
    PListHandle::cleanPlist("Map.plist", PListHandle::kDictionaryType);
    EXPECT_EQ(onDisk("Map.plist"), json::object());
    PListHandle::cleanPlist("Missing.plist", PListHandle::kArrayType);
    EXPECT_FALSE(PListHandle::plistFileExist("Missing.plist"));
}

// The clock and time zone are pinned so that the set-aside copy's name, which carries a local time
// stamp, is known in advance. TearDown resets both with nullopt so later tests see the real clock.
class UnreadableFile : public PListHandleTest {
protected:
    void SetUp() override {
        // 2024-05-01 13:30:00 UTC, 21:30 in UTC+8.
        base::Clock::setFixedNow(1714570200.0);
        base::Clock::setTimeZoneOffset(28800);
    }
    void TearDown() override {
        base::Clock::setFixedNow(std::nullopt);
        base::Clock::setTimeZoneOffset(std::nullopt);
    }
    // The name the store gives a set-aside copy of History.plist under the pinned clock.
    static constexpr const char* kAside = "History.plist.corrupt-20240501-213000";
};

TEST_F(UnreadableFile, ReadsAsNone) {
    putBytes("History.plist", "<?xml version=\"1.0\"?><plist><array><string>cut off");
    // An unreadable file reads as null, not as an empty array, with or without a limit. Callers
    // can tell damage from an empty list this way.
    EXPECT_TRUE(PListHandle::getAllValues("History.plist", -1).is_null());
    EXPECT_TRUE(PListHandle::getAllValues("History.plist", 30).is_null());
    EXPECT_TRUE(PListHandle::getValueByBlock("History.plist", matchEverything).is_null());
}

TEST_F(UnreadableFile, IsKeptAsideBeforeAnInsertWritesANewOne) {
    const std::string damaged = "<?xml version=\"1.0\"?><plist><array><string>cut off";
    putBytes("History.plist", damaged);
    base::LogCapture log;
    const json entry = historyEntry("a", false, 1);
    // Before writing the new one-entry array, the damaged bytes are moved aside unchanged, and the
    // log names the copy.
    PListHandle::addObjectToArray("History.plist", entry, sameEpisode(entry));

    EXPECT_EQ(onDisk("History.plist"), json::array({entry}));
    EXPECT_EQ(documentNames(), (std::vector<std::string>{"History.plist", kAside}));
    EXPECT_EQ(base::Files::readText(sandbox.documents() + "/" + kAside), damaged);
    EXPECT_TRUE(log.contains(kAside));
}

TEST_F(UnreadableFile, AFileHoldingADictionaryIsNotAnArrayAndIsKeptAsideToo) {
    // A well-formed file whose root is a dictionary fails the array reads the same way.
    // Remove-with-test sets it aside and writes an empty array.
    put("History.plist", json{{"m3u8Md5", "a"}});
    EXPECT_TRUE(PListHandle::getAllValues("History.plist", -1).is_null());
    PListHandle::removeValueWithBlock("History.plist", matchEverything);
    EXPECT_EQ(onDisk("History.plist"), json::array());
    EXPECT_EQ(base::PropertyList::readFile(sandbox.documents() + "/" + kAside), (json{{"m3u8Md5", "a"}}));
}

TEST_F(UnreadableFile, TwoInTheSameSecondKeepBothCopies) {
    // Both damaged files are set aside in the same pinned second. The second copy gets a "-2"
    // suffix instead of overwriting the first.
    for (const char* damaged : {"first", "second"}) {
        putBytes("Favorite.plist", damaged);
        PListHandle::addObjectToArray("Favorite.plist", "v");
    }
    EXPECT_EQ(documentNames(), (std::vector<std::string>{"Favorite.plist", "Favorite.plist.corrupt-20240501-213000",
                                                         "Favorite.plist.corrupt-20240501-213000-2"}));
    EXPECT_EQ(base::Files::readText(sandbox.documents() + "/Favorite.plist.corrupt-20240501-213000-2"), "second");
}

TEST_F(UnreadableFile, AnEmptyFileCountsAsUnreadable) {
    // A zero-byte file is treated as damaged, not as an empty list, and is set aside.
    putBytes("SearchHistory.plist", "");
    PListHandle::addObjectToArray("SearchHistory.plist", "term");
    EXPECT_EQ(onDisk("SearchHistory.plist"), json::array({"term"}));
    EXPECT_TRUE(PListHandle::plistFileExist("SearchHistory.plist.corrupt-20240501-213000"));
}

TEST_F(UnreadableFile, RemoveAtAnIndexLeavesItAlone) {
    putBytes("Favorite.plist", "garbage");
    // Unlike insert and remove-with-test, remove-at-index leaves a damaged file in place and makes
    // no copy.
    PListHandle::removeValueForIndex("Favorite.plist", 0);
    EXPECT_EQ(bytes("Favorite.plist"), "garbage");
    EXPECT_EQ(documentNames(), std::vector<std::string>{"Favorite.plist"});
}

TEST_F(UnreadableFile, ANulInsideTextTooDeepANestingOrTooLargeAnExpansionIsKeptAsideInsteadOfEndingTheApp) {
    std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    // The 100,000 levels of nesting go far past any depth limit; a reader recursing per level
    // could exhaust the stack.
    for (int i = 0; i < 100'000; ++i) deep += "<array>";
    for (int i = 0; i < 100'000; ++i) deep += "</array>";
    deep += "</plist>";
    const std::string withNul = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>m3u8Md5</key>"
                                "<string>a" + std::string(1, '\0') + "</string></dict></array></plist>";
    // One text named 2^19 times: gigabytes from a few kilobytes.
    using testing_support::bplist::ascii;
    const std::string shared4k = testing_support::doublingChain(19, ascii(std::string(4096, 'x')));
    const std::string shared1k = testing_support::doublingChain(19, ascii(std::string(1024, 'x')));
    // Each round removes its set-aside copy. The next round, still in the same pinned second, then
    // gets the plain name again, with no "-2" suffix.
    for (const std::string& damaged : {withNul, deep, shared4k, shared1k}) {
        putBytes("History.plist", damaged);
        EXPECT_TRUE(PListHandle::getAllValues("History.plist", -1).is_null());
        const json entry = historyEntry("b", false, 1);
        PListHandle::addObjectToArray("History.plist", entry, sameEpisode(entry));
        EXPECT_EQ(onDisk("History.plist"), json::array({entry}));
        EXPECT_EQ(base::Files::readText(sandbox.documents() + "/" + kAside), damaged);
        base::Files::remove(sandbox.documents() + "/" + kAside);
    }
}

TEST_F(PListHandleTest, ABinaryFileReadsAndKeepsItsEntriesWhenChanged) {
    using namespace testing_support::bplist;
    // The root array refers to the two strings by object index. One string is stored as ASCII and
    // the other as UTF-16, so both string encodings are read.
    putBytes("SearchHistory.plist", testing_support::binaryPlist({array({1, 2}), ascii("first"), utf16(u"第二")}));
    EXPECT_EQ(PListHandle::getAllValues("SearchHistory.plist", -1), json::array({"first", "第二"}));
    PListHandle::addObjectToArray("SearchHistory.plist", "third");
    // A readable binary file is not set aside. After a change it is rewritten as XML and no other
    // file appears.
    EXPECT_EQ(onDisk("SearchHistory.plist"), json::array({"third", "first", "第二"}));
    EXPECT_EQ(bytes("SearchHistory.plist")->rfind("<?xml", 0), 0u);
    EXPECT_EQ(documentNames(), std::vector<std::string>{"SearchHistory.plist"});
}

// Text from a reply can hold characters XML 1.0 cannot: the entry is kept like any other.
TEST_F(PListHandleTest, EntriesHoldingAControlCharacterAreKeptBesideTheOthersAndLaterAddsAreSaved) {
    const json plain = historyEntry("a", false, 10);
    json odd = historyEntry("b", false, 20);
    odd["movieTitle"] = "山海\x01情";
    const json later = historyEntry("c", true, 30);
    // Each add returns true, and every entry goes in front, so the file ends up in reverse order
    // of adding.
    for (const json& entry : {plain, odd, later}) {
        EXPECT_TRUE(PListHandle::addObjectToArray("History.plist", entry, sameEpisode(entry)));
    }
    EXPECT_EQ(onDisk("History.plist"), json::array({later, odd, plain}));
    // Its watch position is updated like the others'.
    odd["playtime"] = 25.0;
    // The changed playtime still matches on key and locality, so the odd entry is replaced and
    // moves to the front.
    EXPECT_TRUE(PListHandle::addObjectToArray("History.plist", odd, sameEpisode(odd)));
    EXPECT_EQ(PListHandle::getAllValues("History.plist", -1), json::array({odd, later, plain}));

    const json favorite = {{"videoId", "v1"}, {"title", "\x01标题\x0b"}};
    EXPECT_TRUE(PListHandle::addObjectToArray("Favorite.plist", json{{"videoId", "v0"}}));
    EXPECT_TRUE(PListHandle::addObjectToArray("Favorite.plist", favorite));
    EXPECT_TRUE(PListHandle::addObjectToArray("Favorite.plist", json{{"videoId", "v2"}}));
    EXPECT_EQ(onDisk("Favorite.plist"), json::array({json{{"videoId", "v2"}}, favorite, json{{"videoId", "v0"}}}));
}

// Failures that do not depend on how text is written: a value nested deeper than a list may be
// (the reader would refuse it), and a disk that is full.
TEST_F(PListHandleTest, AChangeThatCannotBeWrittenAnswersFalseAndLeavesTheFileAsItWas) {
    json tooDeep = "底";
    // Wrapping the string kMaxDepth + 8 times puts it beyond what the reader accepts. Both add
    // forms must refuse it before writing.
    for (int i = 0; i < base::PropertyList::kMaxDepth + 8; ++i) tooDeep = json::array({tooDeep});
    const json before = json::array({historyEntry("a", false, 1), historyEntry("b", true, 2)});
    struct Case {
        const char* what;
        bool diskFull;
        std::function<bool()> change;
    };
    const Case cases[] = {
        {"add too deep", false, [&] { return PListHandle::addObjectToArray("History.plist", tooDeep); }},
        {"add with a test, too deep", false,
         [&] { return PListHandle::addObjectToArray("History.plist", tooDeep, matchEverything); }},
        {"add", true, [] { return PListHandle::addObjectToArray("History.plist", historyEntry("c", false, 3)); }},
        {"add with a test", true,
         [] { return PListHandle::addObjectToArray("History.plist", historyEntry("a", false, 3), matchEverything); }},
        {"remove at an index", true, [] { return PListHandle::removeValueForIndex("History.plist", 1); }},
        {"remove with a test", true,
         [] { return PListHandle::removeValueWithBlock("History.plist", matchEverything); }},
        {"clean", true, [] { return PListHandle::cleanPlist("History.plist", PListHandle::kArrayType); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is planted outside the FileSizeLimit scope, so only the change under test meets
        // the full disk. The limit ends with the block, before the checks and the follow-up add.
        put("History.plist", before);
        const auto was = bytes("History.plist");
        bool stored = true;
        if (c.diskFull) {
            testing_support::FileSizeLimit full;
            stored = c.change();
        } else {
            stored = c.change();
        }
        EXPECT_FALSE(stored);
        // On failure the old bytes remain and no temporary file is left, for every kind of change.
        EXPECT_EQ(bytes("History.plist"), was);
        EXPECT_EQ(documentNames(), std::vector<std::string>{"History.plist"});
        // The file takes the next change that can be written.
        EXPECT_TRUE(PListHandle::addObjectToArray("History.plist", historyEntry("d", false, 4)));
        EXPECT_EQ(PListHandle::getAllValues("History.plist", 1), json::array({historyEntry("d", false, 4)}));
    }
}

TEST_F(PListHandleTest, ChangesThatLeaveNothingToWriteAnswerTrue) {
    put("Favorite.plist", json::array({"a"}));
    // An index past the end, or a file that does not exist, leaves nothing to write, so the call
    // answers true.
    EXPECT_TRUE(PListHandle::removeValueForIndex("Favorite.plist", 5));
    EXPECT_TRUE(PListHandle::removeValueForIndex("Missing.plist", 0));
    EXPECT_TRUE(PListHandle::cleanPlist("Missing.plist", PListHandle::kArrayType));
    // An unknown type answers false and leaves the file as it was.
    EXPECT_FALSE(PListHandle::cleanPlist("Favorite.plist", 3));
    EXPECT_EQ(onDisk("Favorite.plist"), json::array({"a"}));
    putBytes("Favorite.plist", "garbage");
    // A damaged file answers false here. This differs from an out-of-range index on a readable
    // file, which answers true.
    EXPECT_FALSE(PListHandle::removeValueForIndex("Favorite.plist", 0));
}

}  // namespace
