/*
 * Supplies VideoPlay's key table: each of its ten fields is paired with a key name, and three of
 * them with a second name as well.
 */
#include "model/VideoPlay.h"

const KeyTable<VideoPlay>& VideoPlay::keyTable() {
    using K = KeyTable<VideoPlay>;
    // A function-local static, built on the first call and shared by every later one.
    static const K table{
        K::key("vid", &VideoPlay::vid, "id"),
        K::key("title", &VideoPlay::title),
        K::key("number", &VideoPlay::number),
        K::key("m3u8", &VideoPlay::m3u8),
        K::key("vodurl", &VideoPlay::vodurl),
        K::key("playMethod", &VideoPlay::playMethod, "vod_method"),
        K::key("downloadMethod", &VideoPlay::downloadMethod, "allow_download"),
        K::key("isMp4", &VideoPlay::isMp4),
        K::key("allow_mp4download", &VideoPlay::allow_mp4download),
        K::key("play_urls", &VideoPlay::play_urls),
    };
    return table;
}
