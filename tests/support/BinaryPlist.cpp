/*
 * Builds binary property lists byte by byte. Each bplist function encodes one object as a marker
 * byte, with the type in the high four bits and a count in the low four, followed by a big-endian
 * payload or four-byte object references. binaryPlistWithRefs puts the objects after the
 * "bplist00" header, records each object's offset, then appends a table of four-byte offsets and a
 * 32-byte trailer. The trailer gives the offset size, the reference size, the object count, top
 * object 0 and the table's position. binaryPlistOf and the chain helpers number the objects so
 * that references point at the right slots.
 */
#include "support/BinaryPlist.h"

#include <cstring>

namespace testing_support {

namespace {

// Appends the low `width` bytes of value, most significant first, and drops any higher bytes;
// value 0x0102 at width 4 gives 00 00 01 02.
void bigEndian(std::string& out, uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A marker with its count, the count following as an integer object when it needs more than
// four bits.
std::string marker(int type, uint64_t count) {
    std::string out;
    // Counts 0 to 14 fit in the low four bits, and 0x0F says an integer object follows.
    // marker(0x5, 20) gives 0x5F, 0x13, then eight bytes ending in 0x14.
    if (count < 15) {
        out += static_cast<char>((type << 4) | static_cast<int>(count));
    } else {
        out += static_cast<char>((type << 4) | 0x0F);
        // 0x13 is an integer whose low bits 3 mean 2^3 = 8 bytes.
        out += static_cast<char>(0x13);
        bigEndian(out, count, 8);
    }
    return out;
}

std::string refs(const std::vector<uint32_t>& objects) {
    std::string out;
    for (uint32_t ref : objects) bigEndian(out, ref, 4);
    return out;
}

}  // namespace

namespace bplist {

// The count is the byte length, so each byte stands for one character.
std::string ascii(const std::string& text) { return marker(0x5, text.size()) + text; }

std::string utf16(const std::u16string& text) {
    // The count is in UTF-16 units, not bytes, and each unit takes two big-endian bytes.
    std::string out = marker(0x6, text.size());
    for (char16_t unit : text) bigEndian(out, unit, 2);
    return out;
}

std::string integer(int64_t value) {
    // Always eight bytes; a negative value keeps its two's-complement bits, so -1 becomes eight
    // 0xFF bytes.
    std::string out(1, static_cast<char>(0x13));
    bigEndian(out, static_cast<uint64_t>(value), 8);
    return out;
}

std::string real(double value) {
    uint64_t bits = 0;
    // memcpy takes the double's bit pattern unchanged; marker 0x23 is a real of 2^3 bytes.
    std::memcpy(&bits, &value, sizeof bits);
    std::string out(1, static_cast<char>(0x23));
    bigEndian(out, bits, 8);
    return out;
}

std::string boolean(bool value) { return std::string(1, static_cast<char>(value ? 0x09 : 0x08)); }

std::string date(double seconds) {
    std::string out = real(seconds);
    // A date shares real's eight-byte payload, and only the marker byte differs.
    out[0] = static_cast<char>(0x33);
    return out;
}

std::string data(const std::string& bytes) { return marker(0x4, bytes.size()) + bytes; }

std::string array(const std::vector<uint32_t>& items) { return marker(0xA, items.size()) + refs(items); }

std::string dict(const std::vector<uint32_t>& keys, const std::vector<uint32_t>& values) {
    // The marker counts pairs from keys alone, so all key references come first, then all value
    // references.
    return marker(0xD, keys.size()) + refs(keys) + refs(values);
}

}  // namespace bplist

namespace {

// refSize only goes into the trailer, so it must match the reference width the objects were built
// with.
std::string binaryPlistWithRefs(const std::vector<std::string>& objects, int refSize) {
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const auto& object : objects) {
        // Offsets count from the start of the file, so the first object sits at 8, just after the
        // header.
        offsets.push_back(out.size());
        out += object;
    }
    const uint64_t table = out.size();
    // Offsets are always four bytes, matching the offset-size byte written below.
    for (uint64_t offset : offsets) bigEndian(out, offset, 4);
    out += std::string(6, '\0');
    out += static_cast<char>(4);  // offset size
    out += static_cast<char>(refSize);
    bigEndian(out, objects.size(), 8);
    // The top object is always object 0.
    bigEndian(out, 0, 8);
    bigEndian(out, table, 8);
    return out;
}

// UTF-8 as UTF-16 units; the text is taken to be well formed.
std::u16string utf16Of(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Sequence length comes from the lead byte: below 0x80 is one byte, below 0xE0 two, below
        // 0xF0 three, and anything higher four.
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's payload bits: 0x7F >> 2 = 0x1F for two bytes, 0x0F for
        // three, 0x07 for four.
        uint32_t point = length == 1 ? c : c & (0x7F >> length);
        // Stops at the end of the text, so a cut-short sequence is never read past it.
        for (size_t k = 1; k < length && i + k < text.size(); ++k) {
            point = point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        // Code points above 0xFFFF become a surrogate pair. For U+1F600, 0xF600 >> 10 = 0x3D gives
        // 0xD83D, and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
        if (point >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(point);
        }
        i += length;
    }
    return out;
}

std::string textObject(const std::string& text) {
    for (char c : text) {
        // A single byte at or above 0x80 sends the whole text to UTF-16; otherwise the text stays
        // ASCII.
        if (static_cast<unsigned char>(c) >= 0x80) return bplist::utf16(utf16Of(text));
    }
    return bplist::ascii(text);
}

// Adds the value's objects, itself first; its number is the one it was added at.
uint32_t addObjects(const nlohmann::json& value, std::vector<std::string>& objects) {
    const auto number = static_cast<uint32_t>(objects.size());
    // Reserves this value's slot before its children are added, so a container's number is lower
    // than its children's; the slot is filled at the end.
    objects.emplace_back();
    std::string object;
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        std::vector<uint32_t> keys, values;
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Each key becomes its own object just before its value's objects, so keys are never
            // shared.
            keys.push_back(static_cast<uint32_t>(objects.size()));
            objects.push_back(textObject(it.key()));
            values.push_back(addObjects(it.value(), objects));
        }
        object = bplist::dict(keys, values);
        break;
    }
    case nlohmann::json::value_t::array: {
        std::vector<uint32_t> items;
        for (const auto& item : value) items.push_back(addObjects(item, objects));
        object = bplist::array(items);
        break;
    }
    case nlohmann::json::value_t::string: object = textObject(value.get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::boolean: object = bplist::boolean(value.get<bool>()); break;
    case nlohmann::json::value_t::number_integer: object = bplist::integer(value.get<int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: {
        const auto u = value.get<uint64_t>();
        if (u <= static_cast<uint64_t>(INT64_MAX)) {
            object = bplist::integer(static_cast<int64_t>(u));
        } else {
            // 0x14 is an integer of 2^4 = 16 bytes: eight zero bytes, then the value, so 2^64-1
            // ends in eight 0xFF bytes.
            object = std::string(1, static_cast<char>(0x14));
            bigEndian(object, 0, 8);
            bigEndian(object, u, 8);
        }
        break;
    }
    case nlohmann::json::value_t::number_float: object = bplist::real(value.get<double>()); break;
    case nlohmann::json::value_t::binary: {
        const auto& bytes = value.get_binary();
        object = bplist::data(std::string(bytes.begin(), bytes.end()));
        break;
    }
    // Null, and any other type, becomes empty ASCII text.
    default: object = bplist::ascii(""); break;
    }
    objects[number] = std::move(object);
    return number;
}

}  // namespace

