#include "platform/base/PropertyList.h"

#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/BinaryPropertyList.h"
#include "platform/base/Files.h"
#include "platform/base/PropertyListPrivate.h"

namespace base {

namespace {

using nlohmann::json;

// Set by tests only.
std::function<void()> gConversionHook;

// The limits' constants and multiples; Limits says why they are what they are.
constexpr uint64_t kBaseValues = 1u << 16;
constexpr uint64_t kBaseBytes = uint64_t{16} << 20;
constexpr uint64_t kBytesPerFileByte = 32;
// A binary list's value, beside the file and the reader's tables (at most 18 bytes an object,
// freed before the value is built).
constexpr uint64_t kBaseMemory = uint64_t{48} << 20;
constexpr uint64_t kMemoryPerFileByte = 32;

std::string realText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "+infinity" : "-infinity";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17).ptr;
    return std::string(buffer, end);
}

template <typename Integer>
std::string integerText(Integer value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// Data lines take up to eight tabs and hold fewer bytes the deeper they stand.
uint64_t dataLineTabs(uint64_t depth) { return std::min<uint64_t>(depth, 8); }
uint64_t dataBytesPerLine(uint64_t depth) { return (76 - 8 * dataLineTabs(depth)) / 4 * 3; }

uint64_t dataLength(uint64_t bytes, uint64_t depth) {
    const uint64_t perLine = dataBytesPerLine(depth);
    const uint64_t lines = (bytes + perLine - 1) / perLine;
    return 2 * depth + 7 + 8 + 4 * ((bytes + 2) / 3) + lines * (dataLineTabs(depth) + 1);
}

}  // namespace

// ---- Shared with the binary half --------------------------------------------------------------

namespace plist {

void converting() {
    if (gConversionHook) gConversionHook();
}

Limits Limits::forSize(uint64_t fileBytes) {
    return {kBaseValues + fileBytes, std::min(PropertyList::kMaxFileBytes, kBaseBytes + kBytesPerFileByte * fileBytes),
            kBaseMemory + kMemoryPerFileByte * fileBytes};
}

// A carriage return is written as a reference: a parser reads a bare one as a line feed.
uint64_t escapedLength(std::string_view text) {
    uint64_t length = text.size();
    for (char c : text) {
        if (c == '&' || c == '\r') length += 4;
        else if (c == '<' || c == '>') length += 3;
    }
    return length;
}

uint64_t leafLength(const json& value, uint64_t depth) {
    switch (value.type()) {
    case json::value_t::string: return depth + 18 + escapedLength(value.get_ref<const std::string&>());
    case json::value_t::boolean: return depth + (value.get<bool>() ? 8 : 9);
    case json::value_t::number_integer: return depth + 20 + integerText(value.get<int64_t>()).size();
    case json::value_t::number_unsigned: return depth + 20 + integerText(value.get<uint64_t>()).size();
    case json::value_t::number_float: return depth + 14 + realText(value.get<double>()).size();
    case json::value_t::binary: return dataLength(value.get_binary().size(), depth);
    default: return depth + 18;  // written as an empty text
    }
}

uint64_t keyLength(std::string_view key, uint64_t dictDepth) { return dictDepth + 13 + escapedLength(key); }

uint64_t containerLength(bool array, bool empty, uint64_t depth) {
    if (empty) return depth + (array ? 9 : 8);
    return 2 * depth + (array ? 17 : 15);
}

Utf8Step utf8Step(std::string_view text, size_t at) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const size_t n = text.size() - at;
    const unsigned char c = s[0];
    if (c < 0x80) return {1, c, true};
    uint32_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return {1, 0xFFFD, false};
    }
    char32_t point = c & (0x7F >> length);
    for (uint32_t k = 1; k < length; ++k) {
        const bool fits = k < n && (k == 1 ? s[k] >= low && s[k] <= high : (s[k] & 0xC0) == 0x80);
        if (!fits) return {k, 0xFFFD, false};
        point = point << 6 | (s[k] & 0x3F);
    }
    return {length, point, true};
}

