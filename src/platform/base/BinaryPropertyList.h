#pragma once
// Binary property lists ("bplist00"), read and written directly; PropertyList reads and writes
// files through it and is the one to use.
//
// The reader first walks the object table from its top object without building anything: every
// offset and reference inside the file and of a width the trailer names, no cycle, nesting within
// PropertyList::kMaxDepth, and what the list expands to within its limits, counting an object each
// time it is named. Only then is the value built, so a list beyond its limits is refused in time
// linear in the file, and one within them takes memory within them.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/PropertyListPrivate.h"

namespace base {

class BinaryPropertyList {
public:
    // The list's value; nothing when the bytes are not one or pass the limits. Dates read as
    // seconds since 1970.
    static std::optional<nlohmann::json> read(std::string_view bytes, const plist::Limits& limits);

    // The value as a list, every value an object of its own: text of ASCII as ASCII and other text
    // as UTF-16, ill-formed UTF-8 with U+FFFD in its place. Nothing when the reader would refuse
    // the result.
    static std::optional<std::string> write(const nlohmann::json& value);
};

}  // namespace base
