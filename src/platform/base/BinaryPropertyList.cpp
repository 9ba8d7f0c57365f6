#include "platform/base/BinaryPropertyList.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/base/PropertyList.h"

namespace base {

namespace {

using nlohmann::json;
using plist::Limits;
using plist::Unreadable;

// Dates count seconds from 2001-01-01 00:00 UTC, 978,307,200 s after 1970's start.
constexpr double kDateEpoch = 978307200.0;

// ---- Memory ------------------------------------------------------------------------------------
// What a value takes as a JSON value, in the blocks glibc's allocator hands out: the request and
// eight bytes, in sixteens, at least 32. Every figure is a multiple of 16.

constexpr uint64_t block(uint64_t request) { return std::max<uint64_t>(32, (request + 8 + 15) / 16 * 16); }

constexpr uint64_t kSlot = sizeof(json);
constexpr uint64_t kTextObject = block(sizeof(std::string));
constexpr uint64_t kDataObject = block(sizeof(json::binary_t));
constexpr uint64_t kArrayObject = block(sizeof(json::array_t));
constexpr uint64_t kDictObject = block(sizeof(json::object_t));
// A dictionary's entry is a node of the map's tree: four words of links and colour, then the key
// and the value.
constexpr uint64_t kEntry = block(32 + sizeof(json::object_t::value_type));

// Freeing a value takes memory too: the JSON value's destructor moves every container's items onto
// a stack of its own, which may grow by doubling and briefly hold its old and new buffers.
constexpr uint64_t kFreeing = 3 * kSlot;

// A text the string cannot keep inside itself has a buffer of its own.
constexpr uint64_t textBuffer(uint64_t utf8Length) { return utf8Length > 15 ? block(utf8Length + 1) : 0; }
constexpr uint64_t dataBuffer(uint64_t bytes) { return bytes > 0 ? block(bytes) : 0; }
constexpr uint64_t itemsBuffer(uint64_t items) { return items > 0 ? block(items * kSlot) : 0; }

// ---- The file ----------------------------------------------------------------------------------

enum Type : uint8_t {
    kSimple = 0x0,  // false, true
    kInteger = 0x1,
    kReal = 0x2,
    kDate = 0x3,
    kData = 0x4,
    kAscii = 0x5,
    kUtf16 = 0x6,
    kArray = 0xA,
    kDict = 0xD,
};

// One object as its marker describes it.
struct Object {
    uint8_t type = 0;
    uint8_t info = 0;    // the marker's low half
    uint64_t count = 0;  // bytes of a number, data or ASCII text; UTF-16 units; items; entries
    uint64_t body = 0;   // where its content starts
};

// The bytes of a list, every read of them checked: the trailer, the offset table, and objects
// that lie wholly between the header and the offset table.
class Objects {
public:
    explicit Objects(std::string_view bytes) : b_(bytes) {}

    bool readLayout() {
        if (b_.size() < 8 + 32 || !b_.starts_with("bplist00")) return false;
        const uint64_t trailer = b_.size() - 32;
        offsetSize_ = byte(trailer + 6);
        refSize_ = byte(trailer + 7);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
        number(trailer + 8, 8, count_);
        number(trailer + 16, 8, top_);
        number(trailer + 24, 8, table_);
        // Each object takes an offset in the file, so what grows with the count grows with it.
        return count_ > 0 && top_ < count_ && table_ >= 8 && table_ <= trailer &&
               count_ <= (trailer - table_) / offsetSize_;
    }

    uint64_t count() const { return count_; }
    uint64_t top() const { return top_; }
    uint8_t byte(uint64_t at) const { return static_cast<uint8_t>(b_[at]); }

