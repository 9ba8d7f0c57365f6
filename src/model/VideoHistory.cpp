/*
 * Reads each history field from the JSON key of its own name. number is an optional double, so
 * "12" and 12 both read as 12 and are written as the integer 12. playtime is a float and, like the
 * three bools, is always written.
 */
#include "model/VideoHistory.h"

const KeyTable<VideoHistory>& VideoHistory::keyTable() {
    using K = KeyTable<VideoHistory>;
    static const K table{
        K::key("m3u8Md5", &VideoHistory::m3u8Md5),
        K::key("movieid", &VideoHistory::movieid),
        K::key("movieTitle", &VideoHistory::movieTitle),
        K::key("site", &VideoHistory::site),
        K::key("numberTitle", &VideoHistory::numberTitle),
        K::key("number", &VideoHistory::number),
        K::key("m3u8Url", &VideoHistory::m3u8Url),
        K::key("playUrl", &VideoHistory::playUrl),
        K::key("date", &VideoHistory::date),
        K::key("isLocal", &VideoHistory::isLocal),
        K::key("isPage", &VideoHistory::isPage),
        K::key("isMp4", &VideoHistory::isMp4),
        K::key("playtime", &VideoHistory::playtime),
    };
    return table;
}
