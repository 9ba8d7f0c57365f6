#include "pipeline/LocalPlaylist.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "platform/base/Files.h"

namespace {

constexpr std::string_view kExtinf = "#EXTINF:";
constexpr std::string_view kStreamInf = "#EXT-X-STREAM-INF:";
constexpr size_t kMd5Length = 32;

bool isLowerHex(std::string_view text, size_t at, size_t length) {
    if (at + length > text.size()) return false;
    for (size_t i = at; i < at + length; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Which kind of text a scan reads. A local playlist also counts a "#CUSTOMER"+md5 before a tag as
// part of the tag's line, and the "#"+md5 line of that same md5 as the pending tag's address line.
enum class Reading { Source, Local };

// One tag found by scanTags: the tag's first byte and the end of its line (its LF, or the text's
// end), then its address line from its first byte up to its first CR or LF. A hole has no address
// line: another tag of the kind, or the text's end, came first; `uri` and `uriEnd` are then the
// end of the tag's line.
struct Tagged {
    size_t at;
    size_t lineEnd;
    size_t uri;
    size_t uriEnd;
    bool hole;
};

// Every line that opens with `tag` (after blanks), with the line that is its address, as HLS reads
// a playlist: the address is the next line that is neither blank nor begins with "#"; blank lines,
// comments and other tags may stand between. One pass over the lines, so linear in the text's
// length whatever it holds: the text comes from a site the app does not control. `found` returns
// false to stop the scan.
template <class Found>
void scanTags(std::string_view text, std::string_view tag, Reading reading, Found&& found) {
    static constexpr std::string_view prefix = LocalPlaylist::kPendingPrefix;
    std::optional<Tagged> open;
    // Where the open tag's pending md5 stands; npos for a live tag and in a source.
    size_t openMd5 = std::string_view::npos;
    // The open tag's address line: false when the scan is to stop.
    auto address = [&](size_t uri, size_t uriEnd) {
        open->uri = uri;
        open->uriEnd = uriEnd;
        open->hole = false;
        const bool more = found(*open);
        open.reset();
        return more;
    };
    size_t line = 0;
    while (line < text.size()) {
        const size_t lf = text.find('\n', line);
        const size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
        const size_t contentEnd = std::min(text.find_first_of("\r\n", line), text.size());
        size_t b = line;
        while (b < contentEnd && isBlank(text[b])) ++b;
        if (b == contentEnd) {
            line = next;
            continue;
        }
        if (text[b] != '#') {
            if (open && !address(line, contentEnd)) return;
            line = next;
            continue;
        }
        size_t tagAt = b;
        size_t md5At = std::string_view::npos;
        if (reading == Reading::Local && text.compare(b, prefix.size(), prefix) == 0 &&
            isLowerHex(text, b + prefix.size(), kMd5Length)) {
            md5At = b + prefix.size();
            tagAt = md5At + kMd5Length;
        }
        if (text.compare(tagAt, tag.size(), tag) == 0) {
            if (open && !found(*open)) return;
            const size_t tagLineEnd = std::min(lf, text.size());
            open = Tagged{tagAt, tagLineEnd, tagLineEnd, tagLineEnd, true};
            openMd5 = md5At;
        } else if (open && openMd5 != std::string_view::npos &&
                   text.compare(b + 1, kMd5Length, text.substr(openMd5, kMd5Length)) == 0) {
            // A pending entry's "#"+md5 line stands where its address will be. Any other line of
            // that form is a comment, as it was in the source.
            if (!address(b, contentEnd)) return;
        }
        line = next;
    }
    if (open) found(*open);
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
    scanTags(text, kExtinf, Reading::Source, [&](const Tagged& t) {
        out.push_back({std::string(text.substr(t.at, t.lineEnd - t.at)), std::string(text.substr(t.uri, t.uriEnd - t.uri))});
        return true;
    });
    return out;
}

bool LocalPlaylist::hasEntry(std::string_view text) {
    bool any = false;
    scanTags(text, kExtinf, Reading::Source, [&](const Tagged& t) {
        any = !t.hole;
        return !any;
    });
    return any;
}

LocalPlaylist::VariantChoice LocalPlaylist::chooseVariant(std::string_view text) {
    // The variant of highest "(?:^|,)BANDWIDTH=(\d+)" among the attributes.
    VariantChoice choice;
    long long best = 0;
    scanTags(text, kStreamInf, Reading::Source, [&](const Tagged& t) {
        if (t.hole) return true;
        choice.isMaster = true;
        const size_t attributes = t.at + kStreamInf.size();
        const size_t attributesEnd = std::min(text.find_first_of("\r\n", attributes), text.size());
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
                choice.uri = std::string(text.substr(t.uri, t.uriEnd - t.uri));
            }
            break;
        }
        return true;
    });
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
    scanTags(source, kExtinf, Reading::Source, [&](const Tagged& t) {
        out.append(source, last, t.at - last);
        const std::string md5 = md5OfUri(std::string(source.substr(t.uri, t.uriEnd - t.uri)));
        out += kPendingPrefix;
        out += md5;
        if (t.hole) {
            // No address follows: a marker line of its own keeps the entry pending for good.
            out.append(source, t.at, t.lineEnd - t.at);
            out += "\n#";
            out += md5;
            if (t.lineEnd < source.size()) out += source[t.lineEnd - 1] == '\r' ? "\r\n" : "\n";
            last = std::min(t.lineEnd + 1, source.size());
            return true;
        }
        // The lines between the tag and its address stay where they stand.
        out.append(source, t.at, t.uri - t.at);
        out += "#";
        out += md5;
        last = t.uriEnd;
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

    // An entry without an address line is none, as players read it; every hole this app writes
    // has a marker line.
    scanTags(text, kExtinf, Reading::Local, [&](const Tagged& t) {
        if (t.hole) return true;
        int slot = -1;
        if (t.uriEnd - t.uri >= 1 + kMd5Length && text[t.uri] == '#' && isLowerHex(text, t.uri + 1, kMd5Length)) {
            slot = slots_.at(text_.substr(t.uri + 1, kMd5Length));
        }
        entries_.push_back({entryDuration(text.substr(t.at, t.lineEnd - t.at)), slot});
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
