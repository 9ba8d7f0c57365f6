// A fetched media or master playlist, as the downloader reads it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "pipeline/LocalPlaylist.h"
#include "pipeline/VideoDownloader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string playlist(reinterpret_cast<const char*>(data), size);
    const std::string base = "http://127.0.0.1:8/v/a/master.m3u8";
    const auto choice = VideoDownloader::chooseVariant(playlist, base);
    // The chosen variant's address becomes the base its own lines are read against.
    if (choice.url) VideoDownloader::segmentAddress("seg.ts", *choice.url);
    LocalPlaylist::hasEntry(playlist);
    for (const auto& entry : LocalPlaylist::sourceEntries(playlist)) {
        LocalPlaylist::entrySeconds(entry.extinf);
        LocalPlaylist::entryDuration(entry.extinf);
        VideoDownloader::segmentAddress(entry.uri, base);
    }
    return 0;
}
