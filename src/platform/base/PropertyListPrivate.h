#pragma once
// What the XML and binary halves of PropertyList share; nothing outside them uses it.
//
//   Limits                 what a list of n bytes may expand to
//   kXmlHeader ... length  the bytes a value takes written as XML, which every reader counts
//   Utf8Step ...           text: well-formed UTF-8, and the characters XML cannot hold

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace base::plist {

// Thrown inside a read to give the list up.
struct Unreadable {};

// Runs the test hook, once for every value converted either way.
void converting();

// What a list of n bytes may expand to: values and bytes written back as XML (each object of a
// binary list counted every time it is named), and for a binary list the memory its value takes.
// The constants let small lists through whatever their shape; the multiples are far above what an
// honest list reaches (XML writes back at most a few times its size, a binary list in which every
// key and repeated text is named by a two-byte reference some ten to twenty times), and far below
// what sharing binary objects could make of a few kilobytes. The memory bound keeps a read, the
// file and the reader's own tables included, within 40 times the file and 64 MB.
struct Limits {
    uint64_t values;
    uint64_t bytes;
    uint64_t memory;

    // Written back, a list must again be a file the reader takes.
    static Limits forSize(uint64_t fileBytes);
};

// ---- Written as XML ----------------------------------------------------------------------------
// Apple's header and layout, as libplist writes it: a tab a level, the characters that must be
// escaped as entities, data in base64 lines that shorten with depth.

inline constexpr std::string_view kXmlHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
inline constexpr std::string_view kXmlFooter = "</plist>\n";

// Text with its entities, a byte for every other byte.
uint64_t escapedLength(std::string_view text);
// The bytes one value takes written at `depth`; a container's own lines only.
uint64_t leafLength(const nlohmann::json& value, uint64_t depth);
uint64_t keyLength(std::string_view key, uint64_t dictDepth);
uint64_t containerLength(bool array, bool empty, uint64_t depth);

// ---- Text --------------------------------------------------------------------------------------

// One character of UTF-8 at `at`: its bytes and code point, or, where the bytes are not a
// character, the length of the ill-formed stretch that one U+FFFD stands for (Unicode's maximal
// subpart, as Python's and ICU's decoders count it).
struct Utf8Step {
    uint32_t length;
    char32_t point;
    bool wellFormed;
};
Utf8Step utf8Step(std::string_view text, size_t at);

// XML 1.0 holds no NUL or other control character but tab, line feed and carriage return, and
// neither U+FFFE nor U+FFFF.
constexpr bool xmlCannotHold(char32_t point) {
    return (point < 0x20 && point != '\t' && point != '\n' && point != '\r') || point == 0xFFFE || point == 0xFFFF;
}

bool isWellFormedUtf8(std::string_view text);
// The text with each ill-formed stretch replaced by U+FFFD.
std::string wellFormedUtf8(std::string_view text);

}  // namespace base::plist
