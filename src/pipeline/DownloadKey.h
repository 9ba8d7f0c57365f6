#pragma once
// The download key: the name of one cached episode in the download database, the live-download
// map, the mp4 file name and the watch-history record.

#include <string>

#include "net/NSString_MD5.h"

class DownloadKey {
public:
    // MD5Hash of "videoid_site_number"; the number in its decimal text.
    static std::string m3u8MD5(const std::string& videoId, const std::string& site, const std::string& number) {
        return MD5Hash(videoId + "_" + site + "_" + number);
    }
};