bool isWellFormedUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const Utf8Step step = utf8Step(text, at);
        if (!step.wellFormed) return false;
        at += step.length;
    }
    return true;
}

std::string wellFormedUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8Step(text, at);
        if (step.wellFormed) out.append(text, at, step.length);
        else out += "\xEF\xBF\xBD";
        at += step.length;
    }
    return out;
}

}  // namespace plist

namespace {

using plist::Limits;
using plist::Unreadable;
using plist::containerLength;
using plist::escapedLength;
using plist::keyLength;
using plist::leafLength;
using plist::kXmlFooter;
using plist::kXmlHeader;

// ---- Choosing the format -----------------------------------------------------------------------
// XML holds most lists and is what other tools read most easily; a list with a character XML
// cannot hold (a control character from a reply, U+FFFE) is written in the binary format, which
// holds any text, so that the character reads back as it was. Bytes that are not UTF-8 at all are
// not text in either format: each ill-formed stretch is written as U+FFFD, so that one stray byte
// never stops a list from being written.

struct TextFacts {
    uint64_t escaped = 0;  // its length written as XML, entities and repairs included
    bool xmlHolds = true;
    bool wellFormed = true;
};

TextFacts textFacts(std::string_view text) {
    TextFacts facts;
    for (size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            if (plist::xmlCannotHold(c)) facts.xmlHolds = false;
            ++at;
            continue;
        }
        const plist::Utf8Step step = plist::utf8Step(text, at);
        if (!step.wellFormed) facts.wellFormed = false;
        else if (plist::xmlCannotHold(step.point)) facts.xmlHolds = false;
        at += step.length;
    }
    facts.escaped = facts.wellFormed ? escapedLength(text) : escapedLength(plist::wellFormedUtf8(text));
    return facts;
}

// What writing a value takes.
struct Survey {
    uint64_t xmlBytes = 0;  // past the largest file as soon as it is sure to be
    bool binary = false;    // some text XML cannot hold
    bool repairs = false;   // some text is not well-formed UTF-8
};

void survey(const json& value, uint64_t depth, Survey& out) {
    if (value.is_string()) {
        const TextFacts facts = textFacts(value.get_ref<const std::string&>());
        out.xmlBytes += depth + 18 + facts.escaped;
        out.binary |= !facts.xmlHolds;
        out.repairs |= !facts.wellFormed;
        return;
    }
    if (!value.is_structured()) {
        out.xmlBytes += leafLength(value, depth);
        return;
    }
    if (depth >= static_cast<uint64_t>(PropertyList::kMaxDepth)) {
        out.xmlBytes = PropertyList::kMaxFileBytes + 1;
        return;
    }
    out.xmlBytes += containerLength(value.is_array(), value.empty(), depth);
    for (auto it = value.begin(); it != value.end() && out.xmlBytes <= PropertyList::kMaxFileBytes; ++it) {
        if (value.is_object()) {
            const TextFacts facts = textFacts(it.key());
            out.xmlBytes += depth + 13 + facts.escaped;
            out.binary |= !facts.xmlHolds;
            out.repairs |= !facts.wellFormed;
        }
        survey(it.value(), depth + 1, out);
    }
}

// ---- The XML writer ----------------------------------------------------------------------------

void appendEscaped(std::string& out, std::string_view text) {
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '\r': entity = "&#13;"; break;
        default: continue;
        }
        out.append(text, plain, i - plain);
        out += entity;
        plain = i + 1;
    }
    out.append(text, plain, std::string_view::npos);
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

class XmlWriter {
public:
    // `length` is the surveyed one; `repairs` whether some text needs U+FFFD.
    XmlWriter(uint64_t length, bool repairs) : repairs_(repairs) { out_.reserve(length); }

