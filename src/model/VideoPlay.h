#pragma once
// One playable episode. `play_urls` maps a definition name ("320", "720", "1080") to
// a direct address; it is none when the reply has no such map, which the player tells apart from empty.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "model/ModelRecord.h"

class VideoPlay : public ModelRecord<VideoPlay> {
public:
    std::optional<std::string> vid;
    std::optional<std::string> title;
    uint64_t number = 0;
    std::optional<std::string> m3u8;
    std::optional<std::string> vodurl;
    uint64_t playMethod = 0;
    uint64_t downloadMethod = 0;
    bool isMp4 = false;
    bool allow_mp4download = false;
    std::optional<std::map<std::string, std::string>> play_urls;

    static const KeyTable<VideoPlay>& keyTable();
};
