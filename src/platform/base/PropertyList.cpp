#include "platform/base/PropertyList.h"

#include <plist/plist.h>

#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/Files.h"

namespace base {

namespace {

// Files written by the app nest a few levels; anything far deeper is damage or an attack, and
// libplist and the conversion below both recurse.
constexpr int kMaxDepth = 512;
// What a list may expand to, in values and in the bytes they take written back as XML. Binary
// objects can be shared, so a few bytes can name a text millions of times; and any value is
// written behind a tab for every level it is nested. The largest store, the watch history,
// takes 25 values and some 1.3 KB counted this way per entry: the bounds let through some 2,600
// entries, years of heavy use, while anything they let through reads and writes back in a
// fraction of a second within a few tens of megabytes.
constexpr uint64_t kMaxValues = 1u << 16;
constexpr uint64_t kMaxBytes = 4u << 20;
// A value's tags and line break, or the number or date it holds, counted for every value.
constexpr uint64_t kValueBytes = 32;

struct Unreadable {};

// Set by tests only.
std::function<void()> gConversionHook;

// ---- Checks on the raw bytes, before libplist sees them ------------------------------------

// Values and bytes counted so far. Each addition is checked against the bounds before it is
// made, so neither count can pass them, let alone wrap around.
struct Expansion {
    uint64_t values = 0;
    uint64_t bytes = 0;

    bool add(uint64_t moreValues, uint64_t moreBytes) {
        if (moreValues > kMaxValues - values || moreBytes > kMaxBytes - bytes) return false;
        values += moreValues;
        bytes += moreBytes;
        return true;
    }
};

// A character of text written as XML: three of them become entities.
uint64_t writtenLength(char c) { return c == '&' ? 5 : (c == '<' || c == '>') ? 4 : 1; }

uint64_t writtenLength(std::string_view text) {
    uint64_t length = 0;
    for (char c : text) length += writtenLength(c);
    return length;
}

// Data is written as base64 on lines of as few as nine bytes behind up to eight tabs.
uint64_t writtenDataLength(uint64_t bytes) { return 3 * bytes; }

// The text of a string or key as it stands in XML, written back: each entity stands for one
// character, written as an entity again when it is one of the three.
uint64_t writtenXmlTextLength(std::string_view text) {
    uint64_t length = 0;
    size_t end = 0;  // the first ';' from here on, looked for again only once passed
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && end != std::string_view::npos && end <= i) end = text.find(';', i);
        if (text[i] != '&' || end == std::string_view::npos) {
            length += writtenLength(text[i]);
            continue;
        }
        const std::string_view name = text.substr(i + 1, end - i - 1);
        if (name.starts_with("lt") || name.starts_with("gt")) {
            length += 4;
        } else if (name.starts_with("quot") || name.starts_with("apos")) {
            length += 1;
        } else {
            length += 5;  // "&amp;", or a character by number: at most four bytes of UTF-8
        }
        i = end;
    }
    return length;
}

// Base64 digits in XML data, padding and white space left out.
uint64_t base64Digits(std::string_view text) {
    uint64_t digits = 0;
    for (char c : text) digits += !(c == '=' || c == ' ' || c == '\t' || c == '\r' || c == '\n');
    return digits;
}