    bool write(const json& value) {
        out_ += kXmlHeader;
        if (!value_(value, 0)) return false;
        out_ += kXmlFooter;
        return out_.size() <= PropertyList::kMaxFileBytes;
    }
    std::string take() { return std::move(out_); }

private:
    void tabs(uint64_t depth) { out_.append(depth, '\t'); }

    void text(std::string_view text) {
        if (repairs_ && !plist::isWellFormedUtf8(text)) {
            appendEscaped(out_, plist::wellFormedUtf8(text));
        } else {
            appendEscaped(out_, text);
        }
    }

    bool value_(const json& value, int depth) {
        plist::converting();
        if (out_.size() > PropertyList::kMaxFileBytes) return false;
        const bool array = value.is_array();
        if (array || value.is_object()) {
            if (depth >= PropertyList::kMaxDepth) return false;
            const char* name = array ? "array" : "dict";
            tabs(depth);
            if (value.empty()) {
                out_ += '<';
                out_ += name;
                out_ += "/>\n";
                return true;
            }
            out_ += '<';
            out_ += name;
            out_ += ">\n";
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!array) {
                    tabs(depth + 1);
                    out_ += "<key>";
                    text(it.key());
                    out_ += "</key>\n";
                }
                if (!value_(it.value(), depth + 1)) return false;
            }
            tabs(depth);
            out_ += "</";
            out_ += name;
            out_ += ">\n";
            return true;
        }
        tabs(depth);
        switch (value.type()) {
        case json::value_t::string:
            out_ += "<string>";
            text(value.get_ref<const std::string&>());
            out_ += "</string>\n";
            return true;
        case json::value_t::boolean:
            out_ += value.get<bool>() ? "<true/>\n" : "<false/>\n";
            return true;
        case json::value_t::number_integer:
            out_ += "<integer>";
            out_ += integerText(value.get<int64_t>());
            out_ += "</integer>\n";
            return true;
        case json::value_t::number_unsigned:
            out_ += "<integer>";
            out_ += integerText(value.get<uint64_t>());
            out_ += "</integer>\n";
            return true;
        case json::value_t::number_float:
            out_ += "<real>";
            out_ += realText(value.get<double>());
            out_ += "</real>\n";
            return true;
        case json::value_t::binary:
            data(value.get_binary(), static_cast<uint64_t>(depth));
            return true;
        default:
            out_ += "<string></string>\n";
            return true;
        }
    }

    void data(const std::vector<uint8_t>& bytes, uint64_t depth) {
        out_ += "<data>\n";
        const uint64_t perLine = dataBytesPerLine(depth);
        for (uint64_t line = 0; line < bytes.size(); line += perLine) {
            tabs(dataLineTabs(depth));
            const uint64_t end = std::min<uint64_t>(bytes.size(), line + perLine);
            for (uint64_t i = line; i < end; i += 3) {
                const uint32_t b0 = bytes[i];
                const uint32_t b1 = i + 1 < end ? bytes[i + 1] : 0;
                const uint32_t b2 = i + 2 < end ? bytes[i + 2] : 0;
                const uint32_t group = b0 << 16 | b1 << 8 | b2;
                out_ += kBase64[group >> 18];
                out_ += kBase64[(group >> 12) & 63];
                out_ += i + 1 < end ? kBase64[(group >> 6) & 63] : '=';
                out_ += i + 2 < end ? kBase64[group & 63] : '=';
            }
            out_ += '\n';
        }
        tabs(depth);
        out_ += "</data>\n";
    }

    bool repairs_;
    std::string out_;
};

// ---- The XML reader ---------------------------------------------------------------------------

bool xmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && xmlSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && xmlSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Decimal with a sign, or hexadecimal after "0x"; signed when it fits, unsigned above.
std::optional<json> integerValue(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!negative && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (negative) {
        if (magnitude > uint64_t{1} << 63) return std::nullopt;
        return json(static_cast<int64_t>(0 - magnitude));
    }
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return json(magnitude);
    return json(static_cast<int64_t>(magnitude));
}

