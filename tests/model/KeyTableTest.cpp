// The record mapper's conversions, through a record that has one field of every kind.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <optional>

#include "model/ModelRecord.h"
#include "model/Notice.h"

using nlohmann::json;

namespace {

// Every field kind the mapper handles appears once here. initWithDic fills the fields from the
// keys listed in keyTable, and toDictionary writes them back. So each test reads a value in and
// checks the converted value that comes out.
class Probe : public ModelRecord<Probe> {
public:
    std::optional<std::string> text;
    bool flag = false;
    int64_t s64 = 0;
    uint64_t u64 = 0;
    int32_t s32 = 0;
    float real = 0;
    std::optional<double> number;
    std::optional<std::map<std::string, std::string>> urls;
    json any;
    std::shared_ptr<Notice> one;
    std::vector<std::shared_ptr<Notice>> many;
    std::optional<std::string> renamed;

    // The table is built once, on first use, as a function-local static. A key given a third
    // argument is read from that name but written under the field's own name: "renamed" is filled
    // from "json_name" and written back as "renamed".
    static const KeyTable<Probe>& keyTable() {
        using K = KeyTable<Probe>;
        static const K table{
            K::key("text", &Probe::text),     K::key("flag", &Probe::flag),
            K::key("s64", &Probe::s64),       K::key("u64", &Probe::u64),
            K::key("s32", &Probe::s32),       K::key("real", &Probe::real),
            K::key("number", &Probe::number), K::key("urls", &Probe::urls),
            K::key("any", &Probe::any),       K::key("one", &Probe::one),
            K::key("many", &Probe::many),     K::key("renamed", &Probe::renamed, "json_name"),
        };
        return table;
    }
};

// A record that extends another takes the other's properties first.
class ExtendedProbe : public ModelRecord<ExtendedProbe, Probe> {
public:
    std::optional<std::string> extra;

    static const KeyTable<ExtendedProbe>& keyTable() {
        using K = KeyTable<ExtendedProbe>;
        // The base table comes first and this record's own key follows it. That is why fields()
        // starts with "text" and ends with "extra". "extra" is read from "x" and written as
        // "extra".
        static const K table{Probe::keyTable(), {K::key("extra", &ExtendedProbe::extra, "x")}};
        return table;
    }
};

constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();

// key names both the dictionary entry that is read and the entry checked in the dictionary form.
// For a renamed field these differ, so a case may expect its own key to be absent.
struct Case {
    const char* key;
    json input;
    std::optional<json> expected;  // the value in the dictionary form; nullopt: left out
};

// gtest uses this to print a failing case. The replace handler keeps dump from throwing on inputs
// that are not UTF-8, such as "a\xff" "b".
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.key << " <- " << c.input.dump(-1, ' ', false, json::error_handler_t::replace);
}

class Coercion : public testing::TestWithParam<Case> {};

TEST_P(Coercion, StoresTheConvertedValueOrKeepsTheEmptyOne) {
    const Case& c = GetParam();
    auto probe = Probe::initWithDic(json{{c.key, c.input}});
    ASSERT_TRUE(probe);
    const json dictionary = probe->toDictionary();
    // An optional field left empty is omitted from the dictionary form, so a nullopt expectation
    // means the key must be missing. Plain scalars always appear, as the missing-keys test shows.
    if (!c.expected) {
        EXPECT_FALSE(dictionary.contains(c.key)) << dictionary.dump();
        return;
    }
    ASSERT_TRUE(dictionary.contains(c.key)) << dictionary.dump();
    EXPECT_EQ(dictionary.at(c.key), *c.expected) << dictionary.dump();
}

// Numbers become their decimal text: 7.0 gives "7", and true gives "1". Null, arrays and objects
// leave the field empty. A value under "renamed" is ignored, and a value under "json_name" comes
// back out under "renamed", not "json_name".
INSTANTIATE_TEST_SUITE_P(Text, Coercion, testing::Values(
    Case{"text", "abc", json("abc")},
    Case{"text", "", json("")},
    Case{"text", "a\xff" "b", json("a\uFFFD" "b")},  // kept as valid UTF-8, so it can be written out
    Case{"text", 42, json("42")},
    Case{"text", -7, json("-7")},
    Case{"text", 8.5, json("8.5")},
    Case{"text", 7.0, json("7")},
    Case{"text", kMaxU64, json("18446744073709551615")},
    Case{"text", true, json("1")},
    Case{"text", nullptr, std::nullopt},
    Case{"text", json::array({1}), std::nullopt},
    Case{"text", json::object({{"a", 1}}), std::nullopt},
    Case{"renamed", "by property name", std::nullopt},
    Case{"json_name", "read from the renamed key", std::nullopt}));

