#include "util/UIColor_Hex.h"

#include <cctype>

#include "platform/base/Text.h"

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A scanner's hexadecimal read of a two-character pair: leading spaces skipped, then digits
// for as long as they last; 0 when the pair does not begin with one.
int pairValue(const std::string& pair) {
    size_t pos = 0;
    while (pos < pair.size() && std::isspace(static_cast<unsigned char>(pair[pos]))) ++pos;
    int value = 0;
    for (; pos < pair.size(); ++pos) {
        const int digit = hexValue(pair[pos]);
        if (digit < 0) break;
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

ui::Color colorWithHexString(const std::string& text, double alpha) {
    std::string s = base::Text::toUpper(base::Text::trim(text));
    if (base::Text::utf16Length(s) < 6) return ui::Color::clear();
    if (base::Text::startsWith(s, "0X")) s = s.substr(2);
    if (base::Text::startsWith(s, "#")) s = s.substr(1);
    if (base::Text::utf16Length(s) != 6) return ui::Color::clear();
    const int r = pairValue(base::Text::utf16Substring(s, 0, 2));
    const int g = pairValue(base::Text::utf16Substring(s, 2, 2));
    const int b = pairValue(base::Text::utf16Substring(s, 4, 2));
    return ui::Color(r / 255.0, g / 255.0, b / 255.0, alpha);
}

ui::Color colorWithHexString(const std::string& text) { return colorWithHexString(text, 1.0); }