// Whether a decimal past the range of a double lies below it rather than above: the power of ten
// of its first significant digit, from where that digit stands and the exponent, is negative.
bool belowRange(std::string_view text) {
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    int64_t integerDigits = 0, leadingFractionZeros = 0;
    bool significant = false, point = false;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        if (!significant && c == '0') {
            if (point) ++leadingFractionZeros;
            continue;
        }
        significant = true;
        if (!point) ++integerDigits;
    }
    const int64_t power = integerDigits > 0 ? integerDigits - 1 : -(leadingFractionZeros + 1);
    int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        // Far past any double either way; a longer exponent only says so more.
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), int64_t{1} << 40);
        }
        if (negative) exponent = -exponent;
    }
    return power + exponent < 0;
}

std::optional<json> realValue(std::string_view text) {
    text = trimmed(text);
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || end != text.data() + text.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Past the range of a double: infinity above it, zero below, as other readers read it.
        value = belowRange(text) ? 0.0 : HUGE_VAL;
        if (text[0] == '-') value = -value;
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    return json(value);
}

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// "2024-05-01T13:30:00Z", or shortened from the right as "2024-05-01Z": seconds since 1970.
std::optional<json> dateValue(std::string_view text) {
    text = trimmed(text);
    if (text.empty() || text.back() != 'Z') return std::nullopt;
    text.remove_suffix(1);
    int fields[6] = {0, 1, 1, 0, 0, 0};
    const char separators[6] = {0, '-', '-', 'T', ':', ':'};
    size_t at = 0;
    for (int i = 0; i < 6 && at < text.size(); ++i) {
        if (i > 0 && text[at++] != separators[i]) return std::nullopt;
        const size_t width = i == 0 ? 4 : 2;
        if (text.size() - at < width) return std::nullopt;
        fields[i] = 0;
        for (size_t k = 0; k < width; ++k) {
            const char c = text[at + k];
            if (c < '0' || c > '9') return std::nullopt;
            fields[i] = fields[i] * 10 + (c - '0');
        }
        at += width;
    }
    if (at != text.size()) return std::nullopt;
    const int year = fields[0], month = fields[1], day = fields[2];
    static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap) ||
        fields[3] > 23 || fields[4] > 59 || fields[5] > 59) {
        return std::nullopt;
    }
    const int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return json(static_cast<double>(days * 86400 + fields[3] * 3600 + fields[4] * 60 + fields[5]));
}

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Base64 with white space anywhere and padding optional.
std::optional<json> dataValue(std::string_view text) {
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3 + 3);
    uint32_t group = 0;
    int digits = 0;
    bool padded = false;
    for (char c : text) {
        if (xmlSpace(c)) continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        const int digit = base64Digit(c);
        if (digit < 0 || padded) return std::nullopt;
        group = group << 6 | static_cast<uint32_t>(digit);
        if (++digits == 4) {
            bytes.push_back(static_cast<uint8_t>(group >> 16));
            bytes.push_back(static_cast<uint8_t>(group >> 8));
            bytes.push_back(static_cast<uint8_t>(group));
            group = 0;
            digits = 0;
        }
    }
    if (digits == 1) return std::nullopt;
    if (digits == 2) bytes.push_back(static_cast<uint8_t>(group >> 4));
    if (digits == 3) {
        bytes.push_back(static_cast<uint8_t>(group >> 10));
        bytes.push_back(static_cast<uint8_t>(group >> 2));
    }
    return json::binary(std::move(bytes));
}

// ---- Lists the earlier writer made -------------------------------------------------------------
// It wrote characters XML cannot hold raw into text, and a parser of XML stops at them. Before such
// a list is parsed, each of them is overwritten with as many 'x' as it takes bytes; where the
// parser hands over text that the file held one in, the file's own bytes are kept instead. Only a
// list in UTF-8 gets this, where a byte below 0x20 is always a character of its own, and every
// character so overwritten must come back inside a text or a key, or the list does not read.
// A NUL is not among them: that writer ended text at one, so a NUL in an XML list is damage, as
// when a crash leaves a stretch of a file zeroed.

