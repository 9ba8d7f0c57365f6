// Reading playlists: the rewrite into the local playlist, the entry list and the variant choice,
// on an ordinary playlist of an hour of one-second segments and on hostile ones (one line of
// thousands of "#EXTINF:" or "#EXT-X-STREAM-INF:" tags). Every figure must grow linearly with the
// text's length; a reading that retries each tag to the end of its line grows with its square.

#include <chrono>
#include <cstdio>
#include <string>

#include "net/NSString_MD5.h"
#include "pipeline/LocalPlaylist.h"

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
    return 0;
}
