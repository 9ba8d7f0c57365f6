/*
 * Maps the detail reply's keys to property names. Seven fields are read from another key (id,
 * type, actor, alias_title, tags, release_date, release_area) and written back under the property
 * name, so the dictionary form does not have the reply's shape. The three bools take 1, "yes" and
 * "true" alike. total and updated_to go through integer<int64_t>, which reads whole-number text
 * exactly and falls back to parseNumber for text like "12.0".
 */
#include "model/VideoInfo.h"

const KeyTable<VideoInfo>& VideoInfo::keyTable() {
    using K = KeyTable<VideoInfo>;
    static const K table{
        K::key("vid", &VideoInfo::vid, "id"),
        K::key("vtype", &VideoInfo::vtype, "type"),
        K::key("title", &VideoInfo::title),
        K::key("en_title", &VideoInfo::en_title),
        K::key("director", &VideoInfo::director),
        K::key("performer", &VideoInfo::performer, "actor"),
        K::key("genres", &VideoInfo::genres),
        K::key("alias", &VideoInfo::alias, "alias_title"),
        K::key("poster", &VideoInfo::poster),
        K::key("intro", &VideoInfo::intro),
        K::key("tagStr", &VideoInfo::tagStr, "tags"),
        K::key("year", &VideoInfo::year),
        K::key("area", &VideoInfo::area),
        K::key("isfinish", &VideoInfo::isfinish),
        K::key("rating", &VideoInfo::rating),
        K::key("rating_count", &VideoInfo::rating_count),
        K::key("submovie_count", &VideoInfo::submovie_count),
        K::key("releaseDate", &VideoInfo::releaseDate, "release_date"),
        K::key("releaseArea", &VideoInfo::releaseArea, "release_area"),
        K::key("updated", &VideoInfo::updated),
        K::key("total", &VideoInfo::total),
        K::key("updated_to", &VideoInfo::updated_to),
        K::key("comment_force", &VideoInfo::comment_force),
        K::key("share_url", &VideoInfo::share_url),
        K::key("sharewords_weixin_session", &VideoInfo::sharewords_weixin_session),
        K::key("sharewords_weixin_timeline", &VideoInfo::sharewords_weixin_timeline),
    };
    return table;
}
