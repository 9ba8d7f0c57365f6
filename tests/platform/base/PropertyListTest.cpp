// Property lists as other programs write and read them: libplist's XML layout, XML as Python's
// plistlib reads it, lists made to be slow or large, and files that are not files.

#include <gtest/gtest.h>

#include <plist/plist.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/base/Files.h"
#include "platform/base/PropertyList.h"
#include "support/BinaryPlist.h"
#include "support/TestSandbox.h"

using nlohmann::json;
using base::PropertyList;

namespace {

using namespace testing_support::bplist;
using testing_support::binaryPlist;

const std::string kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

std::string xmlPlist(const std::string& body) { return kHeader + body + "\n</plist>\n"; }

std::string repeated(std::string_view unit, size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// ---- libplist, as the app wrote lists before ----------------------------------------------

struct NodeFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<std::remove_pointer_t<plist_t>, NodeFree>;

// libplist has no signed constructor, and none for an unsigned number above the signed range.
plist_t libplistNode(const json& value) {
    switch (value.type()) {
    case json::value_t::object: {
        plist_t dict = plist_new_dict();
        for (auto it = value.begin(); it != value.end(); ++it) {
            plist_dict_set_item(dict, it.key().c_str(), libplistNode(it.value()));
        }
        return dict;
    }
    case json::value_t::array: {
        plist_t array = plist_new_array();
        for (const auto& item : value) plist_array_append_item(array, libplistNode(item));
        return array;
    }
    case json::value_t::string: return plist_new_string(value.get_ref<const std::string&>().c_str());
    case json::value_t::binary: {
        const auto& bytes = value.get_binary();
        return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    case json::value_t::boolean: return plist_new_bool(value.get<bool>() ? 1 : 0);
    case json::value_t::number_integer: return plist_new_uint(static_cast<uint64_t>(value.get<int64_t>()));
    case json::value_t::number_unsigned: {
        const auto u = value.get<uint64_t>();
        if (u <= static_cast<uint64_t>(INT64_MAX)) return plist_new_uint(u);
        const std::string xml = "<plist version=\"1.0\"><integer>" + std::to_string(u) + "</integer></plist>";
        plist_t node = nullptr;
        plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &node);
        return node;
    }
    case json::value_t::number_float: return plist_new_real(value.get<double>());
    default: return plist_new_string("");
    }
}

std::string libplistXml(const json& value) {
    const Node root(libplistNode(value));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::string out(xml, length);
    free(xml);
    return out;
}

// Values of every kind, a few levels deep, in text XML can hold but for carriage returns, which
// libplist writes bare (a parser reads them back as line feeds).
class RandomValues {
public:
    explicit RandomValues(uint32_t seed) : random_(seed) {}

    json value(int depth) {
        switch (pick(depth < 4 ? 9 : 7)) {
        case 0: return text();
        case 1: return pick(2) == 0;
        case 2: {
            const auto n = static_cast<int64_t>(random_() >> pick(64));
            return pick(2) ? n : ~n;
        }
        case 3: return uint64_t{random_()} | (uint64_t{1} << 63);
        case 4: {
            double d = 0;
            const uint64_t bits = random_();
            std::memcpy(&d, &bits, sizeof d);
            if (std::isnan(d)) d = 0.5;
            const double plain[] = {0.0, -0.0, 1.0, 0.1, 1800.25, 1e16, 1e300, -2.5e-10, HUGE_VAL, -HUGE_VAL};
            return pick(2) ? d : plain[pick(10)];
        }
        case 5: {
            std::vector<uint8_t> bytes(pick(3) == 0 ? pick(4) : pick(200));
            for (auto& b : bytes) b = static_cast<uint8_t>(random_());
            return json::binary(std::move(bytes));
        }
        case 6: return pick(2) ? json::array() : json::object();
        case 7: {
            json array = json::array();
            for (size_t i = pick(5); i > 0; --i) array.push_back(value(depth + 1));
            return array;
        }
        default: {
            json object = json::object();
            for (size_t i = pick(5); i > 0; --i) object[text()] = value(depth + 1);
            return object;
        }
        }
    }

private:
    size_t pick(size_t n) { return static_cast<size_t>(random_() % n); }
    std::string text() {
        static const char* const kPieces[] = {"a", "Z", "&", "<", ">", "\"", "'", " ", "\t", "\n", "中", "😀", "é", "]]>", ";"};
        std::string out;
        for (size_t i = pick(12); i > 0; --i) out += kPieces[pick(std::size(kPieces))];
        return out;
    }

    std::mt19937_64 random_;
};

}  // namespace

TEST(PropertyListXml, IsWrittenByteForByteAsLibplistWroteIt) {
    std::vector<json> values = {
        "top",
        json::array(),
        json::object(),
        {{"b<&>\"'", "a<&>\"' \t\n中"}, {"empty", ""}, {"t", true}, {"f", false}},
        json::array({0.0, -0.0, 0.5, 1.0, 100.0, 1e-5, 1e17, 1e21, 1234.5, 3.14159, 0.1f, 1800.25,
                     123456789012345678.0, 4.9e-324, HUGE_VAL, -HUGE_VAL}),
        json::array({int64_t{0}, int64_t{-1}, INT64_MIN, INT64_MAX, uint64_t{1} << 63, UINT64_MAX}),
    };
    // Data lines shorten with depth, down to nine bytes behind eight tabs.
    json data = json::binary(std::vector<uint8_t>(100, 0xA5));
    for (int depth = 0; depth <= 12; ++depth) {
        values.push_back(data);
        for (size_t size : {0, 1, 2, 3, 8, 9, 10, 51, 52, 57, 58}) {
            json nested = json::binary(std::vector<uint8_t>(size, static_cast<uint8_t>(size)));
            for (int i = 0; i < depth; ++i) nested = i % 2 ? json::array({nested}) : json{{"k", nested}};
            values.push_back(nested);
        }
        data = json::array({data});
    }
    RandomValues random(20240501);
    for (int i = 0; i < 300; ++i) values.push_back(random.value(0));
    for (const json& value : values) {
        SCOPED_TRACE(value.dump(-1, ' ', false, json::error_handler_t::replace));
        const auto written = PropertyList::serialize(value);
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, libplistXml(value));
        // And reads back as it was.
        EXPECT_EQ(PropertyList::parse(*written), value);
    }
}

