#include "pipeline/LocalPlaylist.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>

#include "pipeline/DownloadFolder.h"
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

// Every line of the text: where it begins, its first byte that is no blank, the end of its content
// (its first CR or LF, or the text's end) and where the next line begins. One pass.
template <class Line>
void forEachLine(std::string_view text, Line&& line) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t lf = text.find('\n', at);
        const size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
        const size_t contentEnd = std::min(text.find_first_of("\r\n", at), text.size());
        size_t b = at;
        while (b < contentEnd && isBlank(text[b])) ++b;
        line(at, b, contentEnd, next);
        at = next;
    }
}

// A line's content from its first byte that is no blank is exactly `tag`, blanks after it aside.
bool isOwnTagLine(std::string_view content, std::string_view tag) {
    if (content.compare(0, tag.size(), tag) != 0) return false;
    for (size_t i = tag.size(); i < content.size(); ++i) {
        if (!isBlank(content[i])) return false;
    }
    return true;
}

// Where one attribute's value stands in an attribute list, quotes excluded.
struct ValueAt {
    size_t begin;
    size_t end;
};

// RFC 8216 section 4.2: NAME=VALUE pairs split by commas, a quoted-string value running to its
// closing quote (commas inside it are its own). Each byte is looked at once.
std::optional<ValueAt> findAttribute(std::string_view list, std::string_view name) {
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && (list[i] == ',' || isBlank(list[i]))) ++i;
        const size_t nameBegin = i;
        while (i < list.size() && list[i] != '=' && list[i] != ',') ++i;
        if (i >= list.size() || list[i] != '=') continue;
        size_t nameEnd = i;
        while (nameEnd > nameBegin && isBlank(list[nameEnd - 1])) --nameEnd;
        const bool wanted = list.substr(nameBegin, nameEnd - nameBegin) == name;
        ++i;
        ValueAt value{};
        if (i < list.size() && list[i] == '"') {
            const size_t close = list.find('"', i + 1);
            if (close == std::string_view::npos) return std::nullopt;  // broken from here on
            value = {i + 1, close};
            i = close + 1;
            while (i < list.size() && list[i] != ',') ++i;
        } else {
            const size_t comma = std::min(list.find(',', i), list.size());
            value = {i, comma};
            i = comma;
        }
        if (wanted) return value;
    }
    return std::nullopt;
}

// What a tag line names for the segments after it.
enum class TagKind { Other, Key, KeyNone, Map };
struct TagLine {
    TagKind kind = TagKind::Other;
    // The URI attribute's value within the line's content.
    std::optional<ValueAt> uri;
    // A key's KEYFORMAT attribute's value within the line's content; none means "identity".
    std::optional<ValueAt> format;
};

// A key without METHOD, or METHOD=NONE, needs no file (as media players read it).
TagLine readTagLine(std::string_view content) {
    static constexpr std::string_view key = LocalPlaylist::kKeyTag;
    static constexpr std::string_view map = LocalPlaylist::kMapTag;
    TagLine line;
    size_t attributes = 0;
    if (content.starts_with(key)) {
        attributes = key.size();
        const std::string_view list = content.substr(attributes);
        const auto method = findAttribute(list, "METHOD");
        if (!method || list.substr(method->begin, method->end - method->begin) == "NONE") {
            line.kind = TagKind::KeyNone;
            return line;
        }
        line.kind = TagKind::Key;
    } else if (content.starts_with(map)) {
        attributes = map.size();
        line.kind = TagKind::Map;
    } else {
        return line;
    }
    const std::string_view list = content.substr(attributes);
    if (auto uri = findAttribute(list, "URI")) line.uri = ValueAt{uri->begin + attributes, uri->end + attributes};
    if (line.kind == TagKind::Key) {
        if (auto format = findAttribute(list, "KEYFORMAT")) {
            line.format = ValueAt{format->begin + attributes, format->end + attributes};
        }
    }
    return line;
}

// The md5 of a local address of a stored file ("http://127.0.0.1:12345/.../<md5>.ts").
std::optional<std::string_view> localFileMd5(std::string_view uri) {
    static constexpr std::string_view base = DownloadFolder::kLocalServerBase;
    static constexpr std::string_view suffix = ".ts";
    if (!uri.starts_with(base) || uri.size() < base.size() + 1 + kMd5Length + suffix.size() + 1 ||
        uri[base.size()] != '/' || !uri.ends_with(suffix)) {
        return std::nullopt;
    }
    const size_t md5 = uri.size() - suffix.size() - kMd5Length;
    if (uri[md5 - 1] != '/' || !isLowerHex(uri, md5, kMd5Length)) return std::nullopt;
    return uri.substr(md5, kMd5Length);
}

