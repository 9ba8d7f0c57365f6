#pragma once
// A read-only view on a decoded reply value that never throws: a value of the wrong shape reads
// as missing, so a screen can walk a reply without checking each step.
//
//   Reply reply(data);
//   for (const Reply& item : reply["list"].objects()) titles.push_back(item["title"].text());
//   const int64_t count = reply["count"].integer();      // 12 for 12, "12" and "12abc"
//   if (reply["isvip"].truth()) ...                        // the records' bool rule
//
// A Reply points into the value it was made from: keep that value alive while reading (a
// temporary is refused at compile time). A null value reads as missing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class Reply {
public:
    Reply(const nlohmann::json& value);
    Reply(nlohmann::json&&) = delete;

    // Missing unless this is an object with that key.
    Reply operator[](const std::string& key) const;
    Reply operator[](const char* key) const { return (*this)[std::string(key)]; }
    // Missing unless this is an array that long.
    Reply operator[](size_t index) const;
    Reply operator[](int index) const;

    bool exists() const { return value_ != nullptr; }
    bool isObject() const { return value_ && value_->is_object(); }
    bool isArray() const { return value_ && value_->is_array(); }
    bool isString() const { return value_ && value_->is_string(); }
    bool isNumber() const { return value_ && value_->is_number(); }

    // Array elements; 0 / empty for anything else.
    size_t size() const;
    std::vector<Reply> items() const;
    // Only the elements that are objects.
    std::vector<Reply> objects() const;

    // Text only.
    std::optional<std::string> string() const;
    // Text as is, a number in its shortest form ("7", "8.5"), else the fallback.
    std::string text(const std::string& fallback = "") const;
    // A number (truncated toward zero, held to 64 bits), or the leading number of a text ("12abc"
    // gives 12); else the fallback.
    int64_t integer(int64_t fallback = 0) const;
    // The same for decimals, read without the locale.
    double number(double fallback = 0) const;
    // The records' bool rule; false when missing or unreadable.
    bool truth() const;

    // The value, or a null value when missing: for a record's key table.
    const nlohmann::json& json() const;

private:
    Reply() = default;
    explicit Reply(const nlohmann::json* value);

    const nlohmann::json* value_ = nullptr;
};
