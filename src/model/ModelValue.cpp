/*
 * Turns loosely typed JSON values into the field types records hold, and boxes numbers back for
 * the dictionary form. Text found where a number or bool is expected goes through trimmed and
 * parseNumber, which take only plain decimal forms. exactSigned and exactUnsigned read whole
 * integers, so 64-bit values keep every digit instead of passing through a double. For a JSON kind
 * it does not take, each converter returns an empty optional, which KeyTable treats as leaving the
 * field alone. validUtf8 rebuilds strings, arrays and objects recursively and returns other kinds
 * unchanged.
 */
#include "model/ModelValue.h"

#include <array>
#include <charconv>
#include <cmath>

#include "platform/base/Text.h"

namespace {

// The pattern must already be lowercase; only ASCII A to Z in the text are folded. "TRUE" matches
// "true", but other bytes must match exactly.
bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

// Strips the six C whitespace characters from both ends. Empty or all-blank text gives an empty
// view, which every parser then rejects.
std::string_view ModelValue::trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The whole text must be an integer: "12" gives 12, while "12.0" gives nothing. Past the int64
// range from_chars sets an error code, so the caller goes on to exactUnsigned or parseNumber.
std::optional<int64_t> ModelValue::exactSigned(std::string_view text) {
    // from_chars takes only a minus sign, so a leading plus is dropped first; "+" alone becomes
    // empty and fails.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int64_t out = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return out;
}

std::optional<uint64_t> ModelValue::exactUnsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Covers values from 2^63 up to 2^64-1, which exactSigned refuses as out of range;
    // "18446744073709551615" is read exactly.
    if (text.empty() || text.front() == '-') return std::nullopt;
    uint64_t out = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return out;
}

std::optional<double> ModelValue::parseNumber(std::string_view text) {
    text = trimmed(text);
    // The plus is removed after trimming, so " +8.5 " reads as 8.5.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // from_chars also reads "inf", "nan" and hexadecimal forms; only plain decimals count here.
    for (char c : text) {
        // Signs are let through anywhere here. from_chars together with the whole-text check below
        // rejects a misplaced one: "1-2" stops after the 1 and gives nothing.
        const bool allowed = (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'e' || c == 'E' || c == '+';
        if (!allowed) return std::nullopt;
    }
    double out = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // Beyond the range of a double (1e400) counts as no number rather than as infinity.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return out;
}

// to_chars with no format gives the shortest text that reads back as the same value, so 8.5 gives
// "8.5" and 3.0 gives "3". The 64-byte buffer is longer than any such text.
std::string ModelValue::numberText(double value) {
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc()) return "0";
    return std::string(buffer.data(), end);
}

std::string ModelValue::numberText(float value) {
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc()) return "0";
    return std::string(buffer.data(), end);
}

// JSON has no infinity or NaN, so non-finite values become 0.0. 0.1f has the text "0.1", which is
// read back as the double 0.1, not as the float's wider exact value.
nlohmann::json ModelValue::boxed(float value) {
    if (!std::isfinite(value)) return 0.0;
    // from_chars, not strtod: under a numeric locale with a decimal comma strtod would stop at
    // the point and box 12.5f as 12.
    const std::string text = numberText(value);
    double out = 0;
    // The text came from to_chars, so it parses in full, and out is the double nearest the short
    // decimal.
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

nlohmann::json ModelValue::boxed(double value) {
    if (!std::isfinite(value)) return 0.0;
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // Integral values in [-2^63, 2^63) become int64 and are written with no fractional part; 1e19
    // lies outside this range and stays a real.
    if (std::trunc(value) == value && value >= -limit && value < limit) return static_cast<int64_t>(value);
    return value;
}

// Valid strings and keys are reused as they are; only invalid ones go through sanitizeUtf8.
nlohmann::json ModelValue::validUtf8(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        return base::Text::isValidUtf8(text) ? value : nlohmann::json(base::Text::sanitizeUtf8(text));
    }
    case nlohmann::json::value_t::array: {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& element : value) out.push_back(validUtf8(element));
        return out;
    }
    case nlohmann::json::value_t::object: {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string& key = it.key();
            // Two invalid keys that sanitize to the same text become one member, and the later
            // value wins.
            out[base::Text::isValidUtf8(key) ? key : base::Text::sanitizeUtf8(key)] = validUtf8(it.value());
        }
        return out;
    }
    default:
        return value;
    }
}

std::optional<std::string> ModelValue::text(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::string:
        // Stored as valid UTF-8, so the record's dictionary can always be written out.
        return base::Text::sanitizeUtf8(value.get<std::string>());
    case nlohmann::json::value_t::number_integer:
        // to_string keeps every digit of a 64-bit id. A float goes through numberText, so 3.0
        // becomes "3".
        return std::to_string(value.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        return std::to_string(value.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
        return numberText(value.get<double>());
    case nlohmann::json::value_t::boolean:
        return std::string(value.get<bool>() ? "1" : "0");
    default:
        return std::nullopt;
    }
}

std::optional<bool> ModelValue::boolean(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::boolean:
        return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
        return value.get<int64_t>() != 0;
    case nlohmann::json::value_t::number_unsigned:
        return value.get<uint64_t>() != 0;
    case nlohmann::json::value_t::number_float:
        return value.get<double>() != 0.0;
    case nlohmann::json::value_t::string: {
        // Words are checked before numbers: "yes" gives true, " 0.0 " gives false through
        // parseNumber, and "maybe" gives nothing.
        const std::string_view text = trimmed(value.get_ref<const std::string&>());
        if (equalsIgnoringCase(text, "yes") || equalsIgnoringCase(text, "true")) return true;
        if (equalsIgnoringCase(text, "no") || equalsIgnoringCase(text, "false")) return false;
        if (auto parsed = parseNumber(text)) return *parsed != 0.0;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> ModelValue::number(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
        return static_cast<double>(value.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        return static_cast<double>(value.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
        return value.get<double>();
    case nlohmann::json::value_t::boolean:
        // true in a numeric field reads as 1.0.
        return value.get<bool>() ? 1.0 : 0.0;
    case nlohmann::json::value_t::string:
        // Unlike boolean, this does not match yes or no, so "yes" gives nothing.
        return parseNumber(value.get_ref<const std::string&>());
    default:
        return std::nullopt;
    }
}

// Members that text() refuses, such as arrays, objects and null, are dropped. An empty object
// gives an empty map, not none.
std::optional<std::map<std::string, std::string>> ModelValue::textMap(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    std::map<std::string, std::string> out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (auto member = text(it.value())) out.emplace(it.key(), std::move(*member));
    }
    return out;
}
