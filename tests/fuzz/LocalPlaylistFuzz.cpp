// The local playlist dialect: preparing a fetched playlist, marking segments stored, completing it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "pipeline/LocalPlaylist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string playlist(reinterpret_cast<const char*>(data), size);
    std::string first;
    const std::string prepared = LocalPlaylist::prepare(playlist, [&first](const std::string& uri) {
        const std::string md5 = "m" + std::to_string(std::hash<std::string>{}(uri));
        if (first.empty()) first = md5;
        return md5;
    });
    LocalPlaylist::entries(playlist);
    LocalPlaylist::entries(prepared);
    const std::string stored = LocalPlaylist::segmentStored(prepared, first, "http://127.0.0.1:12345/x/1.ts");
    LocalPlaylist::complete(stored);
    return 0;
}
