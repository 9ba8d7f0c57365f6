#include "platform/base/PropertyList.h"

#include <expat.h>
#include <fcntl.h>
#include <plist/plist.h>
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

#include "platform/base/Files.h"

namespace base {

namespace {

using nlohmann::json;

// What a list of n bytes may expand to: values, and bytes as the writer writes it back. The
// constants let small lists through whatever their shape; the multiples are far above what an
// honest list reaches (XML writes back at most a few times its size, a binary list in which
// every key and repeated text is named by a two-byte reference some ten to twenty times), and
// far below what sharing binary objects could make of a few kilobytes.
constexpr uint64_t kBaseValues = 1u << 16;
constexpr uint64_t kBaseBytes = uint64_t{16} << 20;
constexpr uint64_t kBytesPerFileByte = 32;

struct Limits {
    uint64_t values;
    uint64_t bytes;

    // Written back, a list must again be a file the reader takes.
    static Limits forSize(uint64_t fileBytes) {
        return {kBaseValues + fileBytes,
                std::min(PropertyList::kMaxFileBytes, kBaseBytes + kBytesPerFileByte * fileBytes)};
    }
};

struct Unreadable {};

// Set by tests only.
std::function<void()> gConversionHook;

void converting() {
    if (gConversionHook) gConversionHook();
}

// ---- Text XML can hold ---------------------------------------------------------------------

// Well-formed UTF-8 of characters XML 1.0 allows: no NUL or other control character but tab,
// line feed and carriage return, no surrogate, no U+FFFE or U+FFFF.
bool xmlCanHold(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            ++i;
            continue;
        }
        size_t length = 0;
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
            return false;
        }
        if (n - i < length || s[i + 1] < low || s[i + 1] > high) return false;
        for (size_t k = 2; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
        }
        if (c == 0xEF && s[i + 1] == 0xBF && (s[i + 2] == 0xBE || s[i + 2] == 0xBF)) return false;
        i += length;
    }
    return true;
}

// ---- The XML the writer makes, and its length ----------------------------------------------
// Apple's header and layout, as libplist writes it: a tab a level, the three characters that
// must be escaped as entities, data in base64 lines that shorten with depth.

constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
constexpr std::string_view kFooter = "</plist>\n";

// A carriage return is written as a reference: a parser reads a bare one as a line feed.
uint64_t escapedLength(std::string_view text) {
    uint64_t length = text.size();
    for (char c : text) {
        if (c == '&' || c == '\r') length += 4;
        else if (c == '<' || c == '>') length += 3;
    }
    return length;
}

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

std::string realText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "+infinity" : "-infinity";
    if (value == 0) return "0.0";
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

// The bytes one value takes written at `depth`; a container's own lines only.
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

