// Reading playlists: the rewrite into the local playlist, the entry list and the variant choice,
// on an ordinary playlist of an hour of one-second segments and on hostile ones (one line of
// thousands of "#EXTINF:" or "#EXT-X-STREAM-INF:" tags; thousands of lines of tags, byte ranges or
// nothing between an entry and its address). Every figure must grow linearly with the text's
// length; a reading that retries each tag to the end of its line, or walks on from each tag to
// the next address, grows with its square.
// Then the cost of reading each URI line against the playlist's address, per line, as the
// downloader does it: the address read once, every line resolved against it.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>
#include <algorithm>

#include "net/NSString_MD5.h"
#include "pipeline/LocalPlaylist.h"
#include "platform/base/WebAddress.h"

namespace {

double readSeconds(const std::string& text) {
    const auto start = std::chrono::steady_clock::now();
    const auto playlist = LocalPlaylist::fromSource(text, [](const std::string& uri) { return MD5Hash(uri); });
    const auto entries = LocalPlaylist::sourceEntries(text);
    const auto variant = LocalPlaylist::chooseVariant(text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (playlist.render().empty() && entries.empty() && variant.isMaster) std::puts("");
    return seconds;
}

std::string repeated(const std::string& tag, int times) {
    std::string line;
    for (int i = 0; i < times; ++i) line += tag;
    return "#EXTM3U\n" + line + "\n\n#EXTINF:10,\nseg0.ts\n#EXT-X-ENDLIST\n";
}

std::string linesBeforeAnAddress(const std::string& line, int times) {
    std::string text = "#EXTM3U\n#EXTINF:10,\n";
    for (int i = 0; i < times; ++i) text += line + "\n";
    return text + "seg0.ts\n#EXT-X-ENDLIST\n";
}

// Microseconds per line, the best of five rounds over every line.
double resolveMicros(const std::string& base, const std::vector<std::string>& lines) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const auto playlist = base::WebAddress::parse(base);
        size_t bytes = 0;
        for (const auto& line : lines) {
            if (const auto address = playlist->resolve(line)) bytes += address->text().size();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (bytes == 0) std::puts("");
        best = std::min(best, seconds * 1e6 / static_cast<double>(lines.size()));
    }
    return best;
}

}  // namespace

int main() {
    std::string hour = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    for (int i = 0; i < 3600; ++i) hour += "#EXTINF:1.0,\nhttp://127.0.0.1/video/segment" + std::to_string(i) + ".ts\n";
    hour += "#EXT-X-ENDLIST\n";
    std::printf("%-44s %9zu bytes %10.4f s\n", "3,600 segments", hour.size(), readSeconds(hour));
    for (int times : {8000, 32000}) {
        for (const char* tag : {"#EXTINF:", "#EXT-X-STREAM-INF:"}) {
            const std::string text = repeated(tag, times);
            const std::string name = std::string(tag) + " x " + std::to_string(times) + " on one line";
            std::printf("%-44s %9zu bytes %10.4f s\n", name.c_str(), text.size(), readSeconds(text));
        }
    }

    for (int times : {8000, 32000}) {
        for (const char* line : {"#EXTINF:1,", "#EXT-X-STREAM-INF:BANDWIDTH=1", "#EXT-X-BYTERANGE:1@0", ""}) {
            const std::string text = linesBeforeAnAddress(line, times);
            const std::string name = "\"" + std::string(line) + "\" lines x " + std::to_string(times);
            std::printf("%-44s %9zu bytes %10.4f s\n", name.c_str(), text.size(), readSeconds(text));
        }
    }

    // Every entry under keys of formats of its own, all still in force: what holds each entry
    // back grows with the playlist, and so may only its reading, not with its square.
    for (int times : {8000, 32000}) {
        std::string text = "#EXTM3U\n";
        for (int i = 0; i < times; ++i) {
            const std::string n = std::to_string(i);
            text += "#EXT-X-KEY:METHOD=AES-128,URI=\"k" + n + ".key\",KEYFORMAT=\"f" + n + "\"\n#EXTINF:1,\ns" + n + ".ts\n";
        }
        const std::string name = "key formats of their own x " + std::to_string(times);
        std::printf("%-44s %9zu bytes %10.4f s\n", name.c_str(), text.size(), readSeconds(text));
    }

    const std::string base = "http://cdn.example.com:8080/video/2024/show/index.m3u8?token=abcdef";
    struct Lines {
        const char* name;
        std::string prefix;
    } kinds[] = {
        {"relative lines", "segment"},
        {"relative lines with dot segments", "../show/./segment"},
        {"rooted lines", "/video/2024/show/segment"},
        {"absolute lines", "http://cdn.example.com:8080/video/2024/show/segment"},
    };
    for (const auto& kind : kinds) {
        std::vector<std::string> lines;
        for (int i = 0; i < 3600; ++i) lines.push_back(kind.prefix + std::to_string(i) + ".ts");
        const std::string name = std::string("3,600 ") + kind.name;
        std::printf("%-44s %10.2f us per line\n", name.c_str(), resolveMicros(base, lines));
    }
    return 0;
}
