#pragma once
// Binary property lists built byte by byte, apart from the app's own writer, so tests can hand the
// reader files that writer never makes (shared objects, cycles, deep nesting, one-byte references)
// and check what it does make against a second hand.
//
//   binaryPlist({bplist::array({1}), bplist::ascii("a")})   // ["a"]

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

namespace bplist {
// Encoded objects; references are four-byte object numbers.
std::string ascii(const std::string& text);
std::string utf16(const std::u16string& text);
std::string integer(int64_t value);
std::string real(double value);
std::string boolean(bool value);
// Seconds since 2001-01-01 00:00 UTC.
std::string date(double seconds);
std::string data(const std::string& bytes);
std::string array(const std::vector<uint32_t>& refs);
std::string dict(const std::vector<uint32_t>& keys, const std::vector<uint32_t>& values);
}  // namespace bplist

// The whole file: object 0 is the top one.
std::string binaryPlist(const std::vector<std::string>& objects);

// A value as its own objects, none shared: texts of ASCII as ASCII, others as UTF-16, integers in
// eight bytes (sixteen above the signed range), reals in eight, data as data, null as empty text.
std::string binaryPlistOf(const nlohmann::json& value);

// One array naming one object `times` times with references of one byte: the most values per
// byte of file a binary list can name.
std::string sharedLeafArray(uint32_t times, const std::string& leaf);

// Arrays each naming the next one twice, `levels` of them, over one shared object at the bottom:
// a file not much longer than that object which names it 2^levels times, inside 2^(levels+1) - 1
// values. `above` arrays of one item each come first, so the chain sits that much deeper.
std::string doublingChain(uint32_t levels, const std::string& bottom, uint32_t above = 0);
// The same chain as the one value of a dictionary, as a preferences file holds its values.
std::string keyedDoublingChain(uint32_t levels, const std::string& bottom);

}  // namespace testing_support
