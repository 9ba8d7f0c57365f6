// A fetched media or master playlist, as the downloader reads it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "pipeline/VideoDownloader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string playlist(reinterpret_cast<const char*>(data), size);
    const std::string base = "http://127.0.0.1:8/v/a/master.m3u8";
    const auto choice = VideoDownloader::chooseVariant(playlist, base);
    if (choice.url) VideoDownloader::segmentAddress(*choice.url, base);
    size_t start = 0;
    for (int lines = 0; start < playlist.size() && lines < 4096; ++lines) {
        size_t end = playlist.find('\n', start);
        if (end == std::string::npos) end = playlist.size();
        const std::string line = playlist.substr(start, end - start);
        VideoDownloader::entrySeconds(line);
        VideoDownloader::segmentAddress(line, base);
        start = end + 1;
    }
    return 0;
}