TEST(PropertyListXml, KeepsACarriageReturnThatLibplistWroteBare) {
    const json value = json::array({"a\rb\r\nc"});
    const auto written = PropertyList::serialize(value);
    ASSERT_TRUE(written);
    EXPECT_NE(written->find("<string>a&#13;b&#13;\nc</string>"), std::string::npos);
    EXPECT_EQ(PropertyList::parse(*written), value);
    // A bare one, as libplist left it, reads as a parser of XML reads it.
    EXPECT_EQ(PropertyList::parse(libplistXml(value)), json::array({"a\nb\nc"}));
}

// As plistlib reads XML: the elements of a list, entities and character references, CDATA,
// comments, white space around numbers, a key named twice keeping its last value.
TEST(PropertyListXml, ReadsWhatOtherWritersWrite) {
    struct Case {
        const char* name;
        std::string xml;
        json expected;
    } cases[] = {
        {"entities and references", xmlPlist("<string>a &amp; b &lt; &gt; &quot; &apos; &#x4E2D;&#25991;</string>"),
         "a & b < > \" ' 中文"},
        {"CDATA", xmlPlist("<string><![CDATA[<not a tag> & ]]>x</string>"), "<not a tag> & x"},
        {"comments and instructions",
         xmlPlist("<!-- before --><array><!-- a --><?pi x?><integer>1</integer>\n  <true/><false/></array>"),
         json::array({1, true, false})},
        {"no plist element", "<?xml version=\"1.0\"?><array><string>x</string></array>", json::array({"x"})},
        {"no declaration", "<plist><dict><key>k</key><string>v</string></dict></plist>", json{{"k", "v"}}},
        {"a key named twice keeps its last value",
         xmlPlist("<dict><key>a</key><integer>1</integer><key>b</key><true/><key>a</key><string>2</string></dict>"),
         json{{"a", "2"}, {"b", true}}},
        {"integers",
         xmlPlist("<array><integer> 42\n</integer><integer>+7</integer><integer>0x1F</integer>"
                  "<integer>-9223372036854775808</integer><integer>18446744073709551615</integer>"
                  "<integer>9007199254740993</integer></array>"),
         json::array({42, 7, 31, INT64_MIN, UINT64_MAX, int64_t{9007199254740993}})},
        {"reals",
         xmlPlist("<array><real>1.5</real><real> -2e3 </real><real>+infinity</real><real>-inf</real>"
                  "<real>1e999</real><real>1e-999</real><real>7</real></array>"),
         json::array({1.5, -2000.0, HUGE_VAL, -HUGE_VAL, HUGE_VAL, 0.0, 7.0})},
        {"dates, as seconds since 1970",
         xmlPlist("<array><date>2001-01-01T00:00:00Z</date><date>2024-05-01T13:30:00Z</date>"
                  "<date>2024-02-29Z</date><date>1969-12-31T23:59:59Z</date></array>"),
         json::array({978307200.0, 1714570200.0, 1709164800.0, -1.0})},
        {"data", xmlPlist("<array><data>\n\tAGEA\n\tYgA=\n</data><data>YWI</data><data></data></array>"),
         json::array({json::binary({0, 'a', 0, 'b', 0}), json::binary({'a', 'b'}), json::binary({})})},
        {"empty forms", xmlPlist("<dict><key></key><string/><key>a</key><array></array><key>d</key><dict/></dict>"),
         json{{"", ""}, {"a", json::array()}, {"d", json::object()}}},
        {"line ends", xmlPlist("<string>a\r\nb\rc&#13;</string>"), "a\nb\nc\r"},
        {"Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><string>caf\xE9</string>", "café"},
        {"non-ASCII keys", xmlPlist("<dict><key>山海情</key><string>第12集</string></dict>"), json{{"山海情", "第12集"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PropertyList::parse(c.xml), c.expected);
    }
}

// Entities are expat's own: a document type that declares anything, or a reference to an
// entity nobody declared, is not a list. So is any shape plistlib refuses.
TEST(PropertyListXml, RefusesDeclaredEntitiesAndMisshapenLists) {
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
        "<plist><string>&d;&d;&d;&d;&d;&d;&d;&d;</string></plist>";
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"internal entities", laughs},
        {"an empty internal subset", "<?xml version=\"1.0\"?><!DOCTYPE plist []><plist><true/></plist>"},
        {"an external entity", "<!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><plist><string>&x;"
                               "</string></plist>"},
        {"an undeclared entity", xmlPlist("<string>&nbsp;</string>")},
        {"a control character", xmlPlist("<string>&#1;</string>")},
        {"a NUL", xmlPlist(std::string("<string>a\0b</string>", 20))},
        {"broken UTF-8", xmlPlist("<string>\xff</string>")},
        {"a key in an array", xmlPlist("<array><key>k</key></array>")},
        {"a value without a key", xmlPlist("<dict><string>v</string></dict>")},
        {"a key without a value", xmlPlist("<dict><key>k</key></dict>")},
        {"two keys in a row", xmlPlist("<dict><key>a</key><key>b</key><true/></dict>")},
        {"two values at the top", xmlPlist("<string>a</string><string>b</string>")},
        {"no value", xmlPlist("")},
        {"an unknown element", xmlPlist("<array><foo/></array>")},
        {"an element inside text", xmlPlist("<string>a<b/>c</string>")},
        {"a plist inside", xmlPlist("<array><plist/></array>")},
        {"a number that is not one", xmlPlist("<integer>12a</integer>")},
        {"an empty number", xmlPlist("<integer></integer>")},
        {"an integer past 64 bits", xmlPlist("<integer>18446744073709551616</integer>")},
        {"an integer below 64 bits", xmlPlist("<integer>-9223372036854775809</integer>")},
        {"a real that is not one", xmlPlist("<real>one</real>")},
        {"a date without its zone", xmlPlist("<date>2024-05-01T13:30:00</date>")},
        {"a thirteenth month", xmlPlist("<date>2024-13-01T00:00:00Z</date>")},
        {"the 29th of February 2023", xmlPlist("<date>2023-02-29T00:00:00Z</date>")},
        {"data with a stray character", xmlPlist("<data>AB!C</data>")},
        {"data with one digit left over", xmlPlist("<data>QUJDR</data>")},
        {"cut off", xmlPlist("<array><string>x</string>")},
        {"not XML", "not a plist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PropertyList::parse(c.bytes));
    }
}

namespace {

// Keys made of blocks that libplist 2.2's key hash (times 33 plus the byte) maps alike: "AZ" and
// "B9" hash the same, so all 2^15 keys of fifteen blocks share one bucket.
std::vector<std::string> collidingKeys(size_t count) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < count; ++i) {
        std::string key;
        for (int bit = 0; bit < 15; ++bit) key += (i >> bit) & 1 ? "B9" : "AZ";
        keys.push_back(key);
    }
    return keys;
}

