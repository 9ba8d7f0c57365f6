#pragma once
// One favourite. The renames cross over, so one class serves both ways: built from a
// video's dictionary form it takes "vid" into `videoId` and "tagStr" into `tags`, and its own
// dictionary form is the stored entry ("videoId", ..., "tags"); built from a stored entry it takes
// "videoId" into `vid` and "tags" into `tagStr`, the property names of VideoInfo.

#include <memory>
#include <optional>
#include <string>

#include "model/ModelRecord.h"

class VideoFavorite : public ModelRecord<VideoFavorite> {
public:
    std::optional<std::string> videoId;
    std::optional<std::string> vid;
    std::optional<std::string> title;
    std::optional<std::string> year;
    std::optional<std::string> poster;
    std::optional<std::string> rating;
    std::optional<std::string> rating_count;
    std::optional<std::string> tags;
    std::optional<std::string> tagStr;

    static const KeyTable<VideoFavorite>& keyTable();
};