// The bytes the character XML cannot hold at `i` takes, or 0; `bytes` is well-formed UTF-8.
size_t rawCharacterAt(std::string_view bytes, size_t i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x20) return c != 0 && plist::xmlCannotHold(c) ? 1 : 0;
    if (c == 0xEF && bytes.size() - i >= 3 && static_cast<unsigned char>(bytes[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(bytes[i + 2]) & 0xFE) == 0xBE) {
        return 3;
    }
    return 0;
}

uint64_t countRawCharacters(std::string_view bytes) {
    uint64_t count = 0;
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = rawCharacterAt(bytes, i);
        count += length > 0;
        i += std::max<size_t>(length, 1);
    }
    return count;
}

// Whether no byte-order mark or declaration names an encoding other than UTF-8.
bool inUtf8(std::string_view document) {
    if (document.starts_with("\xEF\xBB\xBF")) {
        document.remove_prefix(3);
    } else if (document.size() >= 2 &&
               (document[0] == '\0' || document[1] == '\0' || static_cast<unsigned char>(document[0]) >= 0xFE)) {
        return false;
    }
    if (!document.starts_with("<?xml")) return true;
    const std::string_view declaration = document.substr(0, document.find("?>"));
    const size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return true;
    std::string_view rest = declaration.substr(at + 8);
    const auto skipSpace = [&] {
        while (!rest.empty() && xmlSpace(rest.front())) rest.remove_prefix(1);
    };
    skipSpace();
    if (rest.empty() || rest.front() != '=') return false;
    rest.remove_prefix(1);
    skipSpace();
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return false;
    const std::string_view name = rest.substr(1, rest.find(rest.front(), 1) - 1);
    return name.size() == 5 && std::equal(name.begin(), name.end(), "utf-8",
                                           [](char a, char b) { return (a | 0x20) == b; });
}

// The quick look that spares every other list the rest.
bool holdsRawCharacters(std::string_view document) {
    for (size_t i = 0; i < document.size(); ++i) {
        if (rawCharacterAt(document, i) > 0) return true;
    }
    return false;
}

// Overwrites each character XML cannot hold in the document and says how many there were: none
// when the document is not UTF-8, which leaves it to the parser to refuse.
uint64_t overwriteRawCharacters(char* bytes, size_t size) {
    const std::string_view document(bytes, size);
    if (!inUtf8(document) || !plist::isWellFormedUtf8(document)) return 0;
    uint64_t count = 0;
    for (size_t i = 0; i < size;) {
        const size_t length = rawCharacterAt(document, i);
        if (length == 0) {
            ++i;
            continue;
        }
        std::memset(bytes + i, 'x', length);
        ++count;
        i += length;
    }
    return count;
}

// An XML list read by expat straight into values, as Python's plistlib reads one. Entities are
// expat's: the five predefined ones and character references. A document type with anything
// declared inside it is refused, so no entity can stand for more text than its own.
class XmlReader {
public:
    explicit XmlReader(Limits limits) : limits_(limits) {}

    std::optional<json> read(std::string_view bytes) {
        std::string overwritten;
        if (holdsRawCharacters(bytes)) {
            overwritten.assign(bytes);
            overwritten_ = overwriteRawCharacters(overwritten.data(), overwritten.size());
            file_ = bytes;
        }
        const std::string_view parsed = overwritten_ > 0 ? std::string_view(overwritten) : bytes;
        return run([&](XML_Parser parser) {
            return XML_Parse(parser, parsed.data(), static_cast<int>(parsed.size()), XML_TRUE);
        });
    }