    // The marker and extent of an object, its content inside the object area; numbers also
    // within their range.
    bool describe(uint64_t object, Object& out) const {
        uint64_t at = 0;
        if (object >= count_ || !number(table_ + object * offsetSize_, offsetSize_, at) || at < 8 || at >= table_) {
            return false;
        }
        const uint8_t marker = byte(at);
        out.type = marker >> 4;
        out.info = marker & 0x0F;
        out.body = at + 1;
        out.count = 0;
        switch (out.type) {
        case kSimple: return marker == 0x08 || marker == 0x09;
        case kInteger:
            if (out.info > 4) return false;
            out.count = uint64_t{1} << out.info;
            return within(out.body, out.count, 1) && (out.info < 4 || wideIntegerFits(out.body));
        case kReal:
            if (out.info != 2 && out.info != 3) return false;
            out.count = uint64_t{1} << out.info;
            return within(out.body, out.count, 1);
        case kDate:
            out.count = 8;
            return out.info == 3 && within(out.body, 8, 1);
        case kData:
        case kAscii: return length(at, out) && within(out.body, out.count, 1);
        case kUtf16: return length(at, out) && within(out.body, out.count, 2);
        case kArray: return length(at, out) && within(out.body, out.count, refSize_);
        case kDict:
            return length(at, out) && out.count <= UINT64_MAX / 2 && within(out.body, 2 * out.count, refSize_);
        default: return false;  // sets, identifiers, null and fill have no value here
        }
    }

    // The `index`th reference of a container, naming an object of the table.
    bool reference(const Object& container, uint64_t index, uint64_t& object) const {
        return number(container.body + index * refSize_, refSize_, object) && object < count_;
    }

    std::string_view bytesAt(uint64_t at, uint64_t count) const { return b_.substr(at, count); }

    uint64_t unsignedAt(uint64_t at, unsigned width) const {
        uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) value = (value << 8) | byte(at + i);
        return value;
    }

private:
    // Inside the file: the trailer and the offset table.
    bool number(uint64_t at, unsigned width, uint64_t& out) const {
        if (width == 0 || width > 8 || at > b_.size() || width > b_.size() - at) return false;
        out = unsignedAt(at, width);
        return true;
    }

    // `count` units of `unit` bytes from `at`, inside the object area.
    bool within(uint64_t at, uint64_t count, uint64_t unit) const {
        return at <= table_ && count <= (table_ - at) / unit;
    }

    // The count the marker gives, read from the integer that follows when the marker says so.
    bool length(uint64_t at, Object& out) const {
        out.count = out.info;
        out.body = at + 1;
        if (out.info != 0x0F) return true;
        if (!within(out.body, 1, 1)) return false;
        const uint8_t marker = byte(out.body);
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) return false;
        const unsigned width = 1u << (marker & 0x0F);
        if (!within(out.body + 1, width, 1)) return false;
        out.count = unsignedAt(out.body + 1, width);
        out.body += 1 + width;
        return true;
    }

    // Sixteen bytes hold a signed number; only those within 64 bits, signed or not, are values.
    bool wideIntegerFits(uint64_t at) const {
        const uint64_t high = unsignedAt(at, 8);
        const uint64_t low = unsignedAt(at + 8, 8);
        return high == 0 || (high == UINT64_MAX && low >= uint64_t{1} << 63);
    }

    std::string_view b_;
    uint8_t offsetSize_ = 0;
    uint8_t refSize_ = 0;
    uint64_t count_ = 0;
    uint64_t top_ = 0;
    uint64_t table_ = 0;
};

// ---- The walk before building ------------------------------------------------------------------

// Walks the objects reachable from the top one, each opened once: text checked, and what each
// expands to (values, bytes written as XML, memory) kept, so that a container adds a shared
// child's expansion at every reference without walking it again.
class BinaryCheck {
public:
    BinaryCheck(const Objects& objects, Limits limits) : o_(objects), limits_(limits) {
        state_.assign(o_.count(), kUnseen);
        height_.assign(o_.count(), 0);
        sizes_.assign(o_.count(), Size{});
    }

    bool run() {
        const uint64_t top = o_.top();
        std::vector<Frame> stack;
        if (!open(top, stack)) return false;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.refCount) {
                const uint64_t finished = frame.object;
                if (frame.bytes > limits_.bytes || frame.memory > limits_.memory) return false;
                state_[finished] = kContainer;
                height_[finished] = frame.height;
                sizes_[finished] = Size{static_cast<uint32_t>(frame.values), static_cast<uint32_t>(frame.bytes),
                                        static_cast<uint32_t>(frame.lines), static_cast<uint32_t>(frame.memory / 16)};
                stack.pop_back();
                if (!stack.empty() && !adopt(stack, finished)) return false;
                continue;
            }
            uint64_t child = 0;
            if (!o_.reference(frame.container, frame.next, child)) return false;
            if (state_[child] == kOpen) return false;  // a cycle
            if (state_[child] == kUnseen) {
                if (!open(child, stack)) return false;
                if (state_[child] == kOpen) continue;  // walked before it is adopted
            }
            if (!adopt(stack, child)) return false;
        }
        const Size& size = sizes_[top];
        return size.bytes + plist::kXmlHeader.size() + plist::kXmlFooter.size() <= limits_.bytes &&
               kSlot + uint64_t{size.memory} * 16 <= limits_.memory;
    }

