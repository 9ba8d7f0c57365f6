#include "support/BinaryPlist.h"

namespace testing_support {

namespace {

void bigEndian(std::string& out, uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A marker with its count, the count following as an integer object when it needs more than
// four bits.
std::string marker(int type, uint64_t count) {
    std::string out;
    if (count < 15) {
        out += static_cast<char>((type << 4) | static_cast<int>(count));
    } else {
        out += static_cast<char>((type << 4) | 0x0F);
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

std::string ascii(const std::string& text) { return marker(0x5, text.size()) + text; }

std::string utf16(const std::u16string& text) {
    std::string out = marker(0x6, text.size());
    for (char16_t unit : text) bigEndian(out, unit, 2);
    return out;
}

std::string integer(int64_t value) {
    std::string out(1, static_cast<char>(0x13));
    bigEndian(out, static_cast<uint64_t>(value), 8);
    return out;
}

std::string data(const std::string& bytes) { return marker(0x4, bytes.size()) + bytes; }

std::string array(const std::vector<uint32_t>& items) { return marker(0xA, items.size()) + refs(items); }

std::string dict(const std::vector<uint32_t>& keys, const std::vector<uint32_t>& values) {
    return marker(0xD, keys.size()) + refs(keys) + refs(values);
}

}  // namespace bplist

std::string binaryPlist(const std::vector<std::string>& objects) {
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    const uint64_t table = out.size();
    for (uint64_t offset : offsets) bigEndian(out, offset, 4);
    out += std::string(6, '\0');
    out += static_cast<char>(4);  // offset size
    out += static_cast<char>(4);  // reference size
    bigEndian(out, objects.size(), 8);
    bigEndian(out, 0, 8);
    bigEndian(out, table, 8);
    return out;
}

namespace {

// The chain's objects, the first of them numbered `first`.
std::vector<std::string> chainObjects(uint32_t first, uint32_t levels, const std::string& bottom, uint32_t above) {
    std::vector<std::string> objects;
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
    std::vector<std::string> objects{bplist::dict({1}, {2}), bplist::ascii("key")};
    for (auto& object : chainObjects(2, levels, bottom, 0)) objects.push_back(std::move(object));
    return binaryPlist(objects);
}

}  // namespace testing_support
