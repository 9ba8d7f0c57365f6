/*
 * Rejects text that nests too deeply with a cheap scan of its characters, before any value is
 * built, then hands the rest to nlohmann's parser in its non-throwing mode.
 */
#include "platform/base/Json.h"

namespace base {

namespace {

bool nestsTooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // Brackets inside a string are not counted, and an escaped quote does not end the string;
    // closers without an opener are left for the parser to refuse.
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > Json::kMaxNesting) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

nlohmann::json Json::parse(std::string_view text) {
    if (nestsTooDeep(text)) return nullptr;
    // Malformed text gives a discarded value here rather than an exception.
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return nullptr;
    return value;
}

nlohmann::json Json::parseObject(std::string_view text) {
    nlohmann::json value = parse(text);
    if (!value.is_object()) return nullptr;
    return value;
}

}  // namespace base
