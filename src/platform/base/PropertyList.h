#pragma once
// XML property lists, read and written through libplist, with JSON values as the dynamic type.
//
// Integers, reals, booleans, text, arrays and
// dictionaries map one to one. Dates read as seconds since 1970 and data as its raw bytes in text.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace base {

class PropertyList {
public:
    // The value of an XML property list, or nothing when the text is not one.
    static std::optional<nlohmann::json> parse(const std::string& xml);
    static std::string serialize(const nlohmann::json& value);

    static std::optional<nlohmann::json> readFile(const std::string& path);
    // Whole-file write through a temporary file and a rename.
    static bool writeFile(const std::string& path, const nlohmann::json& value);
};

}  // namespace base