private:
    enum : uint8_t { kUnseen, kOpen, kLeaf, kText, kContainer };
    // What an object expands to: values, bytes written at the top level (each level deeper adds a
    // tab to each of its lines), and memory in sixteens, its own slot in its container and its
    // freeing aside.
    struct Size {
        uint32_t values = 0;
        uint32_t bytes = 0;
        uint32_t lines = 0;
        uint32_t memory = 0;
    };
    struct Frame {
        uint64_t object;
        Object container;
        uint64_t refCount;
        uint64_t keys;  // the first `keys` references are a dictionary's keys
        uint64_t next = 0;
        uint8_t height = 1;
        uint64_t values = 1;
        uint64_t bytes = 0;
        uint64_t lines = 0;
        uint64_t memory = 0;
    };

    bool finish(uint64_t object, uint8_t kind, uint64_t bytes, uint64_t lines, uint64_t memory) {
        if (bytes > limits_.bytes || memory > limits_.memory) return false;
        state_[object] = kind;
        sizes_[object] = Size{1, static_cast<uint32_t>(bytes), static_cast<uint32_t>(lines),
                              static_cast<uint32_t>(memory / 16)};
        return true;
    }

    // ASCII text: its bytes as the XML writer counts them.
    bool asciiText(const Object& text, uint64_t& written) const {
        written = 0;
        for (uint64_t i = 0; i < text.count; ++i) {
            const uint8_t c = o_.byte(text.body + i);
            if (c >= 0x80) return false;
            written += c == '&' || c == '\r' ? 5 : c == '<' || c == '>' ? 4 : 1;
        }
        return true;
    }

    // UTF-16 text: every surrogate paired; its length in UTF-8, and in UTF-8 with entities.
    bool utf16Text(const Object& text, uint64_t& utf8, uint64_t& written) const {
        utf8 = 0;
        written = 0;
        const auto unitAt = [&](uint64_t i) { return static_cast<uint16_t>(o_.unsignedAt(text.body + 2 * i, 2)); };
        for (uint64_t i = 0; i < text.count; ++i) {
            const uint16_t unit = unitAt(i);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (i + 1 >= text.count || unitAt(i + 1) < 0xDC00 || unitAt(i + 1) > 0xDFFF) return false;
                ++i;
                utf8 += 4;
                written += 4;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return false;
            } else if (unit < 0x80) {
                utf8 += 1;
                written += unit == '&' || unit == '\r' ? 5 : unit == '<' || unit == '>' ? 4 : 1;
            } else {
                const uint64_t bytes = unit < 0x800 ? 2 : 3;
                utf8 += bytes;
                written += bytes;
            }
        }
        return true;
    }

    // Opens an object: a leaf is checked and finished at once; a container gets a frame.
    bool open(uint64_t object, std::vector<Frame>& stack) {
        Object d;
        if (!o_.describe(object, d)) return false;
        switch (d.type) {
        case kData:  // in lines of at least nine bytes behind at most eight tabs
            return finish(object, kLeaf, 15 + 4 * ((d.count + 2) / 3) + (d.count + 8) / 9 * 9, 2,
                          kDataObject + dataBuffer(d.count));
        case kAscii: {
            uint64_t written = 0;
            if (!asciiText(d, written)) return false;
            return finish(object, kText, 18 + written, 1, kTextObject + textBuffer(d.count));
        }
        case kUtf16: {
            uint64_t utf8 = 0, written = 0;
            if (!utf16Text(d, utf8, written)) return false;
            return finish(object, kText, 18 + written, 1, kTextObject + textBuffer(utf8));
        }
        case kArray:
        case kDict: {
            if (stack.size() >= static_cast<size_t>(PropertyList::kMaxDepth)) return false;
            const bool array = d.type == kArray;
            state_[object] = kOpen;
            Frame frame{object, d, array ? d.count : 2 * d.count, array ? 0 : d.count};
            frame.bytes = plist::containerLength(array, d.count == 0, 0);
            frame.lines = d.count == 0 ? 1 : 2;
            frame.memory = array ? kArrayObject + itemsBuffer(d.count) : kDictObject;
            stack.push_back(frame);
            return true;
        }
        default:  // numbers, dates, booleans: a line of at most 40 bytes
            return finish(object, kLeaf, 40, 1, 0);
        }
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
        // A key's line is a text's line with shorter tags; in memory it is the text inside the
        // entry that holds it and its value.
        parent.values += size.values;
        parent.bytes += size.bytes + size.lines - (key ? 5 : 0);
        parent.lines += size.lines;
        parent.memory += key ? kEntry + uint64_t{size.memory} * 16 - kTextObject : uint64_t{size.memory} * 16 + kFreeing;
        return parent.values <= limits_.values && parent.bytes <= limits_.bytes && parent.memory <= limits_.memory;
    }

    const Objects& o_;
    Limits limits_;
    std::vector<uint8_t> state_;
    std::vector<uint8_t> height_;
    std::vector<Size> sizes_;
};