// "yes", "true", "no" and "false" match in any letter case. Numeric text is true when nonzero, so
// "2" is true. Other text, null and arrays read as false, and the field is never omitted.
INSTANTIATE_TEST_SUITE_P(Bool, Coercion, testing::Values(
    Case{"flag", true, json(true)},
    Case{"flag", "YES", json(true)},
    Case{"flag", "True", json(true)},
    Case{"flag", "no", json(false)},
    Case{"flag", "FALSE", json(false)},
    Case{"flag", "1", json(true)},
    Case{"flag", "0", json(false)},
    Case{"flag", "2", json(true)},
    Case{"flag", "abc", json(false)},
    Case{"flag", 0, json(false)},
    Case{"flag", 3, json(true)},
    Case{"flag", 0.5, json(true)},
    Case{"flag", json::array(), json(false)},
    Case{"flag", nullptr, json(false)}));

// Text is trimmed of spaces and must be a whole decimal number: "12abc" and "0x10" give 0, while
// "12.9" truncates to 12 and "1e3" gives 1000. Out-of-range values are held to the type's ends:
// 4294967296 into an int32 gives its maximum, and -1 into a uint64 gives 0.
INSTANTIATE_TEST_SUITE_P(Integer, Coercion, testing::Values(
    Case{"s64", 12, json(12)},
    Case{"s64", "12", json(12)},
    Case{"s64", " 12 ", json(12)},
    Case{"s64", "+12", json(12)},
    Case{"s64", "-12", json(-12)},
    Case{"s64", "12.9", json(12)},
    Case{"s64", 12.9, json(12)},
    Case{"s64", -12.9, json(-12)},
    Case{"s64", "1e3", json(1000)},
    Case{"s64", "abc", json(0)},
    Case{"s64", "12abc", json(0)},
    Case{"s64", "", json(0)},
    Case{"s64", "0x10", json(0)},
    Case{"s64", "inf", json(0)},
    Case{"s64", "nan", json(0)},
    Case{"s64", "1e400", json(0)},
    Case{"s64", true, json(1)},
    Case{"s64", json::object(), json(0)},
    Case{"s64", "9223372036854775807", json(kMax64)},
    Case{"s64", "-9223372036854775808", json(kMin64)},
    Case{"s64", "99999999999999999999", json(kMax64)},
    Case{"s64", kMaxU64, json(kMax64)},
    Case{"s64", 1e30, json(kMax64)},
    Case{"s64", -1e30, json(kMin64)},
    Case{"u64", "18446744073709551615", json(kMaxU64)},
    Case{"u64", kMaxU64, json(kMaxU64)},
    Case{"u64", -1, json(0)},
    Case{"u64", "-5", json(0)},
    Case{"u64", 200, json(200)},
    Case{"s32", 4294967296LL, json(std::numeric_limits<int32_t>::max())},
    Case{"s32", "-4294967296", json(std::numeric_limits<int32_t>::min())}));

// 3.4028235e38 is float's largest finite value. 0.1 is expected back as the double 0.1 even though
// it passes through a float field.
INSTANTIATE_TEST_SUITE_P(Float, Coercion, testing::Values(
    Case{"real", 1.5, json(1.5)},
    Case{"real", "2.25", json(2.25)},
    Case{"real", 0.1, json(0.1)},
    Case{"real", 30, json(30.0)},
    Case{"real", "abc", json(0.0)},
    Case{"real", true, json(1.0)},
    Case{"real", json::array(), json(0.0)},
    // Beyond float's range: held to its ends.
    Case{"real", 1e300, json(3.4028235e38)},
    Case{"real", -1e300, json(-3.4028235e38)},
    Case{"real", "1e300", json(3.4028235e38)}));

