#pragma once
// Property lists, with JSON values as the dynamic type: XML read with a real XML parser, binary
// ("bplist00") read directly, and written in XML unless the text holds a character XML cannot.
//
// Integers (unsigned ones above the signed range included), reals, booleans, text, arrays and
// dictionaries map one to one; a key named twice keeps its last value. Dates read as seconds
// since 1970, data as a JSON binary value.
//
// Text never stops a list from being written. A character XML 1.0 cannot hold (a NUL, another
// control character but tab, line feed and carriage return, U+FFFE, U+FFFF) has the whole list
// written in the binary format, which holds any text and reads back exactly; bytes that are not
// UTF-8 at all are written as U+FFFD. XML lists the earlier writer made, with such characters raw
// in their text, read with every character as it was.
//
// Every bound is relative to the list's own size, so a list that reads costs at most a small
// multiple of an honest list of its size, however it was made: values, and the bytes the list
// takes written back as XML, grow only with the bytes it has (binary objects named many times
// count each time), containers nest at most kMaxDepth deep, a file is at most kMaxFileBytes, and
// reading any file takes at most 40 times its size and 64 MB of memory. A list outside these
// bounds, with text that is not text (broken UTF-8, an unpaired surrogate), or that memory runs
// out reading, does not read: it is treated like any damaged file. The writer keeps to the same
// bounds, so what the app writes it can read again.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace base {

class PropertyList {
public:
    // Far beyond any list a person fills by hand or by watching: a watch history takes about
    // 1.3 KB an entry.
    static constexpr uint64_t kMaxFileBytes = uint64_t{256} << 20;
    // Files the app writes nest three levels at most.
    static constexpr int kMaxDepth = 32;

    // The value of a property list (XML or binary), or nothing when the bytes are not one.
    static std::optional<nlohmann::json> parse(const std::string& bytes);
    // The bytes the value is written as, XML or binary, or nothing when the reader would refuse them.
    static std::optional<std::string> serialize(const nlohmann::json& value);

    // Nothing when the path is not a regular file or is larger than kMaxFileBytes; neither is read.
    static std::optional<nlohmann::json> readFile(const std::string& path);
    // Whole-file write through a temporary file and a rename; false, and the file as it was, when
    // it cannot be written, memory running out or a value the reader would refuse included.
    static bool writeFile(const std::string& path, const nlohmann::json& value);

    // Called for every value converted, either way, so a test can make memory run out there.
    static void setConversionHookForTesting(std::function<void()> hook);
};

}  // namespace base