// ---- Building ----------------------------------------------------------------------------------

// Builds the value of a list the walk has passed; each object is built again wherever it is named.
// Every read is still checked, so a fault in the walk shows as an unreadable list, never as a read
// out of bounds.
class Builder {
public:
    explicit Builder(const Objects& objects) : o_(objects) {}

    json build(uint64_t object, int depth) {
        plist::converting();
        Object d;
        if (depth > PropertyList::kMaxDepth || !o_.describe(object, d)) throw Unreadable{};
        switch (d.type) {
        case kSimple: return d.info == 0x09;
        case kInteger: return integer(d);
        case kReal: {
            if (d.count == 4) {
                const auto bits = static_cast<uint32_t>(o_.unsignedAt(d.body, 4));
                float value = 0;
                std::memcpy(&value, &bits, sizeof value);
                return static_cast<double>(value);
            }
            return real(d.body);
        }
        case kDate: return kDateEpoch + real(d.body);
        case kData: {
            const std::string_view bytes = o_.bytesAt(d.body, d.count);
            return json::binary(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        }
        case kAscii:
        case kUtf16: return text(d);
        case kArray: {
            json array = json::array();
            auto& items = array.get_ref<json::array_t&>();
            items.reserve(d.count);
            for (uint64_t i = 0; i < d.count; ++i) items.push_back(build(reference(d, i), depth + 1));
            return array;
        }
        case kDict: {
            // A key named again keeps its last value, as in XML.
            json dict = json::object();
            auto& entries = dict.get_ref<json::object_t&>();
            for (uint64_t i = 0; i < d.count; ++i) {
                Object key;
                if (!o_.describe(reference(d, i), key) || (key.type != kAscii && key.type != kUtf16)) throw Unreadable{};
                entries.insert_or_assign(text(key), build(reference(d, d.count + i), depth + 1));
            }
            return dict;
        }
        default: throw Unreadable{};
        }
    }

private:
    uint64_t reference(const Object& container, uint64_t index) const {
        uint64_t object = 0;
        if (!o_.reference(container, index, object)) throw Unreadable{};
        return object;
    }

    double real(uint64_t at) const {
        const uint64_t bits = o_.unsignedAt(at, 8);
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // One, two and four bytes are unsigned, eight signed, sixteen signed and within 64 bits.
    json integer(const Object& d) const {
        if (d.count == 16) {
            const uint64_t low = o_.unsignedAt(d.body + 8, 8);
            if (o_.unsignedAt(d.body, 8) != 0) return static_cast<int64_t>(low);
            if (low > static_cast<uint64_t>(INT64_MAX)) return low;
            return static_cast<int64_t>(low);
        }
        const uint64_t value = o_.unsignedAt(d.body, static_cast<unsigned>(d.count));
        return static_cast<int64_t>(value);
    }

    std::string text(const Object& d) const {
        if (d.type == kAscii) return std::string(o_.bytesAt(d.body, d.count));
        const auto unitAt = [&](uint64_t i) { return static_cast<char32_t>(o_.unsignedAt(d.body + 2 * i, 2)); };
        // Measured first, so the text takes exactly its length.
        uint64_t length = 0;
        for (uint64_t i = 0; i < d.count; ++i) {
            const char32_t unit = unitAt(i);
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < d.count) {
                ++i;
                length += 4;
            } else {
                length += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
            }
        }
        std::string out;
        out.reserve(length);
        for (uint64_t i = 0; i < d.count; ++i) {
            char32_t point = unitAt(i);
            if (point >= 0xD800 && point <= 0xDBFF && i + 1 < d.count) {
                point = 0x10000 + ((point - 0xD800) << 10) + (unitAt(++i) - 0xDC00);
            }
            if (point < 0x80) {
                out += static_cast<char>(point);
            } else if (point < 0x800) {
                out += static_cast<char>(0xC0 | (point >> 6));
                out += static_cast<char>(0x80 | (point & 0x3F));
            } else if (point < 0x10000) {
                out += static_cast<char>(0xE0 | (point >> 12));
                out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (point & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | (point >> 18));
                out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (point & 0x3F));
            }
        }
        return out;
    }

