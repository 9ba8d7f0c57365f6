// Property lists from disk (history, favourites, preferences): XML or binary, any bytes. The same
// bytes also spell a value for the writer, shaped like what the stores keep (history entries,
// settings, lists of search text) with text from replies: control characters, U+FFFE, NULs and
// bytes that are not UTF-8 among Chinese and markup.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/PropertyList.h"

namespace {

using nlohmann::json;

// What reads must dump and be written, what is written must read again, and the second writing
// must be the first.
void checkWrittenBack(const json& value) {
    (void)value.dump(-1, ' ', false, json::error_handler_t::replace);
    const auto written = base::PropertyList::serialize(value);
    if (!written) std::abort();
    const auto again = base::PropertyList::parse(*written);
    if (!again || base::PropertyList::serialize(*again) != written) std::abort();
}

// Values spelled by the bytes, one decision a byte; past the end every decision is the first.
class Shapes {
public:
    Shapes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    json value(int depth) {
        switch (pick(depth < 4 ? 9 : 5)) {
        case 0: return text();
        case 1: return static_cast<int64_t>(word()) >> pick(64);
        case 2: return word() | uint64_t{1} << 63;
        case 3: {
            double d = 0;
            const uint64_t bits = word();
            std::memcpy(&d, &bits, sizeof d);
            return std::isnan(d) ? -0.0 : d;
        }
        case 4: return pick(2) == 0;
        case 5: {
            json list = json::array();
            for (size_t i = pick(6); i > 0; --i) list.push_back(value(depth + 1));
            return list;
        }
        case 6: return historyEntry();
        case 7: {
            json settings = {{"playDefinition", pick(3) * 360}, {"rated", pick(2) == 0}};
            settings["notice"] = {{"content", text()}, {"title", text()}, {"id", pick(100)}};
            for (size_t i = pick(4); i > 0; --i) settings[text()] = value(depth + 1);
            return settings;
        }
        default: {
            std::vector<uint8_t> bytes(pick(20));
            for (auto& b : bytes) b = next();
            return json::binary(std::move(bytes));
        }
        }
    }

    // Whether every text spelled so far was UTF-8: only then does the list read back as it was.
    bool wellFormed() const { return wellFormed_; }

private:
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    size_t pick(size_t n) { return next() % n; }
    uint64_t word() {
        uint64_t w = 0;
        for (int i = 0; i < 8; ++i) w = w << 8 | next();
        return w;
    }

    std::string text() {
        struct Piece {
            const char* bytes;
            size_t size;
            bool wellFormed;
        };
        static const Piece kPieces[] = {
            {"a", 1, true},           {"第12集", 8, true},        {"山海情", 9, true},    {"😀", 4, true},
            {"&", 1, true},           {"<", 1, true},             {"]]>", 3, true},       {"\r\n", 2, true},
            {"\t", 1, true},          {"x", 1, true},             {"\x01", 1, true},      {"\x08", 1, true},
            {"\x0b", 1, true},        {"\x1f", 1, true},          {"\0", 1, true},        {"\xef\xbf\xbe", 3, true},
            {"\xef\xbf\xbf", 3, true}, {"\xef\xbf\xbd", 3, true}, {"\xc2\x85", 2, true},  {"\xff", 1, false},
            {"\xe4\xb8", 2, false},   {"\xed\xa0\x80", 3, false}, {"\xc0\xaf", 2, false}, {"\xf4\x90\x80\x80", 4, false},
        };
        std::string out;
        for (size_t i = pick(12); i > 0; --i) {
            const Piece& piece = kPieces[pick(std::size(kPieces))];
            out.append(piece.bytes, piece.size);
            wellFormed_ &= piece.wellFormed;
        }
        return out;
    }

    json historyEntry() {
        json entry = {{"m3u8Md5", text()}, {"movieid", text()}, {"site", "somesite"}, {"number", pick(40) + 1},
                      {"m3u8Url", "https://cdn.example.com/" + text() + "/index.m3u8"}, {"isLocal", pick(2) == 0},
                      {"isMp4", false}, {"date", "2024-05-01 21:30:00"}, {"playtime", 1234.5}};
        if (pick(2)) entry["movieTitle"] = text();
        if (pick(2)) entry["numberTitle"] = text();
        return entry;
    }

    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    bool wellFormed_ = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (const auto value = base::PropertyList::parse(bytes)) checkWrittenBack(*value);

    // Whatever text a store is given is written, and reads back as it was when it was text.
    Shapes shapes(data, size);
    const json value = shapes.value(0);
    const auto written = base::PropertyList::serialize(value);
    if (!written) std::abort();
    const auto read = base::PropertyList::parse(*written);
    if (!read || (shapes.wellFormed() && *read != value)) std::abort();
    checkWrittenBack(*read);
    return 0;
}