bool isInlineUri(std::string_view uri) {
    static constexpr std::string_view data = "data:";
    if (uri.size() < data.size()) return false;
    for (size_t i = 0; i < data.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(uri[i])) != data[i]) return false;
    }
    return true;
}

// Which kind of text a scan reads. A local playlist also reads a "#CUSTOMER"+md5 before a tag as a
// pending tag, whose address is its own marker line ("#"+that md5 exactly, at a line's start).
enum class Reading { Source, Local };

// One tag found by scanTags: the tag's first byte and the end of its line (its LF, or the text's
// end), then its address line from its first byte up to its first CR or LF. A hole has no address
// line: another tag of the kind, or the text's end, came first; `uri` and `uriEnd` are then the
// end of the tag's line. `md5` is where a pending tag's md5 stands (npos for a live one).
struct Tagged {
    size_t at;
    size_t lineEnd;
    size_t uri;
    size_t uriEnd;
    bool hole;
    size_t md5;
};

// Every line that opens with `tag` (after blanks), with the line that is its address, as HLS reads
// a playlist: the address is the next line that is neither blank nor begins with "#"; blank lines,
// comments and other tags may stand between. A pending tag (local reading) takes only its marker
// line; one that meets an address line, another tag of the kind or the end before it is no tag of
// this app's, so a comment. One pass over the lines, so linear in the text's length whatever it
// holds: the text comes from a site the app does not control. `found` returns false to stop.
template <class Found>
void scanTags(std::string_view text, std::string_view tag, Reading reading, Found&& found) {
    static constexpr std::string_view prefix = LocalPlaylist::kPendingPrefix;
    static constexpr size_t npos = std::string_view::npos;
    std::optional<Tagged> open;
    bool stopped = false;
    // The open tag ends: a live one as a hole, a pending one as a comment.
    auto close = [&] {
        if (open && open->md5 == npos && !found(*open)) stopped = true;
        open.reset();
    };
    // The open tag's address line.
    auto address = [&](size_t uri, size_t uriEnd) {
        open->uri = uri;
        open->uriEnd = uriEnd;
        open->hole = false;
        if (!found(*open)) stopped = true;
        open.reset();
    };
    forEachLine(text, [&](size_t line, size_t b, size_t contentEnd, size_t) {
        if (stopped || b == contentEnd) return;
        if (text[b] != '#') {
            if (open && open->md5 == npos) address(line, contentEnd);
            else open.reset();
            return;
        }
        size_t tagAt = b;
        size_t md5At = npos;
        if (reading == Reading::Local && text.compare(b, prefix.size(), prefix) == 0 &&
            isLowerHex(text, b + prefix.size(), kMd5Length)) {
            md5At = b + prefix.size();
            tagAt = md5At + kMd5Length;
        }
        if (text.compare(tagAt, tag.size(), tag) == 0) {
            close();
            if (stopped) return;
            const size_t tagLineEnd = std::min(text.find('\n', tagAt), text.size());
            open = Tagged{tagAt, tagLineEnd, tagLineEnd, tagLineEnd, true, md5At};
        } else if (open && open->md5 != npos && b == line && contentEnd - b == 1 + kMd5Length &&
                   text.compare(b + 1, kMd5Length, text.substr(open->md5, kMd5Length)) == 0) {
            // Any other line of that form is a comment, as it was in the source.
            address(b, contentEnd);
        }
    });
    if (!stopped) close();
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

}  // namespace

// ---- reading fetched playlists ----

std::vector<LocalPlaylist::Entry> LocalPlaylist::sourceEntries(std::string_view text) {
    std::vector<Entry> out;
    scanTags(text, kExtinf, Reading::Source, [&](const Tagged& t) {
        out.push_back({std::string(text.substr(t.at, t.lineEnd - t.at)), std::string(text.substr(t.uri, t.uriEnd - t.uri)),
                       t.uri});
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
                choice.audioGroup = LocalPlaylist::attribute(list, "AUDIO");
            }
            break;
        }
        return true;
    });
    return choice;
}

bool LocalPlaylist::audioApart(std::string_view master, std::string_view group) {
    static constexpr std::string_view media = "#EXT-X-MEDIA:";
    bool any = false;
    bool inStream = false;
    forEachLine(master, [&](size_t, size_t b, size_t contentEnd, size_t) {
        const std::string_view content = master.substr(b, contentEnd - b);
        if (!content.starts_with(media)) return;
        const std::string_view list = content.substr(media.size());
        if (attribute(list, "TYPE") != "AUDIO" || attribute(list, "GROUP-ID") != group) return;
        any = true;
        // A rendition without a URI is the sound inside the variant's own stream.
        if (!findAttribute(list, "URI")) inStream = true;
    });
    return any && !inStream;
}

