#include "pipeline/LocalPlaylist.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "platform/base/Files.h"

namespace {

constexpr std::string_view kExtinf = "#EXTINF:";
constexpr std::string_view kStreamInf = "#EXT-X-STREAM-INF:";
constexpr size_t kMd5Length = 32;

// The pattern "(#EXTINF:[^\n]+)\n([^\n\r]+)", match by match, without a regex: a matcher retries
// the rest of a line from every "#EXTINF:" in it, so a long line full of them took minutes. Every
// "#EXTINF:" of one line shares that line's end and the line after it, so when the first one fails
// all of them do. `found` gets the offsets of the tag, of the LF that ends its line, and of the URI
// line's first byte and end.
template <class Found>
void scanEntries(std::string_view text, Found&& found) {
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(kExtinf, from);
        if (at == std::string_view::npos) return;
        const size_t lineEnd = text.find('\n', at);
        // No line feed after it: no later tag has one either.
        if (lineEnd == std::string_view::npos) return;
        const size_t uri = lineEnd + 1;
        if (lineEnd == at + kExtinf.size() || uri >= text.size() || text[uri] == '\n' || text[uri] == '\r') {
            from = uri;
            continue;
        }
        size_t uriEnd = text.find_first_of("\r\n", uri);
        if (uriEnd == std::string_view::npos) uriEnd = text.size();
        if (!found(at, lineEnd, uri, uriEnd)) return;
        from = uriEnd;
    }
}

bool isLowerHex(std::string_view text, size_t at, size_t length) {
    if (at + length > text.size()) return false;
    for (size_t i = at; i < at + length; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Leading decimal digits, stopping at the limit instead of overflowing.
long long leadingNumber(std::string_view digits, long long limit) {
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') break;
        const int digit = c - '0';
        if (value > (limit - digit) / 10) return limit;
        value = value * 10 + digit;
    }
    return value;
}

// Every occurrence of `from` replaced in one pass.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    size_t last = 0;
    for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, last)) {
        out.append(text, last, at - last);
        out.append(to);
        last = at + from.size();
    }
    out.append(text, last, std::string_view::npos);
    return out;
}

}  // namespace

// ---- reading fetched playlists ----

std::vector<LocalPlaylist::Entry> LocalPlaylist::sourceEntries(std::string_view text) {
    std::vector<Entry> out;
    scanEntries(text, [&](size_t at, size_t lineEnd, size_t uri, size_t uriEnd) {
        out.push_back({std::string(text.substr(at, lineEnd - at)), std::string(text.substr(uri, uriEnd - uri))});
        return true;
    });
    return out;
}

bool LocalPlaylist::hasEntry(std::string_view text) {
    bool any = false;
    scanEntries(text, [&](size_t, size_t, size_t, size_t) {
        any = true;
        return false;
    });
    return any;
}

LocalPlaylist::VariantChoice LocalPlaylist::chooseVariant(std::string_view text) {
    // "#EXT-X-STREAM-INF:([^\r\n]*)\r?\n([^\r\n]+)", then "(?:^|,)BANDWIDTH=(\d+)" in the attributes.
    VariantChoice choice;
    long long best = 0;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(kStreamInf, from);
        if (at == std::string_view::npos) break;
        const size_t attributes = at + kStreamInf.size();
        const size_t attributesEnd = std::min(text.find_first_of("\r\n", attributes), text.size());
        size_t lineEnd = attributesEnd;
        if (lineEnd < text.size() && text[lineEnd] == '\r') ++lineEnd;
        const size_t uri = lineEnd + 1;
        // Every tag of one line shares its end and the line after it.
        if (lineEnd >= text.size() || text[lineEnd] != '\n' || uri >= text.size() || text[uri] == '\r' ||
            text[uri] == '\n') {
            from = std::max(lineEnd, attributes);
            continue;
        }
        const size_t uriEnd = std::min(text.find_first_of("\r\n", uri), text.size());
        from = uriEnd;
        choice.isMaster = true;

        const std::string_view list = text.substr(attributes, attributesEnd - attributes);
        static constexpr std::string_view kBandwidth = "BANDWIDTH=";
        for (size_t b = list.find(kBandwidth); b != std::string_view::npos; b = list.find(kBandwidth, b + 1)) {
            const size_t digits = b + kBandwidth.size();
            if ((b != 0 && list[b - 1] != ',') || digits >= list.size() || list[digits] < '0' || list[digits] > '9') {
                continue;
            }
            const long long value = leadingNumber(list.substr(digits), INT_MAX);
            if (value > best) {
                best = value;
                choice.uri = std::string(text.substr(uri, uriEnd - uri));
            }
            break;
        }
    }
    return choice;
}