std::string xmlDict(const std::vector<std::string>& keys) {
    std::string body = "<dict>";
    for (size_t i = 0; i < keys.size(); ++i) body += "<key>" + keys[i] + "</key><integer>" + std::to_string(i) + "</integer>";
    return xmlPlist(body + "</dict>");
}

std::string binaryDict(const std::vector<std::string>& keys) {
    std::vector<std::string> objects{""};
    std::vector<uint32_t> keyRefs, valueRefs;
    for (size_t i = 0; i < keys.size(); ++i) {
        keyRefs.push_back(static_cast<uint32_t>(objects.size()));
        objects.push_back(ascii(keys[i]));
        valueRefs.push_back(static_cast<uint32_t>(objects.size()));
        objects.push_back(integer(static_cast<int64_t>(i)));
    }
    objects[0] = dict(keyRefs, valueRefs);
    return binaryPlist(objects);
}

json dictOf(const std::vector<std::string>& keys) {
    json expected = json::object();
    for (size_t i = 0; i < keys.size(); ++i) expected[keys[i]] = i;
    return expected;
}

}  // namespace

// Lists made to be slow for a reader or writer that works per entity, per repeated key or per
// hash bucket: each reads (or is refused) in time linear in its size, is written back, and the
// written list reads the same.
TEST(PropertyListXml, CraftedListsReadAndWriteBackInTimeLinearInTheirSize) {
    std::vector<std::string> keys;
    for (int i = 0; i < 16'000; ++i) keys.push_back("k" + std::to_string(i));
    std::string repeatedKeys = "<dict>";
    for (int i = 0; i < 16'000; ++i) repeatedKeys += "<key>k" + std::to_string(i) + "</key><integer>" + std::to_string(i) + "</integer>";
    for (int i = 0; i < 16'000; ++i) repeatedKeys += "<key>k15999</key><integer>" + std::to_string(-i) + "</integer>";
    json lastWins = dictOf(keys);
    lastWins["k15999"] = -15'999;
    const auto colliding = collidingKeys(32'000);
    struct Case {
        const char* name;
        std::string bytes;
        json expected;
    } cases[] = {
        {"1,048,560 &lt; in one string", xmlPlist("<array><string>" + repeated("&lt;", 1'048'560) + "</string></array>"),
         json::array({std::string(1'048'560, '<')})},
        {"16,000 keys and 16,000 repeats of the last", xmlPlist(repeatedKeys + "</dict>"), lastWins},
        {"32,000 colliding keys", xmlDict(colliding), dictOf(colliding)},
        {"32,000 colliding keys, binary", binaryDict(colliding), dictOf(colliding)},
        {"1 MB of literal >", xmlPlist("<string>" + std::string(1 << 20, '>') + "</string>"), std::string(1 << 20, '>')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto value = PropertyList::parse(c.bytes);
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, c.expected);
        const auto written = PropertyList::serialize(*value);
        ASSERT_TRUE(written);
        EXPECT_EQ(PropertyList::parse(*written), c.expected);
    }
}

// The writer refuses what the reader would, and leaves the file as it was.
TEST(PropertyListXml, NeverWritesAListItsReaderWouldRefuse) {
    testing_support::TestSandbox sandbox;
    const std::string path = sandbox.root() + "/list.plist";
    const json stored = json::array({"kept"});
    ASSERT_TRUE(PropertyList::writeFile(path, stored));
    const std::string nul("a\0b", 3);
    json deep = json::array();
    for (int i = 0; i < 32; ++i) deep = json::array({deep});
    struct Case {
        const char* name;
        json value;
    } cases[] = {
        {"a control character", json::array({"a\x01"})},
        {"a control character in a key", json{{"k\x1f", 1}}},
        {"a NUL", json::array({nul})},
        {"broken UTF-8", json::array({"\xff"})},
        {"an encoded surrogate", json::array({"\xed\xa0\x80"})},
        {"U+FFFE", json::array({"\xef\xbf\xbe"})},
        {"33 levels", deep},
        // 60 MiB of ampersands are 300 MiB written.
        {"past the largest file", json::array({std::string(60u << 20, '&')})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PropertyList::serialize(c.value));
        EXPECT_FALSE(PropertyList::writeFile(path, c.value));
        EXPECT_EQ(PropertyList::readFile(path), stored);
    }
    // What XML can hold, to the last code point, is written.
    const json edge = json::array({"\t\n\r\xc2\x85\xf4\x8f\xbf\xbf\xef\xbf\xbd"});
    ASSERT_TRUE(PropertyList::writeFile(path, edge));
    EXPECT_EQ(PropertyList::readFile(path), edge);
}

TEST(PropertyListBinary, TextXmlCannotHoldDoesNotRead) {
    struct Case {
        const char* name;
        std::string text;
        bool reads;
    } cases[] = {
        {"a control character", ascii("a\x01"), false},
        {"bytes past ASCII", ascii("caf\xc3\xa9"), false},
        {"a lone surrogate", utf16(u"a\xD800"), false},
        {"a trailing surrogate first", utf16(u"\xDC00\xD800"), false},
        {"U+FFFF", utf16(u"\xFFFF"), false},
        {"a control character in UTF-16", utf16(u"\x0001"), false},
        {"a surrogate pair", utf16(u"😀"), true},
        {"tab, line feed and carriage return", ascii("\t\n\r"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto value = PropertyList::parse(binaryPlist({array({1}), c.text}));
        EXPECT_EQ(value.has_value(), c.reads);
        if (value) {
            EXPECT_EQ(PropertyList::parse(PropertyList::serialize(*value).value_or("")), value);
        }
    }
    EXPECT_EQ(PropertyList::parse(binaryPlist({array({1}), utf16(u"😀")})), json::array({"😀"}));
    // A key must be text.
    EXPECT_FALSE(PropertyList::parse(binaryPlist({dict({1}, {1}), integer(1)})));
}

TEST(PropertyListFile, OnlyARegularFileWithinTheLimitIsRead) {
    testing_support::TestSandbox sandbox;
    const std::string fifo = sandbox.root() + "/fifo.plist";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Past the limit by a byte, holes only: refused without reading it.
    const std::string large = sandbox.root() + "/large.plist";
    const int fd = ::open(large.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(PropertyList::kMaxFileBytes + 1)), 0);
    ::close(fd);
    for (const std::string& path : {fifo, large, sandbox.root(), std::string("/dev/zero"), sandbox.root() + "/none"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(PropertyList::readFile(path));
    }
}

namespace {

// plistlib's side: "read PATH" prints the list as JSON (data as {"$data": [bytes]}, dates as
// {"$date": seconds since 1970}); "xml PATH" and "binary PATH" write the list below.
const char* const kPlistlib = R"(
import datetime, json, plistlib, sys

def plain(v):
    if isinstance(v, bytes): return {"$data": list(v)}
    if isinstance(v, datetime.datetime): return {"$date": v.replace(tzinfo=datetime.timezone.utc).timestamp()}
    if isinstance(v, dict): return {k: plain(x) for k, x in v.items()}
    if isinstance(v, list): return [plain(x) for x in v]
    return v

mode, path = sys.argv[1], sys.argv[2]
if mode == "read":
    with open(path, "rb") as f:
        print(json.dumps(plain(plistlib.load(f))))
else:
    value = {
        "text": "山海情 <&>\"' \t\n", "中文键": "第12集", "empty": "",
        "int": 7, "neg": -42, "past2^53": 2**53 + 1, "min": -2**63, "above": 2**63 + 5, "max": 2**64 - 1,
        "real": 1800.25, "tiny": 1e-300, "yes": True, "no": False,
        "date": datetime.datetime(2024, 5, 1, 13, 30, 0),
        "data": b"\x00a\x00b\xff", "list": [1, "two", [], {}], "nested": {"k": [{"deep": b""}]},
    }
    with open(path, "wb") as f:
        plistlib.dump(value, f, fmt=plistlib.FMT_XML if mode == "xml" else plistlib.FMT_BINARY)
)";

bool havePlistlib() { return std::system("python3 -c 'import plistlib' >/dev/null 2>&1") == 0; }

std::string runPlistlib(const std::string& script, const std::string& mode, const std::string& path) {
    const std::string command = "python3 '" + script + "' " + mode + " '" + path + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe) return {};
    std::string out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
    return out;
}

// Data as plistlib's side prints it.
json plain(const json& value) {
    if (value.is_binary()) {
        json bytes = json::array();
        for (uint8_t b : value.get_binary()) bytes.push_back(b);
        return {{"$data", bytes}};
    }
    if (!value.is_structured()) return value;
    json out = value.is_array() ? json::array() : json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (value.is_array()) out.push_back(plain(*it));
        else out[it.key()] = plain(it.value());
    }
    return out;
}

json listBothWrite() {
    return {
        {"text", "山海情 <&>\"' \t\n"}, {"中文键", "第12集"}, {"empty", ""},
        {"int", 7}, {"neg", -42}, {"past2^53", int64_t{9007199254740993}}, {"min", INT64_MIN},
        {"above", (uint64_t{1} << 63) + 5}, {"max", UINT64_MAX},
        {"real", 1800.25}, {"tiny", 1e-300}, {"yes", true}, {"no", false},
        {"data", json::binary({0, 'a', 0, 'b', 0xff})},
        {"list", json::array({1, "two", json::array(), json::object()})},
        {"nested", {{"k", json::array({{{"deep", json::binary({})}}})}}},
    };
}

}  // namespace

TEST(PropertyListPython, PlistlibAndTheAppReadEachOthersLists) {
    if (!havePlistlib()) GTEST_SKIP() << "python3 with plistlib is not installed";
    testing_support::TestSandbox sandbox;
    const std::string script = sandbox.root() + "/side.py";
    ASSERT_TRUE(base::Files::writeAtomically(script, kPlistlib));

    // plistlib's lists, both forms, as the app reads them: its date as seconds since 1970.
    json expected = listBothWrite();
    expected["date"] = 1714570200.0;
    for (const char* form : {"xml", "binary"}) {
        SCOPED_TRACE(form);
        const std::string path = sandbox.root() + "/" + form + ".plist";
        runPlistlib(script, form, path);
        const auto read = PropertyList::readFile(path);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, expected);
    }

    // The app's list, as plistlib reads it.
    const std::string path = sandbox.root() + "/app.plist";
    ASSERT_TRUE(PropertyList::writeFile(path, listBothWrite()));
    const json read = json::parse(runPlistlib(script, "read", path), nullptr, false);
    EXPECT_EQ(read, plain(listBothWrite()));
}