// Unlike the other numeric fields, this one stays empty on unreadable input instead of becoming 0.
// Whole values come back as integers: "3" gives 3, not 3.0.
INSTANTIATE_TEST_SUITE_P(Number, Coercion, testing::Values(
    Case{"number", 3, json(3)},
    Case{"number", "3", json(3)},
    Case{"number", 2.5, json(2.5)},
    Case{"number", "2.5", json(2.5)},
    Case{"number", 1234567890123LL, json(1234567890123LL)},
    Case{"number", true, json(1)},
    Case{"number", "x", std::nullopt},
    Case{"number", json::array(), std::nullopt},
    Case{"number", nullptr, std::nullopt}));

// Map values become text, and entries whose values are null or lists are dropped. A nested Notice
// converts its own fields, so noticeid "9" becomes 9. In the list, items that are not objects are
// skipped. An empty list leaves many empty, so it is omitted from the dictionary form.
INSTANTIATE_TEST_SUITE_P(Containers, Coercion, testing::Values(
    Case{"urls", json{{"720", "http://a/720.m3u8"}, {"1080", "http://a/1080.m3u8"}},
         json{{"720", "http://a/720.m3u8"}, {"1080", "http://a/1080.m3u8"}}},
    Case{"urls", json{{"720", 5}, {"gone", nullptr}, {"list", {1}}}, json{{"720", "5"}}},
    Case{"urls", json::object(), json::object()},
    Case{"urls", "not a map", std::nullopt},
    Case{"any", json::array({1, "two"}), json::array({1, "two"})},
    Case{"any", "text", json("text")},
    Case{"any", nullptr, std::nullopt},
    Case{"one", json{{"message", "m"}, {"noticeid", "9"}}, json{{"message", "m"}, {"noticeid", 9}}},
    Case{"one", "not a map", std::nullopt},
    Case{"many", json::array({json{{"noticeid", "5"}}, "junk", nullptr, json{{"noticeid", 6}}}),
         json::array({json{{"noticeid", 5}}, json{{"noticeid", 6}}})},
    Case{"many", json::object({{"noticeid", 5}}), std::nullopt},
    Case{"many", json::array(), std::nullopt}));

// Unknown keys are ignored. Only the five plain scalars show up, each holding its default.
TEST(KeyTable, MissingKeysLeaveEmptyValuesAndScalarsStillAppearInTheDictionaryForm) {
    auto probe = Probe::initWithDic(json{{"unknown", "ignored"}});
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->toDictionary(),
              (json{{"flag", false}, {"s64", 0}, {"u64", 0}, {"s32", 0}, {"real", 0.0}}));
    EXPECT_FALSE(probe->text);
    EXPECT_FALSE(probe->number);
    EXPECT_FALSE(probe->urls);
    EXPECT_TRUE(probe->any.is_null());
    EXPECT_TRUE(probe->many.empty());
}

TEST(KeyTable, ARenamedPropertyIsReadFromItsKeyAndWrittenUnderItsName) {
    // Both keys are present, so this shows that the property name is not read as a fallback.
    auto probe = Probe::initWithDic(json{{"json_name", "v"}, {"renamed", "ignored"}});
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->renamed, "v");
    EXPECT_EQ(probe->toDictionary().at("renamed"), "v");
    EXPECT_FALSE(probe->toDictionary().contains("json_name"));
}

TEST(KeyTable, AnExtendedRecordReadsTheBasePropertiesFirst) {
    // "s64" is given as text and is still converted through the base table's entry.
    auto extended = ExtendedProbe::initWithDic(json{{"text", "t"}, {"x", "e"}, {"s64", "4"}});
    ASSERT_TRUE(extended);
    EXPECT_EQ(extended->text, "t");
    EXPECT_EQ(extended->s64, 4);
    EXPECT_EQ(extended->extra, "e");
    const auto& fields = ExtendedProbe::keyTable().fields();
    EXPECT_EQ(fields.front().name, "text");
    EXPECT_EQ(fields.back().name, "extra");
    EXPECT_EQ(extended->toDictionary().at("extra"), "e");
}

