/*
 * Maps each cached-episode field to the JSON key of its own name, except isMp4, which is read from
 * "VIDEO_IS_MP4" and written as "isMp4". The three optional doubles are written through
 * boxed(double), so a whole status or byte count comes out as an integer. All four bools are
 * always written.
 */
#include "model/VideoCached.h"

const KeyTable<VideoCached>& VideoCached::keyTable() {
    using K = KeyTable<VideoCached>;
    static const K table{
        K::key("videoid", &VideoCached::videoid),
        K::key("videoTitle", &VideoCached::videoTitle),
        K::key("number", &VideoCached::number),
        K::key("numberTitle", &VideoCached::numberTitle),
        K::key("site", &VideoCached::site),
        K::key("m3u8Url", &VideoCached::m3u8Url),
        K::key("playUrl", &VideoCached::playUrl),
        K::key("m3u8UrlMd5", &VideoCached::m3u8UrlMd5),
        K::key("status", &VideoCached::status),
        K::key("filesize", &VideoCached::filesize),
        K::key("completedsize", &VideoCached::completedsize),
        K::key("isDownloading", &VideoCached::isDownloading),
        K::key("lastUpdateTime", &VideoCached::lastUpdateTime),
        K::key("completed", &VideoCached::completed),
        K::key("isWaiting", &VideoCached::isWaiting),
        K::key("isMp4", &VideoCached::isMp4, "VIDEO_IS_MP4"),
    };
    return table;
}
