/*
 * A site record filled and written through SiteInfo::keyTable. skip and redirect keep 0 and false
 * when their keys are absent or unreadable, and siteSubMovies stays empty until an array is read.
 */
#pragma once
// One site that carries a video, with its episode groups.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/ModelRecord.h"
#include "model/SiteSubMovie.h"

class SiteInfo : public ModelRecord<SiteInfo> {
public:
    std::optional<std::string> site;
    std::optional<std::string> title;
    std::optional<std::string> logo;
    std::optional<std::string> excute_js;
    std::optional<std::string> excute_ua;
    float skip = 0;
    bool redirect = false;
    std::optional<std::string> redirectUrl;
    std::vector<std::shared_ptr<SiteSubMovie>> siteSubMovies;

    static const KeyTable<SiteInfo>& keyTable();
};