// initWithJson accepts text, an object value, or a JSON string whose content is object text.
// Anything that is not an object, cannot be parsed, or is a null pointer yields no record.
TEST(KeyTable, BuildingFromTextOrAValue) {
    EXPECT_TRUE(Probe::initWithJson(R"({"text": "t"})"));
    EXPECT_TRUE(Probe::initWithJson(std::string(R"({"text": "t"})")));
    EXPECT_TRUE(Probe::initWithJson(json{{"text", "t"}}));
    EXPECT_TRUE(Probe::initWithJson(json(R"({"text": "t"})")));  // a JSON string holding JSON text
    EXPECT_EQ(Probe::initWithJson(R"({"text": "t"})")->text, "t");

    const std::initializer_list<const char*> notObjects = {"[1, 2]", "not json", "", "42", "\"text\"",
                                                           "null", "{\"a\": ", nullptr};
    for (const char* text : notObjects) {
        EXPECT_FALSE(Probe::initWithJson(text)) << (text ? text : "(null pointer)");
    }
    for (const json& value : {json::array({json::object()}), json(3), json(nullptr), json(true)}) {
        EXPECT_FALSE(Probe::initWithDic(value)) << value.dump();
        EXPECT_FALSE(Probe::initWithJson(value)) << value.dump();
    }
}

// Each input nests 100000 levels deep, which is far past anything a reply holds. It must be
// refused as not JSON rather than recursing until the stack overflows.
TEST(KeyTable, TextNestedDeeperThanAnyReplyIsNotJsonAndCannotBreakTheStack) {
    auto nested = [](size_t levels, const std::string& open, const std::string& close) {
        std::string inner;
        for (size_t i = 0; i < levels; ++i) inner += open;
        for (size_t i = 0; i < levels; ++i) inner += close;
        return R"({"text": "t", "any": )" + inner + "}";
    };
    // About 200 KB, the size of an ordinary detail reply.
    EXPECT_FALSE(Probe::initWithJson(nested(100000, "[", "]")));
    EXPECT_FALSE(Probe::initWithJson(nested(100000, R"({"a":)", "}")));

    // Ordinary nesting, and brackets inside text, still read.
    auto fine = Probe::initWithJson(nested(100, "[", "]"));
    ASSERT_TRUE(fine);
    EXPECT_TRUE(fine->any.is_array());
    std::string brackets(5000, '[');
    // The text holds 10000 brackets around a backslash and a quote. dump escapes them, so none of
    // them count toward nesting depth.
    auto quoted = Probe::initWithJson(json{{"text", brackets + "\\\"" + brackets}}.dump());
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->text, brackets + "\\\"" + brackets);
}

TEST(KeyTable, TheListOperationBuildsOneRecordPerObjectInOrder) {
    // Items that are not objects (7 and the empty array) are skipped, and the objects keep their
    // order. Input that is not an array gives an empty list.
    auto records = Probe::arrayWithDics(json::array({json{{"s64", 1}}, 7, json{{"s64", 2}}, json::array()}));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->s64, 1);
    EXPECT_EQ(records[1]->s64, 2);
    EXPECT_TRUE(Probe::arrayWithDics(json{{"s64", 1}}).empty());
    EXPECT_TRUE(Probe::arrayWithDics(nullptr).empty());
}

TEST(KeyTable, FloatsAreBoxedAlikeUnderADecimalCommaLocale) {
    // The process may run under the user's numeric locale (a Qt application sets it from the
    // environment); the dictionary form must not depend on it.
    std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            comma = name;
            break;
        }
    }
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
    auto probe = Probe::initWithDic(json{{"real", "12.5"}});
    const json dictionary = probe ? probe->toDictionary() : json();
    // The locale is restored before any ASSERT runs, because an ASSERT returns early and would
    // otherwise leave the comma locale in place for later tests.
    std::setlocale(LC_NUMERIC, previous.c_str());
    ASSERT_TRUE(probe);
    EXPECT_FLOAT_EQ(probe->real, 12.5f);
    EXPECT_EQ(dictionary.at("real"), json(12.5)) << comma;
}

TEST(KeyTable, ADictionaryFormSkipsEmptyRecordPointersInArrays) {
    Probe probe;
    // A null pointer in the list is dropped. The kept Notice writes its default noticeid of 0 as
    // well as its message.
    probe.many = {nullptr, std::make_shared<Notice>()};
    probe.many[1]->message = "kept";
    EXPECT_EQ(probe.toDictionary().at("many"), json::array({json{{"message", "kept"}, {"noticeid", 0}}}));
}

}  // namespace