bool hasTag(std::string_view text, size_t at, std::string_view name) {
    if (text.compare(at, name.size(), name) != 0) return false;
    const size_t after = at + name.size();
    if (after >= text.size()) return false;
    const char c = text[after];
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// No NUL anywhere (XML has no way to hold one, and libplist asserts on strings with one inside),
// containers nested no deeper than the limit, and an expansion within the bounds. XML shares
// nothing, but "<true/>" is a value in seven bytes, and one nested deep is written back behind
// as many tabs: it is counted as a binary list is, so that what one form lets through, written
// back as XML, is let through again.
bool xmlWithinLimits(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return false;
    enum class Content { kNone, kText, kData } content = Content::kNone;
    Expansion expansion;
    uint64_t digits = 0;  // of the data being read
    int depth = 0;
    // Text inside a string, key or data; in a CDATA section entities are only characters.
    auto addText = [&](std::string_view inside, bool cdata) {
        if (content == Content::kData) digits += base64Digits(inside);
        if (content != Content::kText) return true;
        return expansion.add(0, cdata ? writtenLength(inside) : writtenXmlTextLength(inside));
    };
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('<', at);
        if (!addText(text.substr(at, open - at), false)) return false;
        if (open == std::string_view::npos) break;
        if (text.compare(open, 9, "<![CDATA[") == 0) {
            const size_t end = text.find("]]>", open + 9);
            if (end == std::string_view::npos || !addText(text.substr(open + 9, end - open - 9), true)) return false;
            at = end + 3;
            continue;
        }
        if (text.compare(open, 4, "<!--") == 0) {
            const size_t end = text.find("-->", open + 4);
            if (end == std::string_view::npos) return false;
            at = end + 3;
            continue;
        }
        const size_t end = text.find('>', open);
        if (end == std::string_view::npos) return false;
        at = end + 1;
        size_t name = open + 1;
        const bool closing = text[name] == '/';
        if (closing) ++name;
        const bool container = hasTag(text, name, "array") || hasTag(text, name, "dict");
        if (closing) {
            if (container) --depth;
            if (content == Content::kData && !expansion.add(0, writtenDataLength(digits * 3 / 4))) return false;
            content = Content::kNone;
            continue;
        }
        content = Content::kNone;
        const bool isText = hasTag(text, name, "string") || hasTag(text, name, "key");
        const bool isData = hasTag(text, name, "data");
        const bool isValue = container || isText || isData || hasTag(text, name, "integer") ||
                             hasTag(text, name, "real") || hasTag(text, name, "date") ||
                             hasTag(text, name, "true") || hasTag(text, name, "false");
        if (!isValue) continue;
        if (!expansion.add(1, kValueBytes + 2 * static_cast<uint64_t>(depth))) return false;
        if (text[end - 1] == '/') continue;
        if (container && ++depth > kMaxDepth) return false;
        if (isText) content = Content::kText;
        if (isData) {
            content = Content::kData;
            digits = 0;
        }
    }
    return true;
}

// The object table of a binary property list, walked from its top object: every reachable
// object inside the file, no string holding a NUL, no cycle, bounded depth and expanded size.
class BinaryCheck {
public:
    explicit BinaryCheck(std::string_view bytes) : b_(bytes) {}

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
        if (count == 0 || top >= count || table > trailer || count > (trailer - table) / offsetSize_) return false;
        // Writers keep one object per value at most; a table of more is not one of ours, and
        // would make the walk below keep a great deal.
        if (count > kMaxValues) return false;
        table_ = table;
        count_ = count;
        state_.assign(count, kUnseen);
        height_.assign(count, 0);
        expansions_.assign(count, Expansion{});
        return walk(top);
    }

