// The local playlist as the downloader writes and reads it: a fetched playlist rewritten with its
// segments, keys and maps named by the md5 of their addresses, their files stored in any order and
// in groups, the playlist in memory checked against its file read back after each group, then
// everything stored and the episode completed and read as a player reads it.
//
// The first byte orders and groups the stores; the rest is the playlist.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pipeline/DownloadKey.h"
#include "pipeline/LocalPlaylist.h"
#include "pipeline/VideoDownloader.h"
#include "platform/base/Text.h"

namespace {

const std::string kBase = "http://127.0.0.1:8/v/a/index.m3u8";
const std::string kLocal = "http://127.0.0.1:12345/s/1/2/";

void require(bool holds) {
    if (!holds) std::abort();
}

std::string localAddress(const std::string& md5) { return kLocal + md5 + ".ts"; }

// The row an entry's line gets, as the downloader makes it: the resolved address, "#" and the line
// for a hole, none for a line that names no web address.
// Each line is read once per input, as the downloader does.
std::unordered_map<std::string, std::optional<std::string>> gRows;
std::optional<std::string> rowOf(const std::string& uri) {
    if (const auto known = gRows.find(uri); known != gRows.end()) return known->second;
    const std::string line = base::Text::trim(uri);
    auto row = line.empty() || line.front() == '#' ? std::optional<std::string>("#" + line)
                                                   : VideoDownloader::segmentAddress(line, kBase);
    gRows.emplace(uri, row);
    return row;
}
bool fetched(const std::optional<std::string>& row) { return row && !row->starts_with('#'); }
std::string md5OfUri(const std::string& uri) { return SegmentHash::ofAddress(rowOf(uri).value_or(uri)).text(); }

// No live entry needs a file that is not stored, read from the text on its own as a player reads
// it: the keys in force at its address line (the last one of each KEYFORMAT since the last key
// without a method or of METHOD=NONE), the map in force and the keys in force at that map's tag.
// Only local addresses are files of the episode.
void requireLiveEntriesHaveTheirFiles(const std::string& text, const std::vector<std::string>& stored) {
    const std::unordered_set<std::string> have(stored.begin(), stored.end());
    auto isStored = [&](const std::optional<std::string>& uri) {
        if (!uri || !uri->starts_with(kLocal) || !uri->ends_with(".ts")) return true;
        return have.contains(uri->substr(kLocal.size(), uri->size() - kLocal.size() - 3));
    };
    std::unordered_map<std::string, std::optional<std::string>> keys;
    std::vector<std::optional<std::string>> mapFiles;
    bool inEntry = false;
    size_t at = 0;
    while (at < text.size()) {
        const size_t next = std::min(text.find('\n', at), text.size());
        const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        size_t begin = at;
        while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
        const std::string line = text.substr(begin, end - begin);
        at = next + 1;
        if (line.starts_with(LocalPlaylist::kKeyTag)) {
            const std::string list = line.substr(std::string(LocalPlaylist::kKeyTag).size());
            const auto method = LocalPlaylist::attribute(list, "METHOD");
            if (!method || *method == "NONE") keys.clear();
            else keys[LocalPlaylist::attribute(list, "KEYFORMAT").value_or("identity")] = LocalPlaylist::attribute(list, "URI");
        } else if (line.starts_with(LocalPlaylist::kMapTag)) {
            mapFiles = {LocalPlaylist::attribute(line.substr(std::string(LocalPlaylist::kMapTag).size()), "URI")};
            for (const auto& [format, uri] : keys) mapFiles.push_back(uri);
        } else if (line.starts_with("#EXTINF:")) {
            inEntry = true;
        } else if (inEntry && !line.empty() && line.front() != '#') {
            inEntry = false;
            for (const auto& [format, uri] : keys) require(isStored(uri));
            for (const auto& uri : mapFiles) require(isStored(uri));
        }
    }
}

// What the player's duration reading and a resume see must be what memory holds: the file read
// back lists the same entries, and given the same stored files renders as itself.
void check(const LocalPlaylist& memory, const std::vector<std::string>& stored) {
    const std::string text = memory.render();
    requireLiveEntriesHaveTheirFiles(text, stored);
    auto back = LocalPlaylist::fromLocal(text);
    const auto mine = memory.entries();
    const auto theirs = back.entries();
    require(mine.size() == theirs.size());
    for (size_t i = 0; i < mine.size(); ++i) {
        require(mine[i].pending == theirs[i].pending);
        require(mine[i].md5 == theirs[i].md5);
        require(mine[i].duration == theirs[i].duration);
    }
    require(memory.firstPendingEntry() == back.firstPendingEntry());
    for (const auto& md5 : stored) back.markStored(md5, localAddress(md5));
    require(back.render() == text);
}

// Lines that read as addresses: their text up to the first CR or LF is neither blank nor a tag.
size_t addressLines(const std::string& text) {
    size_t count = 0;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        const std::string line = base::Text::trim(text.substr(at, end - at));
        if (!line.empty() && line.front() != '#') ++count;
        at = std::min(text.find('\n', at), text.size()) + 1;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint32_t seed = data[0];
    const std::string source(reinterpret_cast<const char*>(data) + 1, size - 1);
    gRows.clear();

    // The files the downloader fetches: every entry's address, every key's and map's.
    std::vector<std::string> files;
    std::unordered_set<std::string> known;
    const auto entries = LocalPlaylist::sourceEntries(source);
    for (const auto& entry : entries) {
        if (fetched(rowOf(entry.uri)) && known.insert(md5OfUri(entry.uri)).second) files.push_back(md5OfUri(entry.uri));
    }
    for (const auto& tag : LocalPlaylist::tagFiles(source)) {
        if (!tag.uri) continue;
        if (const auto address = VideoDownloader::segmentAddress(*tag.uri, kBase)) {
            const std::string md5 = SegmentHash::ofAddress(*address).text();
            if (known.insert(md5).second) files.push_back(md5);
        }
    }

    auto memory = LocalPlaylist::fromSource(source, md5OfUri, [](const std::string& uri) -> std::optional<std::string> {
        const auto address = VideoDownloader::segmentAddress(uri, kBase);
        if (!address) return std::nullopt;
        return localAddress(SegmentHash::ofAddress(*address).text());
    });
    std::vector<std::string> stored;
    check(memory, stored);

    // Stored in an order of the seed's choosing, in up to four groups.
    for (size_t i = files.size(); i > 1; --i) {
        seed = seed * 1103515245u + 12345u;
        std::swap(files[i - 1], files[(seed >> 8) % i]);
    }
    const size_t groups = 1 + (data[0] & 3);
    for (size_t g = 0; g < groups; ++g) {
        const size_t end = g + 1 == groups ? files.size() : files.size() * (g + 1) / groups;
        for (size_t i = stored.size(); i < end; ++i) {
            memory.markStored(files[i], localAddress(files[i]));
            stored.push_back(files[i]);
        }
        check(memory, stored);
    }
    memory.complete();
    check(memory, stored);

    // Read as a player reads it: every entry with an address, in order, each on its own file.
    const std::string finished = memory.render();
    const auto played = LocalPlaylist::sourceEntries(finished);
    std::vector<LocalPlaylist::Entry> expected;
    size_t unfetched = 0;
    for (const auto& entry : entries) {
        if (fetched(rowOf(entry.uri))) expected.push_back({entry.extinf, localAddress(md5OfUri(entry.uri))});
        else if (!entry.uri.empty()) ++unfetched;
    }
    require(played.size() == expected.size());
    for (size_t i = 0; i < played.size(); ++i) {
        require(played[i].extinf == expected[i].extinf);
        require(played[i].uri == expected[i].uri);
    }
    // No comment turned into an address; only the lines of entries never fetched stay markers.
    require(addressLines(finished) + unfetched == addressLines(source));
    return 0;
}
