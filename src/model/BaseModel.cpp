#include "model/BaseModel.h"

namespace {

// Far deeper than any reply or stored entry nests. Copying, comparing or printing a JSON value
// recurses once per level, so text nested a hundred thousand levels deep (a 200 KB reply) would
// overflow the stack as soon as a record took its value; such text counts as not JSON.
constexpr int kMaxNesting = 512;

bool nestsTooDeep(const std::string& text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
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
            if (++depth > kMaxNesting) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

nlohmann::json BaseModel::toDictionary() const { return nlohmann::json::object(); }

nlohmann::json BaseModel::objectFromJson(const std::string& text) {
    if (nestsTooDeep(text)) return nullptr;
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!value.is_object()) return nullptr;
    return value;
}
