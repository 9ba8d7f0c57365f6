/*
 * Tests the platform base layer's stores and the helpers under them. Property lists are read from
 * XML or binary bytes and written back as XML. The user-defaults store keeps its values in a
 * preferences property list. The smaller pieces they use are covered too: files, sandbox folders,
 * text, notifications, settings, clock and device id. Binary lists are built object by object
 * through the test support helpers, each read is compared with a json value, and what reads is
 * often written back and read again. Tests that touch disk run inside a TestSandbox, and the
 * user-defaults tests reset the standard instance so a fresh one must read what the last one
 * wrote.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/Bundle.h"
#include "platform/base/Clock.h"
#include "platform/base/Files.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Settings.h"
#include "platform/base/Text.h"
#include "platform/base/UserDefaults.h"
#include "support/BinaryPlist.h"
#include "support/TestSandbox.h"

using nlohmann::json;

// Mixes every kind of json value the list takes, including a non-ASCII text, a number past 32 bits
// and an empty array, and expects the XML text to parse back equal.
TEST(PropertyList, RoundTripsEveryValueKind) {
    json value = json::object();
    value["zeta"] = "中文";
    value["alpha"] = json::array({1, -1, 2.5, true, false, json::object({{"k", "v"}})});
    value["big"] = int64_t{5'000'000'000};
    value["empty"] = json::array();
    // value_or("") turns a refused write into empty text, which the find below then fails on
    // instead of dereferencing an empty optional.
    const std::string xml = base::PropertyList::serialize(value).value_or("");
    EXPECT_NE(xml.find("<?xml"), std::string::npos);
    auto back = base::PropertyList::parse(xml);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
}

// Each bad input must give no value rather than throw: empty text, an element left unclosed, and
// text that is no list at all.
TEST(PropertyList, MalformedOrEmptyTextIsNoValue) {
    EXPECT_FALSE(base::PropertyList::parse(""));
    EXPECT_FALSE(base::PropertyList::parse("<plist><array><string>x</array>"));
    EXPECT_FALSE(base::PropertyList::parse("not a plist"));
}

namespace {

using namespace testing_support::bplist;
using testing_support::binaryPlist;
using testing_support::doublingChain;
using testing_support::keyedDoublingChain;

// Wraps a body in the XML declaration and plist element, so cases spell out only the value.
std::string xmlPlist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// depth 32 puts 32 array elements around the string, matching nestedValue(32).
std::string nestedXmlArrays(int depth) {
    std::string body;
    for (int i = 0; i < depth; ++i) body += "<array>";
    body += "<string>x</string>";
    for (int i = 0; i < depth; ++i) body += "</array>";
    return xmlPlist(body);
}

// Arrays inside arrays, each object referring to the next, with one text at the bottom.
std::string nestedBinaryArrays(uint32_t depth) {
    std::vector<std::string> objects;
    // Object i is an array naming object i + 1, so object 0 is the top and object depth is the
    // text; depth 32 gives 32 arrays over "x".
    for (uint32_t i = 0; i < depth; ++i) objects.push_back(array({i + 1}));
    objects.push_back(ascii("x"));
    return binaryPlist(objects);
}

// A top array of `children` distinct arrays, each naming the head of one shared doubling chain
// twice, so each expands to 2^15 - 1 values by itself: two of them and the top array stay
// within the bounds, three pass them.
std::string distinctNearBoundChildren(uint32_t children) {
    // The top array names objects 1 to children, the children themselves.
    std::vector<uint32_t> top;
    for (uint32_t i = 0; i < children; ++i) top.push_back(1 + i);
    // The first chain link comes right after the children: with 2 children they are objects 1 and
    // 2 and the first link is object 3.
    const uint32_t chain = 1 + children;
    std::vector<std::string> objects{array(top)};
    // Every child names that same first link twice, so the children share one chain and differ
    // only in identity.
    for (uint32_t i = 0; i < children; ++i) objects.push_back(array({chain, chain}));
    // Link k names link k + 1 twice; the last one is a text: link k expands to 2^(14 - k) - 1.
    for (uint32_t link = 0; link < 13; ++link) objects.push_back(array({chain + link + 1, chain + link + 1}));
    // The text ends the chain at object chain + 13.
    objects.push_back(ascii("x"));
    return binaryPlist(objects);
}

// Concatenates unit `times` times; zero or a negative count gives empty text.
std::string repeated(std::string_view unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

// The json that `depth` nested arrays should read as: depth 0 is the bare "x", depth 2 is [["x"]].
json nestedValue(int depth) {
    json value = "x";
    for (int i = 0; i < depth; ++i) value = json::array({value});
    return value;
}

}  // namespace

TEST(PropertyList, ReadsBinaryListsAsWellAsXml) {
    // {"history": ["山海情", 7], "big": 5000000000, "empty": []}
    const std::string binary = binaryPlist({
        dict({1, 2, 3}, {4, 7, 8}),
        ascii("history"), ascii("big"), ascii("empty"),
        array({5, 6}), utf16(u"山海情"), integer(7),
        integer(5'000'000'000), array({}),
    });
    // Object 0 is a dictionary with keys 1 to 3 and values 4, 7 and 8; array 4 names the UTF-16
    // text 5 and the number 6.
    const json expected = {{"history", json::array({"山海情", 7})}, {"big", 5'000'000'000}, {"empty", json::array()}};
    EXPECT_EQ(base::PropertyList::parse(binary), expected);
    // Written back as XML, which reads the same.
    const std::string xml = base::PropertyList::serialize(expected).value_or("");
    // rfind at position 0 checks that the declaration starts the text, not just that it appears
    // somewhere.
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
    EXPECT_EQ(base::PropertyList::parse(xml), expected);
}

// The binary format holds a NUL like any character. No XML writer ever wrote one, so in an XML
// list it is damage, as when a crash leaves a stretch of the file zeroed.
TEST(PropertyList, ANulReadsFromBinaryTextButMakesAnXmlListUnreadable) {
    // The NUL is built as a one-byte std::string because a literal "a\0b" would end at the NUL
    // when turned into a string.
    const std::string nul(1, '\0');
    // A value of nullopt means the bytes must not read at all.
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<json> value;
    } cases[] = {
        {"xml string", xmlPlist("<array><string>a" + nul + "b</string></array>"), std::nullopt},
        {"xml key", xmlPlist("<dict><key>a" + nul + "b</key><string>v</string></dict>"), std::nullopt},
        {"binary ascii string", binaryPlist({array({1}), ascii("a" + nul + "b")}), json::array({"a" + nul + "b"})},
        {"binary utf-16 string", binaryPlist({array({1}), utf16(std::u16string(u"中") + char16_t(0) + u"b")}),
         json::array({"中" + nul + "b"})},
        {"binary key", binaryPlist({dict({1}, {2}), ascii("k" + nul), ascii("v")}), json{{"k" + nul, "v"}}},
        {"binary data", binaryPlist({array({1}), data("a" + nul + "b")}), json::array({json::binary({'a', 0, 'b'})})},
    };
    // Comparing whole optionals fails a case both when an expected value is missing and when an
    // unreadable case reads.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::PropertyList::parse(c.bytes), c.value);
    }
}

// 32 levels must read from both forms and write; 33 and far deeper must be refused by both
// readers.
TEST(PropertyList, NestingIsLimitedToThirtyTwoLevelsEitherWay) {
    EXPECT_EQ(base::PropertyList::parse(nestedXmlArrays(32)), nestedValue(32));
    EXPECT_EQ(base::PropertyList::parse(nestedBinaryArrays(32)), nestedValue(32));
    EXPECT_TRUE(base::PropertyList::serialize(nestedValue(32)));
    for (int depth : {33, 100'000}) {
        SCOPED_TRACE(depth);
        EXPECT_FALSE(base::PropertyList::parse(nestedXmlArrays(depth)));
        EXPECT_FALSE(base::PropertyList::parse(nestedBinaryArrays(static_cast<uint32_t>(depth))));
    }
    // What the reader refuses is never written.
    testing_support::TestSandbox sandbox;
    const std::string path = sandbox.root() + "/deep.plist";
    // A known list is written first, so the refused write below can be seen to leave the file as
    // it was.
    ASSERT_TRUE(base::PropertyList::writeFile(path, json::array({1})));
    EXPECT_FALSE(base::PropertyList::serialize(nestedValue(33)));
    EXPECT_FALSE(base::PropertyList::writeFile(path, nestedValue(33)));
    // Still the one-element array: the refused writeFile did not touch the file.
    EXPECT_EQ(base::PropertyList::readFile(path), json::array({1}));
}

TEST(PropertyList, BinaryListsThatLoopOrExplodeDoNotRead) {
    // An array holding itself.
    EXPECT_FALSE(base::PropertyList::parse(binaryPlist({array({0})})));
    // Forty arrays each naming the next one twice: 2^40 values from a few hundred bytes.
    std::vector<std::string> objects;
    // Object i names object i + 1 twice for i from 0 to 39, and object 40 is the text, so the
    // count doubles at each level.
    for (uint32_t i = 0; i < 40; ++i) objects.push_back(array({i + 1, i + 1}));
    objects.push_back(ascii("x"));
    EXPECT_FALSE(base::PropertyList::parse(binaryPlist(objects)));
    // Distinct arrays at the top, each expanding to half the bounds by itself (an array naming a
    // doubling chain twice): three together pass them, from a few hundred bytes.
    EXPECT_TRUE(base::PropertyList::parse(distinctNearBoundChildren(2)));
    // The bound counts the whole expansion, not each child alone: children that read in twos fail
    // in threes.
    EXPECT_FALSE(base::PropertyList::parse(distinctNearBoundChildren(3)));
    // References and offsets outside the file.
    EXPECT_FALSE(base::PropertyList::parse(binaryPlist({array({9})})));
    std::string cut = binaryPlist({array({1}), ascii("abc")});
    cut[cut.size() - 1] = static_cast<char>(0xF0);
    EXPECT_FALSE(base::PropertyList::parse(cut));
}

// One array naming one text `times` times.
std::string oneTextNamed(uint32_t times) {
    // Object 0 holds `times` references to object 1, the single text; 300,000 of them give the 1.2
    // MB file of the case below.
    return binaryPlist({array(std::vector<uint32_t>(times, 1)), ascii("x")});
}

// A chain of `levels` arrays each naming the next twice over one "x" (2^(levels+1) - 1 values),
// in a file padded with `padding` kilobytes of texts that nothing names.
std::string paddedDoublingChain(uint32_t levels, uint32_t padding) {
    std::vector<std::string> objects;
    for (uint32_t i = 0; i < levels; ++i) objects.push_back(array({i + 1, i + 1}));
    objects.push_back(ascii("x"));
    // Padding texts that nothing names add to the file's size without adding values, which raises
    // the bound only.
    for (uint32_t i = 0; i < padding; ++i) objects.push_back(ascii(std::string(1000, 'y')));
    return binaryPlist(objects);
}

// A list may expand to 2^16 values and 16 MiB written back as XML, plus one value and 32 bytes
// for every byte of the file, counting every text, data item and key each time it is named.
// Bytes are counted as the writer writes them: a tab a level, an entity for each of the
// characters that need one, data in base64 lines.
TEST(PropertyList, ListsThatWouldExpandFarPastTheirOwnSizeDoNotRead) {
    // Plain x's count one written byte each; each ampersand needs an entity in XML and so counts
    // for more than its one byte.
    const auto text = [](int plain, int ampersands) {
        return ascii(std::string(plain, 'x') + std::string(ampersands, '&'));
    };
    // Worked bounds: 2^18 - 1 = 262,143 values; 150 KB of padding allows about 65,536 + 150,000
    // and is refused, 200 KB allows about 265,536 and reads. A 15,000-byte text named 1,024 times
    // writes 15,360,000 bytes, under 16 MiB (16,777,216); 18,000 bytes gives 18,432,000, over it.
    // The UTF-16 cases match, each character taking three UTF-8 bytes.
    struct Case {
        const char* name;
        std::string bytes;
        bool reads;
    } cases[] = {
        // One text named 2^19 times: 2 GB and 512 MB from files of a few kilobytes, inside
        // 2^20 - 1 values, which a bound on values alone once let through.
        {"4 KB text named 2^19 times", doublingChain(19, text(4096, 0)), false},
        {"1 KB text named 2^19 times", doublingChain(19, text(1024, 0)), false},
        {"2^20 - 1 values from 300 bytes", doublingChain(19, text(1, 0)), false},
        // Values grow with the file: 300,000 in 1.2 MB read, where 65,536 once was the end.
        {"300,000 values in 1.2 MB", oneTextNamed(300'000), true},
        {"2^18 - 1 values, 150 KB of file", paddedDoublingChain(17, 150), false},
        {"2^18 - 1 values, 200 KB of file", paddedDoublingChain(17, 200), true},
        // 1,024 copies of one text: about 16 MiB written back is let through.
        {"15,000-byte text named 2^10 times", doublingChain(10, text(15'000, 0)), true},
        {"18,000-byte text named 2^10 times", doublingChain(10, text(18'000, 0)), false},
        {"4,000 ampersands named 2^10 times", doublingChain(10, text(0, 4000)), false},
        {"5,000 UTF-16 characters of three bytes named 2^10 times",
         doublingChain(10, utf16(std::u16string(5000, u'中'))), true},
        {"6,000 UTF-16 characters of three bytes named 2^10 times",
         doublingChain(10, utf16(std::u16string(6000, u'中'))), false},
        {"5,000 bytes of data named 2^10 times", doublingChain(10, data(std::string(5000, '\xff'))), true},
        {"10,000 bytes of data named 2^10 times", doublingChain(10, data(std::string(10'000, '\xff'))), false},
        // XML names nothing twice: it reads whatever it holds.
        {"XML with 2^16 + 1 values", xmlPlist("<array>" + repeated("<true/>", (1 << 16) + 1) + "</array>"), true},
        {"XML with 1.1 million >", xmlPlist("<string>" + std::string(1'100'000, '>') + "</string>"), true},
        {"XML with 1.1 million > in CDATA",
         xmlPlist("<string><![CDATA[" + std::string(1'100'000, '>') + "]]></string>"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<json> value;
        // A refused list must come back as no value, never as an exception.
        ASSERT_NO_THROW(value = base::PropertyList::parse(c.bytes));
        EXPECT_EQ(value.has_value(), c.reads);
        // What reads, written back as XML, reads again.
        if (value) {
            const auto written = base::PropertyList::serialize(*value);
            ASSERT_TRUE(written);
            EXPECT_EQ(base::PropertyList::parse(*written), value);
        }
    }
}

TEST(PropertyList, AWatchHistoryOfTwoAndAHalfThousandEntriesReadsInEitherForm) {
    // Entries as the player writes them, as values and as the objects of a binary writer.
    json history = json::array();
    // Slot 0 is kept for the top array, which can only be built after the loop, once every entry's
    // index is known.
    std::vector<std::string> objects{""};
    std::vector<uint32_t> entries;
    // Returns the index the new object gets, which is the reference other objects use for it.
    const auto add = [&](std::string object) {
        objects.push_back(std::move(object));
        return static_cast<uint32_t>(objects.size() - 1);
    };
    const std::string no(1, '\x08');
    for (int i = 0; i < 2500; ++i) {
        // Ten digits from 1,000,000,000 + i plus a fixed tail make every entry's key distinct.
        const std::string key = std::to_string(1'000'000'000 + i) + "0123456789abcdef0123456789ab";
        const std::string m3u8 = "https://cdn.example.com/play/2024/05/01/" + key + "/index.m3u8?auth=" + key;
        const std::string page = "https://www.example.com/v_" + key + ".html?from=search";
        const std::string id = std::to_string(100000 + i);
        json entry = json::object();
        std::vector<uint32_t> keys, values;
        // Each field sets the json value and adds its own key text and value object, so every
        // entry's dictionary names its own copies instead of shared ones.
        const auto field = [&](const char* name, json value, std::string object) {
            entry[name] = std::move(value);
            keys.push_back(add(ascii(name)));
            values.push_back(add(std::move(object)));
        };
        field("m3u8Md5", key, ascii(key));
        field("movieid", id, ascii(id));
        field("movieTitle", "山海情 第二季", utf16(u"山海情 第二季"));
        field("site", "somesite", ascii("somesite"));
        field("numberTitle", "第12集", utf16(u"第12集"));
        field("number", i % 40 + 1, integer(i % 40 + 1));
        field("m3u8Url", m3u8, ascii(m3u8));
        field("playUrl", page, ascii(page));
        field("isLocal", false, no);
        field("isMp4", false, no);
        field("date", "2024-05-01 21:30:00", ascii("2024-05-01 21:30:00"));
        field("playtime", 1234, integer(1234));
        history.push_back(std::move(entry));
        // An entry's dictionary is added after its fields, so it always refers back to lower
        // indices.
        entries.push_back(add(dict(keys, values)));
    }
    objects[0] = array(entries);
    EXPECT_EQ(base::PropertyList::parse(binaryPlist(objects)), history);
    // The same history must also round-trip through XML.
    EXPECT_EQ(base::PropertyList::parse(base::PropertyList::serialize(history).value_or("")), history);
}

namespace {

// Runs for every value the property-list code converts while it is in scope.
class ConversionHook {
public:
    // Installs the hook for the object's lifetime; the destructor clears it even when a failed
    // ASSERT leaves the test early, so later tests run without it.
    explicit ConversionHook(std::function<void()> hook) {
        base::PropertyList::setConversionHookForTesting(std::move(hook));
    }
    ~ConversionHook() { base::PropertyList::setConversionHookForTesting(nullptr); }
};

}  // namespace

TEST(PropertyList, MemoryRunningOutPartWayReadsAsUnreadableAndWritesNothing) {
    testing_support::TestSandbox sandbox;
    // Six values: a dictionary holding an array of two, a number and an empty array.
    const json stored = {{"history", json::array({"山海情", 7})}, {"big", 5'000'000'000}, {"empty", json::array()}};
    // Differs from stored only in "big", so any write that got through would show in the final
    // readFile.
    json changed = stored;
    changed["big"] = 1;
    const std::string xml = base::PropertyList::serialize(stored).value_or("");
    const std::string path = sandbox.root() + "/list.plist";
    ASSERT_TRUE(base::PropertyList::writeFile(path, stored));
    // One round for each of the six values, so the failure lands at every conversion point in
    // turn.
    for (int at = 0; at < 6; ++at) {
        SCOPED_TRACE(at);
        int left = at;
        // Throws on call number `at`, counting from 0: at 2 lets two conversions pass and fails
        // the third.
        const ConversionHook hook([&left] {
            if (left-- == 0) throw std::bad_alloc();
        });
        std::optional<json> read;
        EXPECT_NO_THROW(read = base::PropertyList::parse(xml));
        EXPECT_FALSE(read);
        // The count restarts so the write meets its failure at the same point the read did.
        left = at;
        bool written = true;
        EXPECT_NO_THROW(written = base::PropertyList::writeFile(path, changed));
        EXPECT_FALSE(written);
    }
    // After six failed writes the file still holds the list first written.
    EXPECT_EQ(base::PropertyList::readFile(path), stored);
}

TEST(PropertyList, KeepsLargeUnsignedNumbersAndDataWhole) {
    const std::string xml = xmlPlist(
        "<array><integer>18446744073709551615</integer><integer>-1</integer>"
        "<integer>9223372036854775808</integer><integer>-9223372036854775808</integer>"
        "<data>AGEAYgA=</data></array>");
    const auto value = base::PropertyList::parse(xml);
    ASSERT_TRUE(value);
    // UINT64_MAX and 2^63 must stay unsigned and INT64_MIN signed, and the data keeps its NULs,
    // instead of being clamped or cut.
    const json expected = json::array({UINT64_MAX, -1, uint64_t{1} << 63, INT64_MIN,
                                       json::binary({0, 'a', 0, 'b', 0})});
    EXPECT_EQ(*value, expected);
    // dump must cope with the binary value inside the array.
    EXPECT_NO_THROW(value->dump());
    // And they go back out as they came.
    EXPECT_EQ(base::PropertyList::parse(base::PropertyList::serialize(*value).value_or("")), expected);
}

TEST(UserDefaults, PersistsAcrossInstancesButNotTheRegistrationDomain) {
    testing_support::TestSandbox sandbox;
    {
        auto& defaults = base::UserDefaults::standard();
        // Registered values are read like stored ones but are not saved with them.
        defaults.registerDefaults({{"UserAgent", "Mobile/1"}, {"playDefinition", 1}});
        EXPECT_EQ(defaults.stringForKey("UserAgent"), "Mobile/1");
        defaults.setObject("playDefinition", 2);
        defaults.setBool("noticeRead", true);
    }
    // Drops the standard instance, so the next standard() must read the preferences file again.
    base::UserDefaults::resetStandardForTesting();
    auto& reread = base::UserDefaults::standard();
    EXPECT_EQ(reread.integerForKey("playDefinition"), 2);
    EXPECT_TRUE(reread.boolForKey("noticeRead"));
    // UserAgent existed only in the registration domain, so the fresh instance does not have it.
    EXPECT_FALSE(reread.has("UserAgent"));
    reread.removeObjectForKey("noticeRead");
    EXPECT_FALSE(reread.boolForKey("noticeRead"));
}

TEST(UserDefaults, ConcurrentWritersLoseNothing) {
    testing_support::TestSandbox sandbox;
    auto& defaults = base::UserDefaults::standard();
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // Four threads of 25 keys each; the keys never clash, k0 to k24, k100 to k124 and so on.
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) defaults.setInteger("k" + std::to_string(t * 100 + i), i);
        });
    }
    for (auto& w : writers) w.join();
    base::UserDefaults::resetStandardForTesting();
    auto& reread = base::UserDefaults::standard();
    // The last key of each thread must survive the reread, so no thread's saving overwrote
    // another's.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(reread.integerForKey("k" + std::to_string(t * 100 + 24)), 24);
}

TEST(Device, VendorIdentifierIsAnUpperCaseUuidKeptAcrossRuns) {
    testing_support::TestSandbox sandbox;
    const std::string first = base::Device::vendorIdentifier();
    // 36 characters is the length of a hyphenated UUID text.
    ASSERT_EQ(first.size(), 36u);
    EXPECT_EQ(first, base::Text::toUpper(first));
    // Forgets the cached id, so the next call must return the one kept on disk.
    base::Device::resetForTesting();
    EXPECT_EQ(base::Device::vendorIdentifier(), first);
}

TEST(Sandbox, FoldersLiveUnderTheChosenRoot) {
    testing_support::TestSandbox sandbox;
    for (const auto& folder : {base::Sandbox::documents(), base::Sandbox::caches(), base::Sandbox::preferences()}) {
        EXPECT_TRUE(base::Files::isDirectory(folder)) << folder;
        EXPECT_TRUE(base::Files::isInside(folder, sandbox.root())) << folder;
    }
}

// Paths are compared after . and .. are resolved: /data/http/a/../../x becomes /data/x, outside;
// /data/httpx shares the text prefix but is another folder; the root itself is not inside.
TEST(Files, IsInsideRefusesTraversalAndTheRootItself) {
    struct Case {
        const char* path;
        bool inside;
    } cases[] = {
        {"/data/http/a/b", true},       {"/data/http/../etc", false}, {"/data/http", false},
        {"/data/http/a/../../x", false}, {"/data/httpx/a", false},     {"/data/http/./a", true},
    };
    for (const auto& c : cases) EXPECT_EQ(base::Files::isInside(c.path, "/data/http"), c.inside) << c.path;
}

TEST(Files, AtomicWriteReplacesWholeFile) {
    testing_support::TestSandbox sandbox;
    const std::string path = sandbox.root() + "/f.txt";
    ASSERT_TRUE(base::Files::writeAtomically(path, "first, longer text"));
    // The second, shorter text must replace the first whole, leaving no tail of the longer one.
    ASSERT_TRUE(base::Files::writeAtomically(path, "second"));
    EXPECT_EQ(base::Files::readText(path), "second");
    // Missing parent folders are not created; the write reports failure.
    EXPECT_FALSE(base::Files::writeAtomically(sandbox.root() + "/missing/dir/f.txt", "x"));
}

TEST(Text, Utf16CountsAndRangesFollowUtf16Units) {
    EXPECT_EQ(base::Text::utf16Length("abc"), 3u);
    EXPECT_EQ(base::Text::utf16Length("中文"), 2u);
    // The emoji lies outside the basic plane and takes two UTF-16 units, so "😀a" counts 3.
    EXPECT_EQ(base::Text::utf16Length("😀a"), 3u);
    // Start 1, length 2 in UTF-16 units: skips 中 and takes 文 and a.
    EXPECT_EQ(base::Text::utf16Substring("中文abc", 1, 2), "文a");
    // A length running past the end is cut at the end, so all of "abc" is replaced.
    EXPECT_EQ(base::Text::utf16Replace("中文abc", 2, 10, "!"), "中文!");
    EXPECT_TRUE(base::Text::isValidUtf8("中文"));
    // The byte 0xFF never appears in UTF-8.
    EXPECT_FALSE(base::Text::isValidUtf8("\xff\xfe"));
}

TEST(Text, PercentEncodeLeavesOnlyUnreservedBytes) {
    EXPECT_EQ(base::Text::percentEncode("a-b_c.d~e"), "a-b_c.d~e");
    EXPECT_EQ(base::Text::percentEncode("x&deviceid=1 2"), "x%26deviceid%3D1%202");
    // Multibyte characters are encoded byte by byte in their UTF-8 form.
    EXPECT_EQ(base::Text::percentEncode("中"), "%E4%B8%AD");
    // Decoding also turns '+' into a space.
    EXPECT_EQ(base::Text::percentDecode("%E4%B8%AD+x"), "中 x");
}

TEST(NotificationCenter, ObserversGetPostsUntilRemovedEvenFromInsideAHandler) {
    auto& center = base::NotificationCenter::defaultCenter();
    int first = 0, second = 0;
    base::NotificationCenter::Token secondToken = 0;
    auto firstToken = center.addObserver("appDidActive", [&](const std::string&, const json&) {
        ++first;
        center.removeObserver(secondToken);
    });
    secondToken = center.addObserver("appDidActive", [&](const std::string&, const json&) { ++second; });
    // The first handler runs and removes the second before it is called, so second stays 0;
    // "other" reaches neither.
    center.post("appDidActive");
    center.post("other");
    center.removeObserver(firstToken);
    center.post("appDidActive");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    {
        // An Observation is registered only while it exists: the post inside the block counts, the
        // one after it does not.
        base::Observation scoped("appDidActive", [&](const std::string&, const json&) { ++second; });
        center.post("appDidActive");
    }
    center.post("appDidActive");
    EXPECT_EQ(second, 1);
}

TEST(Settings, OverrideThenEnvironmentThenDefault) {
    EXPECT_EQ(base::Settings::value("no_such_key_here", "fallback"), "fallback");
    setenv("APP_SOME_TEST_KEY", "from-env", 1);
    // The environment variable is the key upper-cased with an APP_ prefix, and it beats the
    // default.
    EXPECT_EQ(base::Settings::value("some_test_key", "fallback"), "from-env");
    base::Settings::set("some_test_key", "from-code");
    EXPECT_EQ(base::Settings::value("some_test_key", "fallback"), "from-code");
    // Clears the override and the variable so other tests see neither.
    base::Settings::set("some_test_key", std::nullopt);
    unsetenv("APP_SOME_TEST_KEY");
}

TEST(Clock, FixedTimeAndZoneForTests) {
    base::Clock::setFixedNow(1000.0);
    base::Clock::advanceFixed(5);
    // advanceFixed moves the fixed time: 1000 plus 5 gives 1005.
    EXPECT_DOUBLE_EQ(base::Clock::now(), 1005.0);
    base::Clock::setFixedNow(std::nullopt);
    // With the fixed time cleared, now() reads the real clock again.
    EXPECT_GT(base::Clock::now(), 1.7e9);
    // 28800 seconds is eight hours ahead of UTC.
    base::Clock::setTimeZoneOffset(28800);
    EXPECT_EQ(base::Clock::timeZoneOffset(), 28800);
    base::Clock::setTimeZoneOffset(std::nullopt);
}

TEST(UserDefaults, ReadsABinaryPreferencesFileAndKeepsItsValues) {
    testing_support::TestSandbox sandbox;
    const std::string path = base::Sandbox::preferences() + "/" + base::Bundle::identifier() + ".plist";
    ASSERT_TRUE(base::Files::writeAtomically(
        path, binaryPlist({dict({1, 2}, {3, 4}), ascii("playDefinition"), ascii("UserAgent"), integer(2),
                           ascii("Mobile/2")})));
    auto& defaults = base::UserDefaults::standard();
    EXPECT_EQ(defaults.integerForKey("playDefinition"), 2);
    defaults.setBool("noticeRead", true);
    // Saving one new key keeps the values read from the binary file alongside it.
    EXPECT_EQ(base::PropertyList::readFile(path),
              (json{{"playDefinition", 2}, {"UserAgent", "Mobile/2"}, {"noticeRead", true}}));
}

TEST(UserDefaults, AnUnreadablePreferencesFileIsKeptAsideNotOverwritten) {
    testing_support::TestSandbox sandbox;
    // Fixed time and zone make the name the damaged file is moved to predictable.
    base::Clock::setFixedNow(1714570200.0);
    base::Clock::setTimeZoneOffset(28800);
    const std::string path = base::Sandbox::preferences() + "/" + base::Bundle::identifier() + ".plist";
    const std::string aside = path + ".corrupt-20240501-213000";
    const std::string nulInKey = xmlPlist("<dict><key>a" + std::string(1, '\0') + "</key><string>v</string></dict>");
    // The byte 0xFF is not UTF-8, so this key cannot be read.
    const std::string brokenKey = xmlPlist("<dict><key>a\xff</key><string>v</string></dict>");
    // One text named 2^18 times under a key: a gigabyte and 256 MB from a few kilobytes.
    for (const std::string& damaged : {nulInKey, brokenKey, keyedDoublingChain(18, ascii(std::string(4096, 'x'))),
                                       keyedDoublingChain(18, ascii(std::string(1024, 'x')))}) {
        ASSERT_TRUE(base::Files::writeAtomically(path, damaged));
        // A fresh standard instance must read the damaged file just written.
        base::UserDefaults::resetStandardForTesting();
        auto& defaults = base::UserDefaults::standard();
        EXPECT_FALSE(defaults.has("a"));
        defaults.setBool("noticeRead", true);
        // The store starts empty, so the saved file holds only the one value set after the damage.
        EXPECT_EQ(base::PropertyList::readFile(path), (json{{"noticeRead", true}}));
        // The damaged bytes are kept whole under the aside name instead of being overwritten.
        EXPECT_EQ(base::Files::readText(aside), damaged);
        // Removed so the next case's aside file is checked from nothing.
        base::Files::remove(aside);
    }
    base::Clock::setFixedNow(std::nullopt);
    base::Clock::setTimeZoneOffset(std::nullopt);
}