private:
    enum : uint8_t { kUnseen, kOpen, kDone };
    struct Frame {
        uint64_t object;
        uint64_t refs;      // where its references start
        uint64_t refCount;
        uint64_t next = 0;  // the next reference to follow
        uint32_t height = 0;
        Expansion expansion{1, kValueBytes};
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

    // Opens an object: a leaf is checked and finished at once; a container gets a frame.
    bool open(uint64_t object, std::vector<Frame>& stack) {
        uint64_t at = 0;
        if (!offsetOf(object, at)) return false;
        const uint8_t type = static_cast<uint8_t>(b_[at]) >> 4;
        uint64_t count = 0, body = 0;
        uint64_t written = 0;  // text or data, as XML
        switch (type) {
        case 0x4:  // data
            if (!length(at, count, body) || !within(body, count, 1)) return false;
            written = writtenDataLength(count);
            break;
        case 0x5:  // ASCII text
            if (!length(at, count, body) || !within(body, count, 1)) return false;
            if (b_.substr(body, count).find('\0') != std::string_view::npos) return false;
            written = writtenLength(b_.substr(body, count));
            break;
        case 0x6:  // UTF-16 text, written as UTF-8
            if (!length(at, count, body) || !within(body, count, 2)) return false;
            for (uint64_t i = 0; i < count; ++i) {
                const uint16_t unit = static_cast<uint16_t>(static_cast<uint8_t>(b_[body + 2 * i]) << 8 |
                                                            static_cast<uint8_t>(b_[body + 2 * i + 1]));
                if (unit == 0) return false;
                written += unit < 0x80 ? writtenLength(static_cast<char>(unit)) : unit < 0x800 ? 2 : 3;
            }
            break;
        case 0xA:  // array
        case 0xC:  // set
        case 0xD: {  // dictionary: keys, then values
            if (!length(at, count, body)) return false;
            if (type == 0xD) {
                if (count > UINT64_MAX / 2) return false;
                count *= 2;
            }
            if (!within(body, count, refSize_)) return false;
            state_[object] = kOpen;
            stack.push_back(Frame{object, body, count});
            return true;
        }
        default:
            break;
        }
        state_[object] = kDone;
        return expansions_[object].add(1, kValueBytes) && expansions_[object].add(0, written);
    }

    bool walk(uint64_t top) {
        std::vector<Frame> stack;
        if (!open(top, stack)) return false;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.refCount) {
                if (frame.height + 1 > static_cast<uint32_t>(kMaxDepth)) return false;
                const uint64_t finished = frame.object;
                state_[finished] = kDone;
                height_[finished] = frame.height + 1;
                expansions_[finished] = frame.expansion;
                stack.pop_back();
                if (!stack.empty() && !adopt(stack.back(), finished)) return false;
                continue;
            }
            uint64_t child = 0;
            if (!number(frame.refs + frame.next * refSize_, refSize_, child) || child >= count_) return false;
            ++frame.next;
            if (state_[child] == kOpen) return false;  // a cycle
            if (state_[child] == kDone) {
                if (!adopt(frame, child)) return false;
            } else if (!open(child, stack)) {
                return false;
            } else if (state_[child] == kDone && !adopt(stack.back(), child)) {
                return false;
            }
        }
        return true;
    }

    // Every value a container takes on counts against the bounds: many children each just under
    // them add up past them on the way back up. A child is written one level deeper than its
    // container, a tab more on each of its lines, of which a container has two.
    bool adopt(Frame& parent, uint64_t child) {
        parent.height = std::max(parent.height, height_[child]);
        const Expansion& more = expansions_[child];
        return parent.expansion.add(more.values, more.bytes) && parent.expansion.add(0, 2 * more.values);
    }

    std::string_view b_;
    uint8_t offsetSize_ = 0;
    uint8_t refSize_ = 0;
    uint64_t table_ = 0;
    uint64_t count_ = 0;
    std::vector<uint8_t> state_;
    std::vector<uint32_t> height_;
    std::vector<Expansion> expansions_;
};

bool withinLimits(std::string_view bytes) {
    if (bytes.substr(0, 6) == "bplist") return BinaryCheck(bytes).run();
    return xmlWithinLimits(bytes);
}

// ---- libplist nodes to values and back -----------------------------------------------------

// What libplist hands out, freed however the conversion ends.
struct NodeFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<std::remove_pointer_t<plist_t>, NodeFree>;
struct MemoryFree {
    void operator()(void* memory) const { free(memory); }
};
using Text = std::unique_ptr<char, MemoryFree>;

void converting() {
    if (gConversionHook) gConversionHook();
}

// libplist keeps one integer type; whether it came as a large unsigned number or a negative one
// only shows in how it writes it back.
bool writtenNegative(plist_t node) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    const Text owned(xml);
    return xml && std::strstr(xml, "<integer>-") != nullptr;
}

