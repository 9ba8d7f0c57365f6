#pragma once
// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding, no line breaks).

#include <optional>
#include <string>

namespace base {

class Base64 {
public:
    static std::string encode(const std::string& bytes);
    // Strict: fails on any character outside the alphabet (spaces and line breaks included),
    // on anything but "=" after the first "=", on a wrong length, and on non-zero leftover bits.
    static std::optional<std::string> decode(const std::string& text);
};

}  // namespace base
