/*
 * Formats the rating, release and field lines from a VideoInfo. Only a missing optional falls back
 * to "暂无信息"; an empty rating counts as no rating.
 */
#include "screens/detail/DetailTexts.h"

std::string DetailTexts::rating(const VideoInfo& video) {
    if (!video.rating || video.rating->empty()) return "(暂无评分)";
    // A rating of "8.6" with no count still gets the suffix and reads "(8.6) 人评".
    return "(" + *video.rating + ") " + video.rating_count.value_or("") + "人评";
}

std::string DetailTexts::field(const std::string& name, const std::optional<std::string>& value) {
    // An empty string is present, so it gives "年份:" with nothing after it.
    return name + ":" + (value ? *value : "暂无信息");
}

std::string DetailTexts::release(const VideoInfo& video) {
    // A date without an area keeps its trailing space: "上映:2014-05-01 ".
    return std::string("上映:") +
           (video.releaseDate ? *video.releaseDate + " " + video.releaseArea.value_or("") : "暂无信息");
}