    const Objects& o_;
};

// ---- Writing -----------------------------------------------------------------------------------

// The width of a reference or offset able to hold `largest`, in the widths other writers use.
uint8_t widthFor(uint64_t largest) {
    if (largest <= 0xFF) return 1;
    if (largest <= 0xFFFF) return 2;
    if (largest <= 0xFFFFFFFF) return 4;
    return 8;
}

// Objects are numbered as they are met: a container, then its keys, then its values, each
// container's children numbered when it is written so that it can name them.
class Writer {
public:
    bool write(const json& value) {
        const uint64_t count = objects(value, 0);
        if (count == 0) return false;
        refSize_ = widthFor(count - 1);
        offsets_.assign(count, 0);
        out_ = "bplist00";
        next_ = 1;
        if (!object(value, 0)) return false;
        const uint64_t table = out_.size();
        const uint8_t offsetSize = widthFor(table);
        if (table > PropertyList::kMaxFileBytes || count > (PropertyList::kMaxFileBytes - table) / offsetSize) {
            return false;
        }
        for (uint64_t offset : offsets_) bigEndian(offset, offsetSize);
        out_.append(6, '\0');
        out_ += static_cast<char>(offsetSize);
        out_ += static_cast<char>(refSize_);
        bigEndian(count, 8);
        bigEndian(0, 8);
        bigEndian(table, 8);
        return out_.size() <= PropertyList::kMaxFileBytes;
    }

    std::string take() { return std::move(out_); }

private:
    // The objects a value takes, keys included; none past the nesting the reader allows.
    static uint64_t objects(const json& value, int depth) {
        if (!value.is_structured()) return 1;
        if (depth >= PropertyList::kMaxDepth) return 0;
        uint64_t count = 1;
        for (auto it = value.begin(); it != value.end(); ++it) {
            const uint64_t item = objects(it.value(), depth + 1);
            if (item == 0) return 0;
            count += item + (value.is_object() ? 1 : 0);
        }
        return count;
    }

    void bigEndian(uint64_t value, unsigned width) {
        for (unsigned i = width; i-- > 0;) out_ += static_cast<char>((value >> (8 * i)) & 0xFF);
    }

    // A marker with its count, the count following as an integer when it needs more than four bits.
    void marker(uint8_t type, uint64_t count) {
        if (count < 15) {
            out_ += static_cast<char>(type << 4 | count);
            return;
        }
        out_ += static_cast<char>(type << 4 | 0x0F);
        unsignedInteger(count);
    }