// The whole value written at `depth`, so the writer can take its memory at once; past the
// largest file as soon as it is sure to be.
uint64_t writtenLength(const json& value, uint64_t depth) {
    if (!value.is_structured()) return leafLength(value, depth);
    if (depth >= static_cast<uint64_t>(PropertyList::kMaxDepth)) return PropertyList::kMaxFileBytes + 1;
    uint64_t length = containerLength(value.is_array(), value.empty(), depth);
    for (auto it = value.begin(); it != value.end() && length <= PropertyList::kMaxFileBytes; ++it) {
        if (value.is_object()) length += keyLength(it.key(), depth);
        length += writtenLength(it.value(), depth + 1);
    }
    return length;
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

class Writer {
public:
    // False when the value is one the reader would refuse.
    bool write(const json& value) {
        const uint64_t length = kHeader.size() + writtenLength(value, 0) + kFooter.size();
        if (length > PropertyList::kMaxFileBytes) return false;
        out_.reserve(length);
        out_ += kHeader;
        if (!value_(value, 0)) return false;
        out_ += kFooter;
        return out_.size() <= PropertyList::kMaxFileBytes;
    }
    std::string take() { return std::move(out_); }

private:
    void tabs(uint64_t depth) { out_.append(depth, '\t'); }

    bool value_(const json& value, int depth) {
        converting();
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
                    if (!xmlCanHold(it.key())) return false;
                    tabs(depth + 1);
                    out_ += "<key>";
                    appendEscaped(out_, it.key());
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
        case json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            if (!xmlCanHold(text)) return false;
            out_ += "<string>";
            appendEscaped(out_, text);
            out_ += "</string>\n";
            return true;
        }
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

    std::string out_;
};

// ---- XML ------------------------------------------------------------------------------------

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

std::optional<json> realValue(std::string_view text) {
    text = trimmed(text);
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || end != text.data() + text.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Past the range of a double: infinity, or zero below it, as other readers read it.
        const size_t e = text.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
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

// An XML list read by expat straight into values, as Python's plistlib reads one. Entities are
// expat's: the five predefined ones and character references. A document type with anything
// declared inside it is refused, so no entity can stand for more text than its own.
class XmlReader {
public:
    explicit XmlReader(Limits limits) : limits_(limits) {}

    std::optional<json> read(std::string_view bytes) {
        return run([&](XML_Parser parser) {
            return XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE);
        });
    }

    // `fill` puts the whole file into expat's own buffer, so the text is held once.
    template <typename Fill>
    std::optional<json> readInPlace(size_t size, Fill fill) {
        return run([&](XML_Parser parser) {
            void* buffer = XML_GetBuffer(parser, static_cast<int>(size));
            if (!buffer) throw std::bad_alloc();
            if (!fill(static_cast<char*>(buffer))) return XML_STATUS_ERROR;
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
        written_ = kHeader.size() + kFooter.size();
        const XML_Status status = parse(parser_);
        if (status != XML_STATUS_OK || failed_ || !root_ || !stack_.empty()) return std::nullopt;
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
        if (reader.collecting_) reader.guarded([&] { reader.text_.append(text, static_cast<size_t>(length)); });
    }
    static void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int internalSubset) {
        if (internalSubset) self(data).fail();
    }
    static void XMLCALL onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                     const XML_Char*, const XML_Char*, const XML_Char*) {
        self(data).fail();
    }
    static void XMLCALL onSkippedEntity(void* data, const XML_Char*, int) { self(data).fail(); }

    // Counts a value, or a key, and the bytes it takes written back.
    void count(uint64_t bytes) {
        converting();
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
            converting();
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
};

// ---- Binary ---------------------------------------------------------------------------------

// The object table of a binary property list, walked from its top object before libplist sees
// it: every reachable object inside the file, no cycle, text XML can hold, nesting and expansion
// within the limits. libplist copies an object for every reference to it, so each object's
// expansion is counted once and added at every reference.
class BinaryCheck {
public:
    BinaryCheck(std::string_view bytes, Limits limits) : b_(bytes), limits_(limits) {}

    bool run() {
        if (b_.size() < 8 + 32) return false;
        const size_t trailer = b_.size() - 32;
        offsetSize_ = static_cast<uint8_t>(b_[trailer + 6]);
        refSize_ = static_cast<uint8_t>(b_[trailer + 7]);
        uint64_t count = 0, top = 0, table = 0;
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
        if (!number(trailer + 8, 8, count) || !number(trailer + 16, 8, top) || !number(trailer + 24, 8, table)) {
            return false;
        }
        // Each object takes an offset in the file, so the tables below grow with it.
        if (count == 0 || top >= count || table > trailer || count > (trailer - table) / offsetSize_) return false;
        table_ = table;
        count_ = count;
        state_.assign(count, kUnseen);
        height_.assign(count, 0);
        sizes_.assign(count, Size{});
        return walk(top);
    }

private:
    enum : uint8_t { kUnseen, kOpen, kLeaf, kText, kContainer };
    // What an object expands to: values, and bytes written at the top level. Each level deeper
    // adds a tab to each of its lines.
    struct Size {
        uint32_t values = 0;
        uint32_t bytes = 0;
        uint32_t lines = 0;
    };
    struct Frame {
        uint64_t object;
        uint64_t refs;  // where its references start
        uint64_t refCount;
        uint64_t keys;  // the first `keys` references are a dictionary's keys
        bool array;
        uint64_t next = 0;  // the next reference to follow
        uint8_t height = 1;
        uint64_t values = 1;
        uint64_t bytes = 0;
        uint64_t lines = 2;
    };

    bool number(uint64_t at, unsigned width, uint64_t& out) const {
        if (width == 0 || width > 8 || at > b_.size() || width > b_.size() - at) return false;
        out = 0;
        for (unsigned i = 0; i < width; ++i) out = (out << 8) | static_cast<uint8_t>(b_[at + i]);
        return true;
    }

    bool offsetOf(uint64_t object, uint64_t& offset) const {
        return number(table_ + object * offsetSize_, offsetSize_, offset) && offset >= 8 && offset < table_;
    }

    // The count an object's marker gives, read from the integer that follows when the marker
    // says so; `body` is where the object's content starts.
    bool length(uint64_t at, uint64_t& count, uint64_t& body) const {
        count = static_cast<uint8_t>(b_[at]) & 0x0F;
        body = at + 1;
        if (count != 0x0F) return true;
        if (body >= b_.size()) return false;
        const uint8_t marker = static_cast<uint8_t>(b_[body]);
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) return false;
        const unsigned width = 1u << (marker & 0x0F);
        if (!number(body + 1, width, count)) return false;
        body += 1 + width;
        return true;
    }

    bool within(uint64_t at, uint64_t count, uint64_t unit) const {
        return at <= b_.size() && count <= (b_.size() - at) / unit;
    }

    bool finish(uint64_t object, uint8_t kind, uint64_t bytes, uint64_t lines) {
        if (bytes > limits_.bytes) return false;
        state_[object] = kind;
        sizes_[object] = Size{1, static_cast<uint32_t>(bytes), static_cast<uint32_t>(lines)};
        return true;
    }

    // Text as the writer writes it: the UTF-8 bytes and the entities.
    bool asciiText(uint64_t body, uint64_t count, uint64_t& written) const {
        written = 0;
        for (uint64_t i = 0; i < count; ++i) {
            const unsigned char c = static_cast<unsigned char>(b_[body + i]);
            if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) return false;
            written += c == '&' || c == '\r' ? 5 : c == '<' || c == '>' ? 4 : 1;
        }
        return true;
    }

    bool utf16Text(uint64_t body, uint64_t count, uint64_t& written) const {
        written = 0;
        const auto unitAt = [&](uint64_t i) {
            return static_cast<uint16_t>(static_cast<uint8_t>(b_[body + 2 * i]) << 8 |
                                         static_cast<uint8_t>(b_[body + 2 * i + 1]));
        };
        for (uint64_t i = 0; i < count; ++i) {
            const uint16_t unit = unitAt(i);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (i + 1 >= count || unitAt(i + 1) < 0xDC00 || unitAt(i + 1) > 0xDFFF) return false;
                ++i;
                written += 4;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return false;
            } else if (unit < 0x80) {
                if (unit < 0x20 && unit != '\t' && unit != '\n' && unit != '\r') return false;
                written += unit == '&' || unit == '\r' ? 5 : unit == '<' || unit == '>' ? 4 : 1;
            } else if (unit == 0xFFFE || unit == 0xFFFF) {
                return false;
            } else {
                written += unit < 0x800 ? 2 : 3;
            }
        }
        return true;
    }

    // Opens an object: a leaf is checked and finished at once; a container gets a frame.
    bool open(uint64_t object, std::vector<Frame>& stack) {
        uint64_t at = 0;
        if (!offsetOf(object, at)) return false;
        const uint8_t type = static_cast<uint8_t>(b_[at]) >> 4;
        uint64_t count = 0, body = 0, text = 0;
        switch (type) {
        case 0x4: {  // data, in lines of at least nine bytes behind at most eight tabs
            if (!length(at, count, body) || !within(body, count, 1)) return false;
            return finish(object, kLeaf, 15 + 4 * ((count + 2) / 3) + (count + 8) / 9 * 9, 2);
        }
        case 0x5:  // ASCII text
            if (!length(at, count, body) || !within(body, count, 1) || !asciiText(body, count, text)) return false;
            return finish(object, kText, 18 + text, 1);
        case 0x6:  // UTF-16 text, written as UTF-8
            if (!length(at, count, body) || !within(body, count, 2) || !utf16Text(body, count, text)) return false;
            return finish(object, kText, 18 + text, 1);
        case 0xA:  // array
        case 0xC:  // set
        case 0xD: {  // dictionary: keys, then values
            if (!length(at, count, body)) return false;
            const uint64_t keys = type == 0xD ? count : 0;
            if (type == 0xD) {
                if (count > UINT64_MAX / 2) return false;
                count *= 2;
            }
            if (!within(body, count, refSize_)) return false;
            if (stack.size() >= static_cast<size_t>(PropertyList::kMaxDepth)) return false;
            state_[object] = kOpen;
            Frame frame{object, body, count, keys, type != 0xD};
            frame.bytes = containerLength(frame.array, count == 0, 0);
            frame.lines = count == 0 ? 1 : 2;
            stack.push_back(frame);
            return true;
        }
        default:  // numbers, dates, booleans: a line of at most 40 bytes
            return finish(object, kLeaf, 40, 1);
        }
    }

    bool walk(uint64_t top) {
        std::vector<Frame> stack;
        if (!open(top, stack)) return false;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.refCount) {
                const uint64_t finished = frame.object;
                state_[finished] = kContainer;
                height_[finished] = frame.height;
                sizes_[finished] = Size{static_cast<uint32_t>(frame.values), static_cast<uint32_t>(frame.bytes),
                                        static_cast<uint32_t>(frame.lines)};
                stack.pop_back();
                if (!stack.empty() && !adopt(stack, finished)) return false;
                continue;
            }
            uint64_t child = 0;
            if (!number(frame.refs + frame.next * refSize_, refSize_, child) || child >= count_) return false;
            if (state_[child] == kOpen) return false;  // a cycle
            if (state_[child] == kUnseen) {
                if (!open(child, stack)) return false;
                if (state_[child] == kOpen) continue;  // walked before it is adopted
            }
            if (!adopt(stack, child)) return false;
        }
        return sizes_[top].bytes + kHeader.size() + kFooter.size() <= limits_.bytes;
    }

    // The container on top of the stack takes on its next child, one level deeper than itself.
    // Every value it takes on counts against the limits: many children each just under them add
    // up past them on the way back up.
    bool adopt(std::vector<Frame>& stack, uint64_t child) {
        Frame& parent = stack.back();
        const bool key = parent.next < parent.keys;
        ++parent.next;
        if (key && state_[child] != kText) return false;
        if (stack.size() + height_[child] > static_cast<size_t>(PropertyList::kMaxDepth)) return false;
        parent.height = std::max<uint8_t>(parent.height, static_cast<uint8_t>(height_[child] + 1));
        const Size& size = sizes_[child];
        // A key's line is a text's line with shorter tags.
        parent.values += size.values;
        parent.bytes += size.bytes + size.lines - (key ? 5 : 0);
        parent.lines += size.lines;
        return parent.values <= limits_.values && parent.bytes <= limits_.bytes;
    }

    std::string_view b_;
    Limits limits_;
    uint8_t offsetSize_ = 0;
    uint8_t refSize_ = 0;
    uint64_t table_ = 0;
    uint64_t count_ = 0;
    std::vector<uint8_t> state_;
    std::vector<uint8_t> height_;
    std::vector<Size> sizes_;
};