std::optional<long long> LocalPlaylist::entrySeconds(std::string_view extinf) {
    // The first "#EXTINF:" followed by a digit, as "#EXTINF:(\d+)" finds it.
    for (size_t at = extinf.find(kExtinf); at != std::string_view::npos; at = extinf.find(kExtinf, at + 1)) {
        const size_t digits = at + kExtinf.size();
        if (digits < extinf.size() && extinf[digits] >= '0' && extinf[digits] <= '9') {
            return leadingNumber(extinf.substr(digits), LLONG_MAX);
        }
    }
    return std::nullopt;
}

double LocalPlaylist::entryDuration(std::string_view extinf) {
    const size_t at = extinf.find(kExtinf);
    if (at == std::string_view::npos) return 0;
    const char* first = extinf.data() + at + kExtinf.size();
    const char* last = extinf.data() + extinf.size();
    double value = 0;
    const auto result = std::from_chars(first, last, value, std::chars_format::fixed);
    if (result.ec != std::errc() || !std::isfinite(value) || value < 0) return 0;
    return value;
}

// ---- the local playlist ----

LocalPlaylist LocalPlaylist::fromSource(std::string_view source,
                                        const std::function<std::string(const std::string& uri)>& md5OfUri) {
    std::string out;
    out.reserve(source.size() + source.size() / 2);
    size_t last = 0;
    scanEntries(source, [&](size_t at, size_t lineEnd, size_t uri, size_t uriEnd) {
        out.append(source, last, at - last);
        const std::string md5 = md5OfUri(std::string(source.substr(uri, uriEnd - uri)));
        out += kPendingPrefix;
        out += md5;
        out.append(source, at, lineEnd - at);
        out += "\n#";
        out += md5;
        last = uriEnd;
        return true;
    });
    out.append(source, last, std::string_view::npos);
    out = replaced(out, kEndList, kDisguisedEndList);
    return fromLocal(replaced(out, kPlaylistTypeVod, ""));
}

LocalPlaylist LocalPlaylist::fromLocal(std::string text) {
    LocalPlaylist playlist;
    playlist.text_ = std::move(text);
    playlist.index();
    return playlist;
}

std::optional<LocalPlaylist> LocalPlaylist::readFile(const std::string& path) {
    auto text = base::Files::readText(path);
    if (!text) return std::nullopt;
    return fromLocal(std::move(*text));
}