    void unsignedInteger(uint64_t value) {
        const uint8_t width = widthFor(value);
        out_ += static_cast<char>(kInteger << 4 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3));
        bigEndian(value, width);
    }

    void text(std::string_view raw) {
        std::string repaired;
        if (!plist::isWellFormedUtf8(raw)) {
            repaired = plist::wellFormedUtf8(raw);
            raw = repaired;
        }
        const bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
        if (ascii) {
            marker(kAscii, raw.size());
            out_ += raw;
            return;
        }
        std::u16string units;
        units.reserve(raw.size());
        for (size_t at = 0; at < raw.size();) {
            const plist::Utf8Step step = plist::utf8Step(raw, at);
            at += step.length;
            if (step.point >= 0x10000) {
                units += static_cast<char16_t>(0xD800 + ((step.point - 0x10000) >> 10));
                units += static_cast<char16_t>(0xDC00 + ((step.point - 0x10000) & 0x3FF));
            } else {
                units += static_cast<char16_t>(step.point);
            }
        }
        marker(kUtf16, units.size());
        for (char16_t unit : units) bigEndian(unit, 2);
    }

    bool object(const json& value, uint64_t number) {
        plist::converting();
        if (out_.size() > PropertyList::kMaxFileBytes) return false;
        offsets_[number] = out_.size();
        switch (value.type()) {
        case json::value_t::array:
        case json::value_t::object: {
            const bool array = value.is_array();
            const uint64_t items = value.size();
            const uint64_t first = next_;
            next_ += array ? items : 2 * items;
            marker(array ? kArray : kDict, items);
            for (uint64_t i = 0; i < (array ? items : 2 * items); ++i) bigEndian(first + i, refSize_);
            uint64_t i = 0;
            for (auto it = value.begin(); it != value.end(); ++it, ++i) {
                if (array) {
                    if (!object(it.value(), first + i)) return false;
                    continue;
                }
                offsets_[first + i] = out_.size();
                text(it.key());
                if (!object(it.value(), first + items + i)) return false;
            }
            return true;
        }
        case json::value_t::string: text(value.get_ref<const std::string&>()); return true;
        case json::value_t::boolean: out_ += static_cast<char>(value.get<bool>() ? 0x09 : 0x08); return true;
        case json::value_t::number_integer: {
            const auto n = value.get<int64_t>();
            if (n >= 0) {
                unsignedInteger(static_cast<uint64_t>(n));
            } else {
                out_ += static_cast<char>(kInteger << 4 | 3);
                bigEndian(static_cast<uint64_t>(n), 8);
            }
            return true;
        }
        case json::value_t::number_unsigned: {
            const auto n = value.get<uint64_t>();
            if (n <= static_cast<uint64_t>(INT64_MAX)) {
                unsignedInteger(n);
            } else {
                // Eight bytes are signed: above their range a number takes sixteen.
                out_ += static_cast<char>(kInteger << 4 | 4);
                bigEndian(0, 8);
                bigEndian(n, 8);
            }
            return true;
        }
        case json::value_t::number_float: {
            const double d = value.get<double>();
            uint64_t bits = 0;
            std::memcpy(&bits, &d, sizeof bits);
            out_ += static_cast<char>(kReal << 4 | 3);
            bigEndian(bits, 8);
            return true;
        }
        case json::value_t::binary: {
            const auto& bytes = value.get_binary();
            marker(kData, bytes.size());
            out_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return true;
        }
        default:  // written as an empty text, as in XML
            marker(kAscii, 0);
            return true;
        }
    }

    std::string out_;
    std::vector<uint64_t> offsets_;
    uint64_t next_ = 0;
    uint8_t refSize_ = 1;
};

}  // namespace

std::optional<nlohmann::json> BinaryPropertyList::read(std::string_view bytes, const plist::Limits& limits) {
    Objects objects(bytes);
    if (!objects.readLayout()) return std::nullopt;
    {
        // The walk's tables go before the value is built.
        BinaryCheck check(objects, limits);
        if (!check.run()) return std::nullopt;
    }
    return Builder(objects).build(objects.top(), 0);
}

std::optional<std::string> BinaryPropertyList::write(const nlohmann::json& value) {
    Writer writer;
    if (!writer.write(value)) return std::nullopt;
    std::string bytes = writer.take();
    // What the app writes it reads again: the reader's own walk says so.
    Objects objects(bytes);
    if (!objects.readLayout() || !BinaryCheck(objects, Limits::forSize(bytes.size())).run()) return std::nullopt;
    return bytes;
}

}  // namespace base
