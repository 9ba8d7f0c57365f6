#pragma once
// One group of episodes on a site: first and last number and the episodes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/ModelRecord.h"
#include "model/VideoPlay.h"

class SiteSubMovie : public ModelRecord<SiteSubMovie> {
public:
    int64_t min = 0;
    int64_t max = 0;
    std::vector<std::shared_ptr<VideoPlay>> subMovies;

    static const KeyTable<SiteSubMovie>& keyTable();
};
