// The local playlist: rewriting a fetched playlist, marking segments stored, completing it, and
// reading a local file back.

#include <cstddef>
#include <cstdint>
#include <string>

#include "pipeline/LocalPlaylist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string playlist(reinterpret_cast<const char*>(data), size);
    std::string first;
    auto local = LocalPlaylist::fromSource(playlist, [&first](const std::string& uri) {
        const std::string md5 = "m" + std::to_string(std::hash<std::string>{}(uri));
        if (first.empty()) first = md5;
        return md5;
    });
    local.markStored(first, "http://127.0.0.1:12345/x/1.ts");
    local.complete();
    auto back = LocalPlaylist::fromLocal(local.render());
    back.totalDuration();
    back.firstPendingEntry();
    back.playableDuration();
    auto raw = LocalPlaylist::fromLocal(playlist);
    raw.entries();
    raw.totalDuration();
    return 0;
}
