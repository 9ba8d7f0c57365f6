#pragma once
// The texts of a video's information lines, shared by the detail screen's panel and the intro page.

#include <optional>
#include <string>

#include "model/VideoInfo.h"

class DetailTexts {
public:
    // "(8.6) 2001人评", or "(暂无评分)" without a rating.
    static std::string rating(const VideoInfo& video);
    // "年份:2008"; a missing value reads "暂无信息" (an empty one is shown as it is).
    static std::string field(const std::string& name, const std::optional<std::string>& value);
    // "上映:2014-05-01 中国大陆", or "上映:暂无信息" without a release date.
    static std::string release(const VideoInfo& video);
};
