/*
 * Checks that the JSON reader turns input nested past its limit into null while still reading
 * brackets inside strings. It also checks that the object-only parser returns null for anything
 * but a complete object. Every result, failed or not, must survive a copy and a dump.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/base/Json.h"

namespace {

// Wraps inner in depth brackets on each side, e.g. nested(2) is "[[1]]".
std::string nested(int depth, const std::string& inner = "1") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

}  // namespace

TEST(Json, NestingPastTheLimitReadsAsNotJson) {
    struct Case {
        const char* name;
        std::string text;
        bool read;
    };
    // The object adds a level, so an array at the limit inside it goes past the limit. Brackets
    // inside a string value, even after an escaped quote, are not counted.
    const Case cases[] = {
        {"at the limit", nested(base::Json::kMaxNesting), true},
        {"one past it", nested(base::Json::kMaxNesting + 1), false},
        {"objects count too", "{\"a\":" + nested(base::Json::kMaxNesting) + "}", false},
        // The splash content that once overflowed the stack when its value was copied.
        {"400,000 deep", "{\"screenshots\":" + nested(400000, "") + ",\"landingURL\":\"x\"}", false},
        {"brackets in a text", "{\"a\":\"" + std::string(100000, '[') + "\\\"" + std::string(1000, '{') + "\"}", true},
        {"not JSON", "{\"a\":", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::json value = base::Json::parse(c.text);
        EXPECT_EQ(!value.is_null(), c.read);
        // Whatever it read can be copied and printed.
        const nlohmann::json copy = value;
        // A failed read dumps as "null", so this also holds for the cases that should not read.
        EXPECT_EQ(copy.dump().empty(), false);
    }
}

TEST(Json, ParseObjectTakesOnlyObjects) {
    EXPECT_EQ(base::Json::parseObject("{\"a\":[1,2]}"), nlohmann::json({{"a", {1, 2}}}));
    // Arrays, scalars, the null literal, empty text and a truncated object all come back as null.
    for (const char* text : {"[1]", "\"text\"", "3", "null", "", "{"}) {
        EXPECT_TRUE(base::Json::parseObject(text).is_null()) << text;
    }
}