std::vector<LocalPlaylist::TagFile> LocalPlaylist::tagFiles(std::string_view text) {
    std::vector<TagFile> out;
    forEachLine(text, [&](size_t, size_t b, size_t contentEnd, size_t) {
        const std::string_view content = text.substr(b, contentEnd - b);
        const TagLine tag = readTagLine(content);
        if (tag.kind != TagKind::Key && tag.kind != TagKind::Map) return;
        TagFile file;
        file.isKey = tag.kind == TagKind::Key;
        if (tag.uri) file.uri = std::string(content.substr(tag.uri->begin, tag.uri->end - tag.uri->begin));
        file.at = b;
        out.push_back(std::move(file));
    });
    return out;
}

std::optional<std::string> LocalPlaylist::attribute(std::string_view attributes, std::string_view name) {
    const auto value = findAttribute(attributes, name);
    if (!value) return std::nullopt;
    return std::string(attributes.substr(value->begin, value->end - value->begin));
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

LocalPlaylist LocalPlaylist::fromSource(std::string_view original,
                                        const std::function<std::string(const std::string& uri)>& md5OfUri,
                                        const TagAddress& tagAddress) {
    static constexpr std::string_view prefix = kPendingPrefix;
    static constexpr std::string_view disguised = kDisguisedEndList;
    // Lines that stand on their own: the playlist type and the end tag, keys' and maps' URIs, and
    // source lines that would read as this app's markers. None of them is an entry's tag or
    // address, so the entries read the same before and after.
    std::string lines;
    lines.reserve(original.size() + original.size() / 8);
    forEachLine(original, [&](size_t line, size_t b, size_t contentEnd, size_t next) {
        const std::string_view content = original.substr(b, contentEnd - b);
        size_t from = line;
        auto keep = [&](size_t upTo) {
            lines.append(original, from, upTo - from);
            from = upTo;
        };
        if (content.starts_with('#')) {
            if (isOwnTagLine(content, kPlaylistTypeVod)) {
                keep(b);
                from = b + std::string_view(kPlaylistTypeVod).size();
            } else if (isOwnTagLine(content, kEndList)) {
                keep(b);
                lines += disguised;
                from = b + std::string_view(kEndList).size();
            } else if (isOwnTagLine(content, disguised) ||
                       (content.starts_with(prefix) && isLowerHex(content, prefix.size(), kMd5Length) &&
                        content.substr(prefix.size() + kMd5Length).starts_with(kExtinf))) {
                keep(b + 1);
                lines += ' ';
            } else if (const TagLine tag = readTagLine(content);
                       tagAddress && tag.uri && (tag.kind == TagKind::Key || tag.kind == TagKind::Map)) {
                const auto local =
                    tagAddress(std::string(content.substr(tag.uri->begin, tag.uri->end - tag.uri->begin)));
                if (local) {
                    keep(b + tag.uri->begin);
                    lines += *local;
                    from = b + tag.uri->end;
                }
            }
        }
        keep(next);
    });

    const std::string_view source = lines;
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
    return fromLocal(std::move(out));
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

// Cuts the text at every marker and lists its entries with the files each waits for.
void LocalPlaylist::index() {
    pieces_.clear();
    entries_.clear();
    tags_.clear();
    slots_.clear();
    md5s_.clear();
    formats_ = 0;
    foreign_ = false;
    const std::string_view text = text_;
    auto slotOf = [&](size_t at) {
        auto [it, added] = slots_.emplace(text_.substr(at, kMd5Length), static_cast<int>(md5s_.size()));
        if (added) md5s_.push_back(it->first);
        return it->second;
    };
    static constexpr std::string_view prefix = kPendingPrefix;
    static constexpr std::string_view endTag = kDisguisedEndList;
    static constexpr std::string_view identity = "identity";

    std::vector<Piece> cuts;
    // Where each key and map stands, in the order of tags_.
    std::vector<size_t> tagsAt;
    std::unordered_map<std::string_view, int> formats;
    forEachLine(text, [&](size_t, size_t b, size_t contentEnd, size_t) {
        if (b == contentEnd || text[b] != '#') return;
        const std::string_view content = text.substr(b, contentEnd - b);
        if (isOwnTagLine(content, endTag)) {
            cuts.push_back({Kind::End, b, endTag.size(), -1});
            return;
        }
        const TagLine tag = readTagLine(content);
        if (tag.kind == TagKind::Other) return;
        TagAt at{tag.kind == TagKind::Map ? TagAt::Map : tag.kind == TagKind::Key ? TagAt::Key : TagAt::KeyNone};
        if (tag.kind != TagKind::KeyNone) {
            const std::string_view uri =
                tag.uri ? content.substr(tag.uri->begin, tag.uri->end - tag.uri->begin) : std::string_view();
            if (const auto md5 = localFileMd5(uri)) {
                at.slot = slotOf(b + tag.uri->begin + static_cast<size_t>(md5->data() - uri.data()));
            } else if (!tag.uri || !isInlineUri(uri)) {
                foreign_ = true;
            }
        }
        if (tag.kind == TagKind::Key) {
            const std::string_view format =
                tag.format ? content.substr(tag.format->begin, tag.format->end - tag.format->begin) : identity;
            at.format = formats.emplace(format, static_cast<int>(formats.size())).first->second;
        }
        tags_.push_back(at);
        tagsAt.push_back(b);
    });
    formats_ = static_cast<int>(formats.size());

    size_t nextTag = 0;
    // An entry without an address line is none, as players read it; every hole this app writes
    // has a marker line.
    scanTags(text, kExtinf, Reading::Local, [&](const Tagged& t) {
        if (t.hole) return true;
        // What is in force for a segment follows from the tags before its address line.
        while (nextTag < tagsAt.size() && tagsAt[nextTag] < t.uri) ++nextTag;
        const int context = static_cast<int>(nextTag) - 1;
        int slot = -1;
        if (t.md5 != std::string_view::npos) {
            slot = slotOf(t.md5);
            cuts.push_back({Kind::Pending, t.md5 - prefix.size(), prefix.size() + kMd5Length, slot, context});
            cuts.push_back({Kind::Uri, t.uri, 1 + kMd5Length, slot, context});
        }
        entries_.push_back({entryDuration(text.substr(t.at, t.lineEnd - t.at)), slot, context});
        return true;
    });

    std::sort(cuts.begin(), cuts.end(), [](const Piece& a, const Piece& b) { return a.begin < b.begin; });
    size_t literal = 0;
    for (const auto& cut : cuts) {
        if (cut.begin > literal) pieces_.push_back({Kind::Literal, literal, cut.begin - literal, -1});
        pieces_.push_back(cut);
        literal = cut.begin + cut.length;
    }
    if (literal < text.size()) pieces_.push_back({Kind::Literal, literal, text.size() - literal, -1});
    stored_.assign(md5s_.size(), false);
    local_.assign(md5s_.size(), std::string());
    complete_ = false;
}

// RFC 8216 section 4.3.2.4: a key applies until the next key of the same KEYFORMAT, so keys of
// other formats stay in force beside it, and one of METHOD=NONE means the segments after it are
// not encrypted, so no key is in force after it (a key without METHOD reads the same). A map
// needs the keys in force at its own tag (they apply to the map) and stays in force until the
// next map. One pass; a clear resets only the formats set since the one before, so the pass is
// linear in the number of tags whatever their formats.
std::vector<char> LocalPlaylist::contextsReady() const {
    std::vector<char> ready(tags_.size(), 0);
    // Per format: the slot of its key in force, -1 for a key that needs no file, kUnset for none.
    static constexpr int kUnset = -2;
    std::vector<int> inForce(static_cast<size_t>(formats_), kUnset);
    std::vector<int> set;
    int missingKeys = 0;
    bool mapReady = true;
    for (size_t i = 0; i < tags_.size(); ++i) {
        const TagAt& tag = tags_[i];
        switch (tag.kind) {
        case TagAt::Key: {
            int& current = inForce[static_cast<size_t>(tag.format)];
            if (current == kUnset) set.push_back(tag.format);
            else if (current >= 0 && !stored_[current]) --missingKeys;
            current = tag.slot;
            if (current >= 0 && !stored_[current]) ++missingKeys;
            break;
        }
        case TagAt::KeyNone:
            for (const int format : set) inForce[static_cast<size_t>(format)] = kUnset;
            set.clear();
            missingKeys = 0;
            break;
        case TagAt::Map:
            mapReady = (tag.slot < 0 || stored_[tag.slot]) && missingKeys == 0;
            break;
        }
        ready[i] = missingKeys == 0 && mapReady;
    }
    return ready;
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
    const auto ready = contextsReady();
    for (const auto& piece : pieces_) {
        switch (piece.kind) {
        case Kind::Literal:
            out.append(text_, piece.begin, piece.length);
            break;
        case Kind::Pending:
            if (!live(piece.slot, piece.context, ready)) out.append(text_, piece.begin, piece.length);
            break;
        case Kind::Uri:
            if (live(piece.slot, piece.context, ready)) out += local_[piece.slot];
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
    const auto ready = contextsReady();
    for (const auto& entry : entries_) {
        const bool pending = entry.slot >= 0 && !live(entry.slot, entry.context, ready);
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
    const auto ready = contextsReady();
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].slot >= 0 && !live(entries_[i].slot, entries_[i].context, ready)) return i;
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