// Four-byte references, the width bplist::array and dict write.
std::string binaryPlist(const std::vector<std::string>& objects) { return binaryPlistWithRefs(objects, 4); }

std::string binaryPlistOf(const nlohmann::json& value) {
    std::vector<std::string> objects;
    addObjects(value, objects);
    return binaryPlist(objects);
}

std::string sharedLeafArray(uint32_t times, const std::string& leaf) {
    // Every one-byte reference 0x01 names the leaf, object 1. When times is above 14, marker adds
    // its integer count.
    std::string top = marker(0xA, times);
    top.append(times, '\x01');
    return binaryPlistWithRefs({top, leaf}, 1);
}

namespace {

// The chain's objects, the first of them numbered `first`.
std::vector<std::string> chainObjects(uint32_t first, uint32_t levels, const std::string& bottom, uint32_t above) {
    std::vector<std::string> objects;
    // With first 0, above 2 and levels 3, objects 0 and 1 name 1 and 2 once each, objects 2 to 4
    // name the next object twice, and bottom is object 5.
    for (uint32_t i = first; i < first + above; ++i) objects.push_back(bplist::array({i + 1}));
    for (uint32_t i = first + above; i < first + above + levels; ++i) objects.push_back(bplist::array({i + 1, i + 1}));
    objects.push_back(bottom);
    return objects;
}

}  // namespace

std::string doublingChain(uint32_t levels, const std::string& bottom, uint32_t above) {
    return binaryPlist(chainObjects(0, levels, bottom, above));
}

std::string keyedDoublingChain(uint32_t levels, const std::string& bottom) {
    // The dictionary is object 0, its key is object 1 and its value object 2, so the chain is
    // numbered from 2.
    std::vector<std::string> objects{bplist::dict({1}, {2}), bplist::ascii("key")};
    for (auto& object : chainObjects(2, levels, bottom, 0)) objects.push_back(std::move(object));
    return binaryPlist(objects);
}

}  // namespace testing_support
