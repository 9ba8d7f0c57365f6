#pragma once
// One cached episode as held in memory and in the download database. Built field by
// field; `status` is 0 while unfinished and 1 when finished, sizes are in bytes.

#include <memory>
#include <optional>
#include <string>

#include "model/ModelRecord.h"

class VideoCached : public ModelRecord<VideoCached> {
public:
    std::optional<std::string> videoid;
    std::optional<std::string> videoTitle;
    std::optional<std::string> number;
    std::optional<std::string> numberTitle;
    std::optional<std::string> site;
    std::optional<std::string> m3u8Url;
    std::optional<std::string> playUrl;
    std::optional<std::string> m3u8UrlMd5;
    std::optional<double> status;
    std::optional<double> filesize;
    std::optional<double> completedsize;
    bool isDownloading = false;
    std::optional<std::string> lastUpdateTime;
    bool completed = false;
    bool isWaiting = false;
    bool isMp4 = false;

    static const KeyTable<VideoCached>& keyTable();
};
