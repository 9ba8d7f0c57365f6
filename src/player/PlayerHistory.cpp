/*
 * Stores and finds watch-history dictionaries in kFile, identified by an episode's md5 key
 * together with isLocal. add builds a dated dictionary from an Entry and passes PListHandle a
 * matcher for the stored entry of the same identity. query walks the stored array in order and
 * returns the first match.
 */
#include "player/PlayerHistory.h"

#include <cmath>
#include <ctime>

#include "model/VideoHistory.h"
#include "platform/base/Clock.h"
#include "store/PListHandle.h"
#include "util/CommonFunction.h"

namespace {

bool sameIdentity(const nlohmann::json& stored, const std::string& key, bool isLocal) {
    auto record = VideoHistory::initWithDic(stored);
    // A stored dictionary that VideoHistory cannot read, or one without m3u8Md5, never matches.
    return record && record->m3u8Md5 && *record->m3u8Md5 == key && record->isLocal == isLocal;
}

}  // namespace

std::string PlayerHistory::key(const std::string& vid, const std::string& site, uint64_t number) {
    return CommonFunction::m3u8MD5(vid, site, std::to_string(number));
}

std::string PlayerHistory::dateText(double secondsSince1970) {
    // The time is shifted by the zone offset and then formatted as UTC, which yields local
    // wall-clock fields; fractions are floored, so 59.9 s shows as :59.
    const auto seconds = static_cast<std::time_t>(std::floor(secondsSince1970)) + base::Clock::timeZoneOffset();
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
    return buffer;
}

nlohmann::json PlayerHistory::dictionary(const Entry& entry) {
    nlohmann::json dic = {
        {"m3u8Md5", entry.m3u8Md5},
        {"movieid", entry.movieid},
        {"site", entry.site},
        {"number", entry.number},
        {"m3u8Url", entry.m3u8Url},
        {"isLocal", entry.isLocal},
        {"isMp4", entry.isMp4},
        {"date", dateText(base::Clock::now())},
        {"playtime", static_cast<double>(entry.playtime)},
    };
    if (entry.movieTitle) dic["movieTitle"] = *entry.movieTitle;
    if (entry.numberTitle) dic["numberTitle"] = *entry.numberTitle;
    if (entry.playUrl) dic["playUrl"] = *entry.playUrl;
    return dic;
}

void PlayerHistory::add(const Entry& entry) {
    const std::string key = entry.m3u8Md5;
    const bool isLocal = entry.isLocal;
    // key and isLocal are copied beforehand for the matcher; its index and flag arguments go
    // unused.
    PListHandle::addObjectToArray(kFile, dictionary(entry), [&](const nlohmann::json& stored, size_t, bool&) {
        return sameIdentity(stored, key, isLocal);
    });
}

std::shared_ptr<VideoHistory> PlayerHistory::query(const std::string& key, bool isLocal) {
    const auto all = PListHandle::getAllValues(kFile, -1);
    // A missing or non-array file gives none.
    if (!all.is_array()) return nullptr;
    for (const auto& stored : all) {
        if (sameIdentity(stored, key, isLocal)) return VideoHistory::initWithDic(stored);
    }
    return nullptr;
}
