#pragma once
// The one reader of JSON text that comes from outside (replies, ad content, stored records).
//
// Copying, comparing or printing a JSON value recurses once per level, so text nested a hundred
// thousand levels deep (a few hundred KB) would overflow the stack as soon as anyone took a copy
// of the value; such text reads as not JSON. Every decode of outside text goes through here.

#include <string_view>

#include <nlohmann/json.hpp>

namespace base {

class Json {
public:
    // Far deeper than any reply or stored entry nests.
    static constexpr int kMaxNesting = 512;

    // The value the text holds; a null value when it is not JSON or nests deeper than kMaxNesting.
    static nlohmann::json parse(std::string_view text);
    // parse(), when the value is an object; a null value otherwise.
    static nlohmann::json parseObject(std::string_view text);
};

}  // namespace base
