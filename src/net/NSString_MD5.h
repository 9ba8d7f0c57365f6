#pragma once
// The lower-case hexadecimal MD5 that names stored data (download keys, segment files).

#include <string>

// MD5 over the first N bytes of the text's UTF-8 form, N being its length in UTF-16 units.
// For ASCII that is the ordinary MD5; every stored key was made this way, so keep it.
std::string MD5Hash(const std::string& text);
// The ordinary MD5 of some bytes, as 32 lower-case hexadecimal digits.
std::string MD5HexOfBytes(const std::string& bytes);
