/*
 * A video's detail, held mostly as optional text, so absent keys stay none and numbers in the
 * reply are kept as decimal text; a rating of 8.5 is held as "8.5". The three bools and the two
 * int64 counts have defaults instead, which stay when a key is missing or unreadable. Every field
 * is filled and written through VideoInfo::keyTable.
 */
#pragma once
// One video's detail as the detail reply gives it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/ModelRecord.h"

class VideoInfo : public ModelRecord<VideoInfo> {
public:
    std::optional<std::string> vid;
    std::optional<std::string> vtype;
    std::optional<std::string> title;
    std::optional<std::string> en_title;
    std::optional<std::string> director;
    std::optional<std::string> performer;
    std::optional<std::string> genres;
    std::optional<std::string> alias;
    std::optional<std::string> poster;
    std::optional<std::string> intro;
    std::optional<std::string> tagStr;
    std::optional<std::string> year;
    std::optional<std::string> area;
    bool isfinish = false;
    std::optional<std::string> rating;
    std::optional<std::string> rating_count;
    std::optional<std::string> submovie_count;
    std::optional<std::string> releaseDate;
    std::optional<std::string> releaseArea;
    bool updated = false;
    int64_t total = 0;
    int64_t updated_to = 0;
    bool comment_force = false;
    std::optional<std::string> share_url;
    std::optional<std::string> sharewords_weixin_session;
    std::optional<std::string> sharewords_weixin_timeline;

    static const KeyTable<VideoInfo>& keyTable();
};
