#pragma once
// Binary property lists built byte by byte, so tests can hand the reader files no writer of ours
// makes: binary ones, and ones with NULs, cycles or deep nesting inside.
//
//   binaryPlist({bplist::array({1}), bplist::ascii("a")})   // ["a"]

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

namespace bplist {
// Encoded objects; references are four-byte object numbers.
std::string ascii(const std::string& text);
std::string utf16(const std::u16string& text);
std::string integer(int64_t value);
std::string data(const std::string& bytes);
std::string array(const std::vector<uint32_t>& refs);
std::string dict(const std::vector<uint32_t>& keys, const std::vector<uint32_t>& values);
}  // namespace bplist

// The whole file: object 0 is the top one.
std::string binaryPlist(const std::vector<std::string>& objects);

}  // namespace testing_support
