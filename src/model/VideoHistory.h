#pragma once
// One watch-history entry as kept in "History.plist". `isPage` is never written and
// reads as false.

#include <memory>
#include <optional>
#include <string>

#include "model/ModelRecord.h"

class VideoHistory : public ModelRecord<VideoHistory> {
public:
    std::optional<std::string> m3u8Md5;
    std::optional<std::string> movieid;
    std::optional<std::string> movieTitle;
    std::optional<std::string> site;
    std::optional<std::string> numberTitle;
    std::optional<double> number;
    std::optional<std::string> m3u8Url;
    std::optional<std::string> playUrl;
    std::optional<std::string> date;
    bool isLocal = false;
    bool isPage = false;
    bool isMp4 = false;
    float playtime = 0;

    static const KeyTable<VideoHistory>& keyTable();
};
