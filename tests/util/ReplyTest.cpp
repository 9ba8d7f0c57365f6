// Reading replies of every shape: a value of the wrong shape reads as missing (or the fallback),
// numbers come out of texts such as "12abc", and nothing ever throws.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "model/ModelValue.h"
#include "util/Reply.h"

namespace {

using nlohmann::json;

// What a screen reads at one path of a reply.
struct Read {
    bool exists;
    std::string text;    // text("-")
    int64_t integer;     // integer(-1)
    double number;       // number(-1)
    bool truth;
};

struct Case {
    const char* name;
    json reply;
    Read title;   // reply["data"]["title"]
    Read count;   // reply["data"]["count"]
};

TEST(Reply, MalformedShapesReadAsMissingOrFallback) {
    const Read missing{false, "-", -1, -1, false};
    const Case cases[] = {
        {"well formed", json::parse(R"({"data":{"title":"片名","count":12}})"),
         {true, "片名", -1, -1, false}, {true, "12", 12, 12, true}},
        {"text where the object was", json::parse(R"({"data":"oops"})"), missing, missing},
        {"array where the object was", json::parse(R"({"data":[{"title":"x"}]})"), missing, missing},
        {"top level is text", json("<html>"), missing, missing},
        {"top level is null", json(), missing, missing},
        {"missing key", json::parse(R"({"data":{}})"), missing, missing},
        {"null values", json::parse(R"({"data":{"title":null,"count":null}})"), missing, missing},
        {"empty number text", json::parse(R"({"data":{"title":"","count":""}})"),
         {true, "", -1, -1, false}, {true, "", -1, -1, false}},
        {"number with trailing letters", json::parse(R"({"data":{"count":"12abc","title":" -3.5x"}})"),
         {true, " -3.5x", -3, -3.5, false}, {true, "12abc", 12, 12, false}},
        {"numbers as text", json::parse(R"({"data":{"count":"8.50","title":"+7"}})"),
         {true, "+7", 7, 7, true}, {true, "8.50", 8, 8.5, true}},
        {"decimal number", json::parse(R"({"data":{"count":8.5,"title":7.0}})"),
         {true, "7", 7, 7, true}, {true, "8.5", 8, 8.5, true}},
        {"object where text was", json::parse(R"({"data":{"title":{"a":1},"count":[1,2]}})"),
         {true, "-", -1, -1, false}, {true, "-", -1, -1, false}},
        {"bool where a number was", json::parse(R"({"data":{"title":true,"count":false}})"),
         {true, "-", -1, -1, true}, {true, "-", -1, -1, false}},
        {"text that is no number", json::parse(R"({"data":{"title":"nan","count":"inf"}})"),
         {true, "nan", -1, -1, false}, {true, "inf", -1, -1, false}},
        {"huge numbers", json::parse(R"({"data":{"title":"99999999999999999999zz","count":1e300}})"),
         {true, "99999999999999999999zz", std::numeric_limits<int64_t>::max(), 1e20, false},
         {true, ModelValue::numberText(1e300), std::numeric_limits<int64_t>::max(), 1e300, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply(c.reply);
        const std::pair<const char*, const Read*> fields[] = {{"title", &c.title}, {"count", &c.count}};
        for (const auto& [key, want] : fields) {
            SCOPED_TRACE(key);
            const Reply value = reply["data"][key];
            EXPECT_EQ(value.exists(), want->exists);
            EXPECT_EQ(value.text("-"), want->text);
            EXPECT_EQ(value.integer(-1), want->integer);
            EXPECT_DOUBLE_EQ(value.number(-1), want->number);
            EXPECT_EQ(value.truth(), want->truth);
        }
        // Walking further into any of these never throws and finds nothing.
        EXPECT_FALSE(reply["data"]["title"]["deeper"][3]["x"].exists());
        EXPECT_TRUE(reply[0].json().is_null());
    }
}

TEST(Reply, ListsKeepOnlyWhatIsThere) {
    const json value = json::parse(R"({"list":[{"id":1},"stray",null,{"id":"2"},[3]],"one":{"id":5}})");
    const Reply reply(value);
    EXPECT_EQ(reply["list"].size(), 5u);
    EXPECT_EQ(reply["list"].items().size(), 5u);
    const auto objects = reply["list"].objects();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["id"].integer(), 1);
    EXPECT_EQ(objects[1]["id"].integer(), 2);
    // An object is not a list of one.
    EXPECT_EQ(reply["one"].size(), 0u);
    EXPECT_TRUE(reply["one"].items().empty());
    EXPECT_TRUE(reply["one"].objects().empty());
    EXPECT_FALSE(reply["list"][5].exists());
    EXPECT_FALSE(reply["list"][-1].exists());
    EXPECT_FALSE(reply["list"][2].exists());   // null
    EXPECT_EQ(reply["list"][1].string(), "stray");
    EXPECT_EQ(reply["list"][0].string(), std::nullopt);
    EXPECT_TRUE(reply["list"].isArray());
    EXPECT_TRUE(reply["one"].isObject());
    // A checked object hands its value on to a record's key table as it is.
    EXPECT_EQ(&reply["one"].json(), &value["one"]);
    EXPECT_TRUE(reply["none"].json().is_null());
}

// The truth rule is the records' own, so a screen and a record never disagree about one value.
TEST(Reply, TruthIsTheRecordsRule) {
    for (const json& value : {json(true), json(false), json(0), json(2), json(0.0), json("YES"), json("no"),
                              json("1"), json("0"), json("true"), json("maybe"), json(""), json::array(),
                              json::object()}) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(Reply(value).truth(), ModelValue::boolean(value).value_or(false));
    }
}

}  // namespace