    // `fill` puts the whole file into expat's own buffer, so the text is held once; twice when it
    // has characters to overwrite.
    template <typename Fill>
    std::optional<json> readInPlace(size_t size, Fill fill) {
        return run([&](XML_Parser parser) {
            void* buffer = XML_GetBuffer(parser, static_cast<int>(size));
            if (!buffer) throw std::bad_alloc();
            char* bytes = static_cast<char*>(buffer);
            if (!fill(bytes)) return XML_STATUS_ERROR;
            if (holdsRawCharacters(std::string_view(bytes, size))) {
                fileCopy_.assign(bytes, size);
                overwritten_ = overwriteRawCharacters(bytes, size);
                if (overwritten_ == 0) fileCopy_ = std::string();
                file_ = fileCopy_;
            }
            return XML_ParseBuffer(parser, static_cast<int>(size), XML_TRUE);
        });
    }

private:
    template <typename Parse>
    std::optional<json> run(Parse parse) {
        using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)>;
        const Parser parser(XML_ParserCreate(nullptr), &XML_ParserFree);
        if (!parser) throw std::bad_alloc();
        parser_ = parser.get();
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &XmlReader::onStart, &XmlReader::onEnd);
        XML_SetCharacterDataHandler(parser_, &XmlReader::onText);
        XML_SetStartDoctypeDeclHandler(parser_, &XmlReader::onDoctype);
        XML_SetEntityDeclHandler(parser_, &XmlReader::onEntityDecl);
        XML_SetSkippedEntityHandler(parser_, &XmlReader::onSkippedEntity);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
        written_ = kXmlHeader.size() + kXmlFooter.size();
        const XML_Status status = parse(parser_);
        if (status != XML_STATUS_OK || failed_ || !root_ || !stack_.empty() || restored_ != overwritten_) {
            return std::nullopt;
        }
        return std::move(root_);
    }

