#pragma once
// Property lists, read in XML or binary form and written as XML through libplist, with JSON
// values as the dynamic type.
//
// Integers (unsigned ones above the signed range included), reals, booleans, text, arrays and
// dictionaries map one to one. Dates read as seconds since 1970, data as a JSON binary value.
// A list with a NUL inside a text or key, with containers nested more than 512 deep, or that
// would expand to far more than the app's stores hold (binary objects can be named many times
// over) does not read: it is treated like any damaged file. So is one that memory runs out
// reading.

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace base {

class PropertyList {
public:
    // The value of a property list (XML or binary), or nothing when the bytes are not one.
    static std::optional<nlohmann::json> parse(const std::string& bytes);
    static std::string serialize(const nlohmann::json& value);

    static std::optional<nlohmann::json> readFile(const std::string& path);
    // Whole-file write through a temporary file and a rename; false, and the file as it was, when
    // it cannot be written, memory running out included.
    static bool writeFile(const std::string& path, const nlohmann::json& value);

    // Called for every value converted, either way, so a test can make memory run out there.
    static void setConversionHookForTesting(std::function<void()> hook);
};

}  // namespace base
