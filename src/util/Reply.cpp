/*
 * Each reader checks the held pointer's shape before touching it and otherwise returns an empty
 * Reply, an empty container or the caller's fallback. Subscripts hand back Replies that point into
 * the same tree, and items and objects gather them. The number readers try ModelValue first, then
 * for a text fall back to from_chars on what follows the blanks and a plus sign.
 */
#include "util/Reply.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "model/ModelValue.h"

namespace {

// The blank-led, optionally signed prefix of a text that from_chars reads ("+" is ours to skip).
std::string_view numberStart(std::string_view text) {
    // Only these four blanks are skipped; any other leading character is left for from_chars,
    // which then reads no number.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\r')) {
        text.remove_prefix(1);
    }
    // from_chars takes a leading minus but not a plus, so one plus is dropped here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return text;
}

}  // namespace

Reply::Reply(const nlohmann::json& value) : Reply(&value) {}

Reply::Reply(const nlohmann::json* value) : value_(value && !value->is_null() ? value : nullptr) {}

Reply Reply::operator[](const std::string& key) const {
    if (!isObject()) return Reply();
    auto it = value_->find(key);
    // The child points into the parent's storage, so it stays valid only while the parent is alive
    // and unchanged.
    return it == value_->end() ? Reply() : Reply(&*it);
}

Reply Reply::operator[](size_t index) const {
    if (!isArray() || index >= value_->size()) return Reply();
    return Reply(&(*value_)[index]);
}

Reply Reply::operator[](int index) const { return index < 0 ? Reply() : (*this)[static_cast<size_t>(index)]; }

size_t Reply::size() const { return isArray() ? value_->size() : 0; }

std::vector<Reply> Reply::items() const {
    std::vector<Reply> out;
    if (!isArray()) return out;
    out.reserve(value_->size());
    for (const auto& element : *value_) out.push_back(Reply(&element));
    return out;
}

std::vector<Reply> Reply::objects() const {
    std::vector<Reply> out;
    for (const Reply& item : items()) {
        if (item.isObject()) out.push_back(item);
    }
    return out;
}

std::optional<std::string> Reply::string() const {
    if (!isString()) return std::nullopt;
    return value_->get<std::string>();
}

std::string Reply::text(const std::string& fallback) const {
    if (isString() || isNumber()) return ModelValue::text(*value_).value_or(fallback);
    return fallback;
}

int64_t Reply::integer(int64_t fallback) const {
    if (isNumber()) return ModelValue::integer<int64_t>(*value_).value_or(fallback);
    if (!isString()) return fallback;
    if (auto whole = ModelValue::integer<int64_t>(*value_)) return *whole;
    const std::string_view text = numberStart(value_->get_ref<const std::string&>());
    int64_t out = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    // Digits past 64 bits saturate by sign: "-99999999999999999999" gives INT64_MIN. front() can
    // be read here because an out-of-range result means digits were read.
    if (error == std::errc::result_out_of_range) return text.front() == '-' ? INT64_MIN : INT64_MAX;
    // "12abc" stops at 'a' without an error and gives 12; "abc" sets invalid_argument and gives
    // the fallback.
    return error == std::errc() ? out : fallback;
}

double Reply::number(double fallback) const {
    if (isNumber()) return value_->get<double>();
    if (!isString()) return fallback;
    if (auto whole = ModelValue::number(*value_)) return *whole;
    const std::string_view text = numberStart(value_->get_ref<const std::string&>());
    double out = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    // Only digits count as a leading number: "inf" and "nan" texts are not numbers here.
    if (error != std::errc() || !std::isfinite(out)) return fallback;
    return out;
}

bool Reply::truth() const { return value_ ? ModelValue::boolean(*value_).value_or(false) : false; }

const nlohmann::json& Reply::json() const {
    // A function-level static, so the reference returned for a missing value outlives this Reply.
    static const nlohmann::json null;
    return value_ ? *value_ : null;
}