private:
    enum class Leaf { kNone, kKey, kString, kInteger, kReal, kDate, kData, kTrue, kFalse };
    struct Frame {
        json value;
        std::string key;
        bool hasKey = false;
    };

    static XmlReader& self(void* data) { return *static_cast<XmlReader*>(data); }

    // A handler never lets an exception into expat: memory running out stops the parse.
    template <typename F>
    void guarded(F&& f) {
        if (failed_) return;
        try {
            f();
        } catch (...) {
            fail();
        }
    }

    void fail() {
        if (failed_) return;
        failed_ = true;
        XML_StopParser(parser_, XML_FALSE);
    }

    static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
        self(data).guarded([&] { self(data).start(name); });
    }
    static void XMLCALL onEnd(void* data, const XML_Char*) {
        self(data).guarded([&] { self(data).end(); });
    }
    static void XMLCALL onText(void* data, const XML_Char* text, int length) {
        XmlReader& reader = self(data);
        if (reader.collecting_) reader.guarded([&] { reader.collect(text, static_cast<size_t>(length)); });
    }
    static void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int internalSubset) {
        if (internalSubset) self(data).fail();
    }
    static void XMLCALL onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                     const XML_Char*, const XML_Char*, const XML_Char*) {
        self(data).fail();
    }
    static void XMLCALL onSkippedEntity(void* data, const XML_Char*, int) { self(data).fail(); }

    void collect(const char* text, size_t length) {
        if (overwritten_ == 0) {
            text_.append(text, length);
            return;
        }
        // Where the parser read this text in the file.
        const XML_Index at = XML_GetCurrentByteIndex(parser_);
        const int count = XML_GetCurrentByteCount(parser_);
        std::string_view file;
        if (at >= 0 && count > 0 && static_cast<uint64_t>(at) + static_cast<uint64_t>(count) <= file_.size()) {
            file = file_.substr(static_cast<size_t>(at), static_cast<size_t>(count));
        }
        const uint64_t raw = countRawCharacters(file);
        if (raw == 0) {
            text_.append(text, length);
            return;
        }
        // They stand in plain text only, which the parser hands over as the file has it.
        if (file.size() != length) throw Unreadable{};
        text_ += file;
        restored_ += raw;
    }

    // Counts a value, or a key, and the bytes it takes written back.
    void count(uint64_t bytes) {
        plist::converting();
        if (++values_ > limits_.values || bytes > limits_.bytes - std::min(written_, limits_.bytes)) {
            throw Unreadable{};
        }
        written_ += bytes;
    }

    // Whether a value may stand here: the root, an array's item, or a key's value.
    void expectValue() const {
        if (stack_.empty()) {
            if (root_ || plistClosed_) throw Unreadable{};
        } else if (stack_.back().value.is_object() && !stack_.back().hasKey) {
            throw Unreadable{};
        }
    }

    void start(std::string_view name) {
        if (leaf_ != Leaf::kNone) throw Unreadable{};
        if (name == "plist") {
            if (sawPlist_ || !stack_.empty() || root_) throw Unreadable{};
            sawPlist_ = true;
            return;
        }
        if (name == "dict" || name == "array") {
            expectValue();
            if (stack_.size() >= static_cast<size_t>(PropertyList::kMaxDepth)) throw Unreadable{};
            plist::converting();
            stack_.push_back(Frame{name == "dict" ? json::object() : json::array()});
            return;
        }
        static constexpr std::pair<std::string_view, Leaf> kLeaves[] = {
            {"key", Leaf::kKey},   {"string", Leaf::kString}, {"integer", Leaf::kInteger},
            {"real", Leaf::kReal}, {"date", Leaf::kDate},     {"data", Leaf::kData},
            {"true", Leaf::kTrue}, {"false", Leaf::kFalse},
        };
        const auto* found = std::find_if(std::begin(kLeaves), std::end(kLeaves),
                                         [&](const auto& leaf) { return leaf.first == name; });
        if (found == std::end(kLeaves)) throw Unreadable{};
        if (found->second == Leaf::kKey) {
            if (stack_.empty() || !stack_.back().value.is_object() || stack_.back().hasKey) throw Unreadable{};
        } else {
            expectValue();
        }
        leaf_ = found->second;
        collecting_ = leaf_ != Leaf::kTrue && leaf_ != Leaf::kFalse;
        text_.clear();
    }

    void end() {
        const size_t depth = stack_.size();
        if (leaf_ != Leaf::kNone) {
            const Leaf leaf = leaf_;
            leaf_ = Leaf::kNone;
            collecting_ = false;
            if (leaf == Leaf::kKey) {
                count(keyLength(text_, depth - 1));
                stack_.back().key = std::move(text_);
                stack_.back().hasKey = true;
                text_ = std::string();
                return;
            }
            std::optional<json> value;
            switch (leaf) {
            case Leaf::kString: value = json(std::move(text_)); text_ = std::string(); break;
            case Leaf::kInteger: value = integerValue(text_); break;
            case Leaf::kReal: value = realValue(text_); break;
            case Leaf::kDate: value = dateValue(text_); break;
            case Leaf::kData: value = dataValue(text_); break;
            case Leaf::kTrue: value = json(true); break;
            case Leaf::kFalse: value = json(false); break;
            default: break;
            }
            if (!value) throw Unreadable{};
            count(leafLength(*value, depth));
            place(std::move(*value));
            return;
        }
        if (stack_.empty()) {
            plistClosed_ = sawPlist_;  // </plist>: nothing may follow
            return;
        }
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        if (frame.hasKey) throw Unreadable{};  // a key without its value
        count(containerLength(frame.value.is_array(), frame.value.empty(), depth - 1));
        place(std::move(frame.value));
    }

    // A key named again keeps its last value.
    void place(json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return;
        }
        Frame& top = stack_.back();
        if (top.value.is_array()) {
            top.value.push_back(std::move(value));
            return;
        }
        top.value.get_ref<json::object_t&>().insert_or_assign(std::move(top.key), std::move(value));
        top.key = std::string();
        top.hasKey = false;
    }

    Limits limits_;
    XML_Parser parser_ = nullptr;
    bool failed_ = false;
    bool sawPlist_ = false;
    bool plistClosed_ = false;
    Leaf leaf_ = Leaf::kNone;
    bool collecting_ = false;
    std::string text_;
    std::vector<Frame> stack_;
    std::optional<json> root_;
    uint64_t values_ = 0;
    uint64_t written_ = 0;
    // The file as it was, where characters were overwritten, and how many came back.
    std::string_view file_;
    std::string fileCopy_;
    uint64_t overwritten_ = 0;
    uint64_t restored_ = 0;
};

