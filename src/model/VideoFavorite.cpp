/*
 * Both pairs are crossed: videoId reads "vid" and vid reads "videoId", and tags and tagStr do the
 * same. A record read from one form writes the other form's names, so {"vid":"7"} gives
 * {"videoId":"7"}.
 */
#include "model/VideoFavorite.h"

const KeyTable<VideoFavorite>& VideoFavorite::keyTable() {
    using K = KeyTable<VideoFavorite>;
    static const K table{
        K::key("videoId", &VideoFavorite::videoId, "vid"),
        K::key("vid", &VideoFavorite::vid, "videoId"),
        K::key("title", &VideoFavorite::title),
        K::key("year", &VideoFavorite::year),
        K::key("poster", &VideoFavorite::poster),
        K::key("rating", &VideoFavorite::rating),
        K::key("rating_count", &VideoFavorite::rating_count),
        K::key("tags", &VideoFavorite::tags, "tagStr"),
        K::key("tagStr", &VideoFavorite::tagStr, "tags"),
    };
    return table;
}
