#pragma once
// How a JSON value becomes the value of a record field, and how a field's value is boxed again
// for the dictionary form. Used by KeyTable; nothing here throws.
//
// Reading, by field type:
//   text      string as is (invalid UTF-8 sequences become U+FFFD); a number becomes its decimal text (true/false give "1"/"0").
//   bool      bool as is; a number is true when not 0; text "yes"/"true" and "no"/"false" in any
//             case, else text read as a number.
//   integer   a number, truncated toward zero and held to the field's range; a bool is 1 or 0;
//             text read as a decimal number.
//   float     a number, a bool (1 or 0) or text read as a decimal number.
//   text map  an object; string members as is, number and bool members as their text, others dropped.
// Text is a number only when all of it (blanks around it aside) is one: "12", "-3", "8.5", "1e3".
// Anything else gives nothing and the field keeps its empty value: a text that is not a number in a
// numeric field, or an array or object in a text or number field.

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/base/Numbers.h"

class ModelValue {
public:
    static std::optional<std::string> text(const nlohmann::json& value);
    static std::optional<bool> boolean(const nlohmann::json& value);
    static std::optional<double> number(const nlohmann::json& value);
    static std::optional<std::map<std::string, std::string>> textMap(const nlohmann::json& value);
    // The value with every text in it (keys too) made valid UTF-8, so it can always be written out.
    static nlohmann::json validUtf8(const nlohmann::json& value);

    // Integers of any width, exact for the whole 64-bit range.
    template <class I>
    static std::optional<I> integer(const nlohmann::json& value);

    // A decimal number written as text, or nothing.
    static std::optional<double> parseNumber(std::string_view text);

    // The shortest text that reads back as the same value ("8.5", "7", "0.1").
    static std::string numberText(double value);
    static std::string numberText(float value);

    // A float boxed as the double its shortest text reads as, so 0.1f is kept as 0.1.
    static nlohmann::json boxed(float value);
    // A boxed number: integral values within 64 bits as integers, others as reals.
    static nlohmann::json boxed(double value);

private:
    static std::optional<int64_t> exactSigned(std::string_view text);
    static std::optional<uint64_t> exactUnsigned(std::string_view text);
    static std::string_view trimmed(std::string_view text);
};

template <class I>
std::optional<I> ModelValue::integer(const nlohmann::json& value) {
    static_assert(std::is_integral_v<I> && !std::is_same_v<I, bool>);
    switch (value.type()) {
    case nlohmann::json::value_t::number_unsigned:
        return base::Numbers::clamped<I>(value.get<uint64_t>());
    case nlohmann::json::value_t::number_integer:
        return base::Numbers::clamped<I>(value.get<int64_t>());
    case nlohmann::json::value_t::number_float:
        return base::Numbers::clamped<I>(value.get<double>());
    case nlohmann::json::value_t::boolean:
        return static_cast<I>(value.get<bool>() ? 1 : 0);
    case nlohmann::json::value_t::string: {
        const std::string_view text = trimmed(value.get_ref<const std::string&>());
        if (auto exact = exactSigned(text)) return base::Numbers::clamped<I>(*exact);
        if (auto exact = exactUnsigned(text)) return base::Numbers::clamped<I>(*exact);
        if (auto parsed = parseNumber(text)) return base::Numbers::clamped<I>(*parsed);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}
