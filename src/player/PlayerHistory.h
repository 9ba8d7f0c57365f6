#pragma once
// The player's watch-history entry in "History.plist": one entry per episode and per way of
// playing it (online or from the cached copy), newest first.
//
//   auto key = PlayerHistory::key(vid, site, number);     // also the episode's download key
//   PlayerHistory::add(entry);                             // replaces the entry of the same identity
//   auto found = PlayerHistory::query(key, isLocal);       // the stored resume position, if any

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class VideoHistory;

class PlayerHistory {
public:
    static constexpr const char* kFile = "History.plist";

    struct Entry {
        std::string m3u8Md5;
        std::string movieid;
        std::optional<std::string> movieTitle;
        std::string site;
        std::optional<std::string> numberTitle;
        uint64_t number = 0;
        std::string m3u8Url;
        std::optional<std::string> playUrl;
        bool isLocal = false;
        bool isMp4 = false;
        float playtime = 0;
    };

    // MD5 of "videoid_site_number".
    static std::string key(const std::string& vid, const std::string& site, uint64_t number);
    // The dictionary as stored, dated now in the device's zone. Values the player does not have
    // are left out, so every reader sees them as absent.
    static nlohmann::json dictionary(const Entry& entry);
    // Stores the entry first in the file, after removing the entry of the same key and isLocal.
    static void add(const Entry& entry);
    // The newest entry of the key whose "isLocal" matches, or none.
    static std::shared_ptr<VideoHistory> query(const std::string& key, bool isLocal);
    // "yyyy-MM-dd HH:mm:ss" in the device's zone.
    static std::string dateText(double secondsSince1970);
};