// What libplist hands out, freed however the conversion ends.
struct NodeFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<std::remove_pointer_t<plist_t>, NodeFree>;
struct MemoryFree {
    void operator()(void* memory) const { free(memory); }
};
using Text = std::unique_ptr<char, MemoryFree>;

// libplist keeps one integer type; whether it came as a large unsigned number or a negative one
// only shows in how it writes it back.
bool writtenNegative(plist_t node) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    const Text owned(xml);
    return xml && std::strstr(xml, "<integer>-") != nullptr;
}

std::string checkedText(const char* text, uint64_t length) {
    if (!text) return {};
    std::string_view view(text, length);
    // The check before libplist keeps out what XML cannot hold; this is what libplist made of it.
    if (std::strlen(text) != length || !xmlCanHold(view)) throw Unreadable{};
    return std::string(view);
}

json fromNode(plist_t node) {
    converting();
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        json object = json::object();
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        const std::unique_ptr<void, MemoryFree> ownedIter(iter);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            const Text ownedKey(key);
            if (!item) break;
            object[checkedText(key, key ? std::strlen(key) : 0)] = fromNode(item);
        }
        return object;
    }
    case PLIST_ARRAY: {
        // An iterator: libplist finds an item of a binary list's array by walking to it.
        json array = json::array();
        plist_array_iter iter = nullptr;
        plist_array_new_iter(node, &iter);
        const std::unique_ptr<void, MemoryFree> ownedIter(iter);
        for (;;) {
            plist_t item = nullptr;
            plist_array_next_item(node, iter, &item);
            if (!item) break;
            array.push_back(fromNode(item));
        }
        return array;
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return checkedText(text, length);
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return b != 0;
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        if (u > static_cast<uint64_t>(INT64_MAX) && !writtenNegative(node)) return u;
        return static_cast<int64_t>(u);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Property-list dates count from 2001-01-01.
        return 978307200.0 + sec + usec / 1e6;
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        const auto* first = reinterpret_cast<const uint8_t*>(bytes);
        return json::binary(std::vector<uint8_t>(first, bytes ? first + length : first));
    }
    default:
        return nullptr;
    }
}

std::optional<json> readBinary(const std::string& bytes, Limits limits) {
    if (!BinaryCheck(bytes, limits).run()) return std::nullopt;
    plist_t root = nullptr;
    plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    const Node owned(root);
    if (!root) return std::nullopt;
    return fromNode(root);
}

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
        if (bytes.starts_with("bplist")) return readBinary(bytes, limits);
        return XmlReader(limits).read(bytes);
    } catch (const Unreadable&) {
    } catch (const std::exception&) {
        // Memory ran out part way: the list reads as a damaged one would, rather than ending the app.
    }
    return std::nullopt;
}

std::optional<std::string> PropertyList::serialize(const nlohmann::json& value) {
    Writer writer;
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
        const auto xml = serialize(value);
        return xml && Files::writeAtomically(path, *xml);
    } catch (const std::exception&) {
        // Memory ran out: the file stays as it was.
        return false;
    }
}

void PropertyList::setConversionHookForTesting(std::function<void()> hook) { gConversionHook = std::move(hook); }

}  // namespace base