// Cuts the text at every marker and lists its entries. Any "#"+md5 counts as a marker, as the text
// edits of the dialect would treat it.
void LocalPlaylist::index() {
    pieces_.clear();
    entries_.clear();
    slots_.clear();
    md5s_.clear();
    const std::string_view text = text_;
    auto slotOf = [&](size_t at) {
        auto [it, added] = slots_.emplace(text_.substr(at, kMd5Length), static_cast<int>(md5s_.size()));
        if (added) md5s_.push_back(it->first);
        return it->second;
    };
    static const std::string_view prefix = kPendingPrefix;
    static const std::string_view endTag = kDisguisedEndList;
    size_t literal = 0;
    auto cut = [&](size_t at, size_t length, Kind kind, int slot) {
        if (at > literal) pieces_.push_back({Kind::Literal, literal, at - literal, -1});
        pieces_.push_back({kind, at, length, slot});
        literal = at + length;
    };
    for (size_t at = text.find('#'); at != std::string_view::npos; at = text.find('#', at)) {
        if (text.compare(at, prefix.size(), prefix) == 0 && isLowerHex(text, at + prefix.size(), kMd5Length)) {
            cut(at, prefix.size() + kMd5Length, Kind::Pending, slotOf(at + prefix.size()));
            at = literal;
        } else if (isLowerHex(text, at + 1, kMd5Length)) {
            cut(at, 1 + kMd5Length, Kind::Uri, slotOf(at + 1));
            at = literal;
        } else if (text.compare(at, endTag.size(), endTag) == 0) {
            cut(at, endTag.size(), Kind::End, -1);
            at = literal;
        } else {
            ++at;
        }
    }
    if (literal < text.size()) pieces_.push_back({Kind::Literal, literal, text.size() - literal, -1});
    stored_.assign(md5s_.size(), false);
    local_.assign(md5s_.size(), std::string());
    complete_ = false;

    scanEntries(text, [&](size_t at, size_t lineEnd, size_t uri, size_t uriEnd) {
        int slot = -1;
        if (uriEnd - uri >= 1 + kMd5Length && text[uri] == '#' && isLowerHex(text, uri + 1, kMd5Length)) {
            slot = slots_.at(text_.substr(uri + 1, kMd5Length));
        }
        entries_.push_back({entryDuration(text.substr(at, lineEnd - at)), slot});
        return true;
    });
}

bool LocalPlaylist::markStored(const std::string& md5, const std::string& localAddress) {
    auto it = slots_.find(md5);
    if (it == slots_.end() || stored_[it->second]) return false;
    stored_[it->second] = true;
    local_[it->second] = localAddress;
    return true;
}

bool LocalPlaylist::isStored(const std::string& md5) const {
    auto it = slots_.find(md5);
    return it != slots_.end() && stored_[it->second];
}

bool LocalPlaylist::complete() {
    if (complete_) return false;
    complete_ = true;
    for (const auto& piece : pieces_) {
        if (piece.kind == Kind::End) return true;
    }
    return false;
}

std::string LocalPlaylist::render() const {
    std::string out;
    out.reserve(text_.size() + 64);
    for (const auto& piece : pieces_) {
        switch (piece.kind) {
        case Kind::Literal:
            out.append(text_, piece.begin, piece.length);
            break;
        case Kind::Pending:
            if (!stored_[piece.slot]) out.append(text_, piece.begin, piece.length);
            break;
        case Kind::Uri:
            if (stored_[piece.slot]) out += local_[piece.slot];
            else out.append(text_, piece.begin, piece.length);
            break;
        case Kind::End:
            out += complete_ ? kEndList : kDisguisedEndList;
            break;
        }
    }
    return out;
}

bool LocalPlaylist::writeFile(const std::string& path) const {
    return base::Files::writeAtomically(path, render(), base::Files::Sync::No);
}

std::vector<LocalPlaylist::LocalEntry> LocalPlaylist::entries() const {
    std::vector<LocalEntry> out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_) {
        const bool pending = entry.slot >= 0 && !stored_[entry.slot];
        out.push_back({entry.duration, pending, pending ? md5s_[entry.slot] : std::string()});
    }
    return out;
}

double LocalPlaylist::totalDuration() const {
    double sum = 0;
    for (const auto& entry : entries_) sum += entry.duration;
    return sum;
}

std::optional<size_t> LocalPlaylist::firstPendingEntry() const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].slot >= 0 && !stored_[entries_[i].slot]) return i;
    }
    return std::nullopt;
}

double LocalPlaylist::playableDuration() const {
    const size_t end = firstPendingEntry().value_or(entries_.size());
    double sum = 0;
    for (size_t i = 0; i < end; ++i) sum += entries_[i].duration;
    return sum;
}

bool LocalPlaylist::completeFile(const std::string& path) {
    auto playlist = readFile(path);
    if (!playlist) return false;
    playlist->complete();
    return playlist->writeFile(path);
}