// libplist has no constructor for an unsigned number above the signed range, but reads one.
plist_t bigUnsigned(uint64_t value) {
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><integer>" +
                            std::to_string(value) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &node);
    return node ? node : plist_new_uint(value);
}

// A new node the caller owns.
plist_t toNode(const nlohmann::json& value) {
    converting();
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        Node dict(plist_new_dict());
        for (auto it = value.begin(); it != value.end(); ++it) {
            plist_dict_set_item(dict.get(), it.key().c_str(), toNode(it.value()));
        }
        return dict.release();
    }
    case nlohmann::json::value_t::array: {
        Node array(plist_new_array());
        for (const auto& item : value) plist_array_append_item(array.get(), toNode(item));
        return array.release();
    }
    case nlohmann::json::value_t::string:
        return plist_new_string(value.get_ref<const std::string&>().c_str());
    case nlohmann::json::value_t::binary: {
        const auto& bytes = value.get_binary();
        return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    case nlohmann::json::value_t::boolean:
        return plist_new_bool(value.get<bool>() ? 1 : 0);
    case nlohmann::json::value_t::number_integer:
        // libplist has no signed constructor; the two's-complement bits read back through a signed cast.
        return plist_new_uint(static_cast<uint64_t>(value.get<int64_t>()));
    case nlohmann::json::value_t::number_unsigned: {
        const auto u = value.get<uint64_t>();
        return u > static_cast<uint64_t>(INT64_MAX) ? bigUnsigned(u) : plist_new_uint(u);
    }
    case nlohmann::json::value_t::number_float:
        return plist_new_real(value.get<double>());
    default:
        return plist_new_string("");
    }
}

nlohmann::json fromNode(plist_t node) {
    converting();
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        nlohmann::json object = nlohmann::json::object();
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        const std::unique_ptr<void, MemoryFree> ownedIter(iter);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            const Text ownedKey(key);
            if (!item) break;
            object[key ? key : ""] = fromNode(item);
        }
        return object;
    }
    case PLIST_ARRAY: {
        // An iterator: libplist finds an item of a binary list's array by walking to it.
        nlohmann::json array = nlohmann::json::array();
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
        if (!text) return "";
        // The raw checks keep NULs out; a string that still holds one is not ours to guess at.
        if (std::strlen(text) != length) throw Unreadable{};
        return std::string(text, length);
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
        return nlohmann::json::binary(std::vector<uint8_t>(first, bytes ? first + length : first));
    }
    default:
        return nullptr;
    }
}

}  // namespace

std::optional<nlohmann::json> PropertyList::parse(const std::string& bytes) {
    if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
    try {
        if (!withinLimits(bytes)) return std::nullopt;
        plist_t root = nullptr;
        plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
        const Node owned(root);
        if (!root) return std::nullopt;
        return fromNode(root);
    } catch (const Unreadable&) {
    } catch (const std::exception&) {
        // Memory ran out part way: the list reads as a damaged one would, rather than ending the app.
    }
    return std::nullopt;
}

std::string PropertyList::serialize(const nlohmann::json& value) {
    const Node root(toNode(value));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    const Text owned(xml);
    return std::string(xml ? xml : "", xml ? length : 0);
}

std::optional<nlohmann::json> PropertyList::readFile(const std::string& path) {
    auto bytes = Files::readText(path);
    if (!bytes) return std::nullopt;
    return parse(*bytes);
}

bool PropertyList::writeFile(const std::string& path, const nlohmann::json& value) {
    try {
        return Files::writeAtomically(path, serialize(value));
    } catch (const std::exception&) {
        // Memory ran out: the file stays as it was.
        return false;
    }
}

void PropertyList::setConversionHookForTesting(std::function<void()> hook) { gConversionHook = std::move(hook); }

}  // namespace base