// An open file, closed however the read ends.
struct OpenFile {
    int fd;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

bool readAll(int fd, char* into, size_t size) {
    size_t have = 0;
    while (have < size) {
        const ssize_t n = ::read(fd, into + have, size - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // shortened meanwhile
        have += static_cast<size_t>(n);
    }
    // Grown meanwhile: not a file at rest.
    char more = 0;
    return ::read(fd, &more, 1) == 0;
}

// Only a regular file no larger than the limit is read; a FIFO, a device or a folder is not
// read at all, so none of them can block or feed the app without end. XML goes straight into
// the parser's buffer.
std::optional<json> readLimited(const std::string& path) {
    const OpenFile file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return std::nullopt;
    struct stat info{};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        static_cast<uint64_t>(info.st_size) > PropertyList::kMaxFileBytes) {
        return std::nullopt;
    }
    const auto size = static_cast<size_t>(info.st_size);
    char magic[6] = {};
    const bool binary = ::pread(file.fd, magic, sizeof magic, 0) == sizeof magic &&
                        std::string_view(magic, sizeof magic) == "bplist";
    if (binary) {
        std::string bytes(size, '\0');
        if (!readAll(file.fd, bytes.data(), size)) return std::nullopt;
        return PropertyList::parse(bytes);
    }
    try {
        return XmlReader(Limits::forSize(size)).readInPlace(size, [&](char* into) {
            return readAll(file.fd, into, size);
        });
    } catch (const Unreadable&) {
    } catch (const std::exception&) {
        // Memory ran out part way: the list reads as a damaged one would.
    }
    return std::nullopt;
}

}  // namespace

std::optional<nlohmann::json> PropertyList::parse(const std::string& bytes) {
    if (bytes.empty() || bytes.size() > kMaxFileBytes) return std::nullopt;
    const Limits limits = Limits::forSize(bytes.size());
    try {
        if (bytes.starts_with("bplist")) return BinaryPropertyList::read(bytes, limits);
        return XmlReader(limits).read(bytes);
    } catch (const Unreadable&) {
    } catch (const std::exception&) {
        // Memory ran out part way: the list reads as a damaged one would, rather than ending the app.
    }
    return std::nullopt;
}

std::optional<std::string> PropertyList::serialize(const nlohmann::json& value) {
    Survey surveyed;
    survey(value, 0, surveyed);
    const uint64_t length = kXmlHeader.size() + surveyed.xmlBytes + kXmlFooter.size();
    // Every reader counts what a list takes written as XML, whichever format it is in.
    if (length > kMaxFileBytes) return std::nullopt;
    if (surveyed.binary) return BinaryPropertyList::write(value);
    XmlWriter writer(length, surveyed.repairs);
    if (!writer.write(value)) return std::nullopt;
    return writer.take();
}

std::optional<nlohmann::json> PropertyList::readFile(const std::string& path) {
    try {
        return readLimited(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool PropertyList::writeFile(const std::string& path, const nlohmann::json& value) {
    try {
        const auto bytes = serialize(value);
        return bytes && Files::writeAtomically(path, *bytes);
    } catch (const std::exception&) {
        // Memory ran out: the file stays as it was.
        return false;
    }
}

void PropertyList::setConversionHookForTesting(std::function<void()> hook) { gConversionHook = std::move(hook); }

}  // namespace base
