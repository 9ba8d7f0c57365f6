#pragma once
// Watch-history entries as the player stores them, with addresses and titles of everyday length:
// forty episodes a series, so long histories hold many series. Header only: the support library
// is built without the app.

#include <string>

#include "player/PlayerHistory.h"

namespace testing_support {

inline PlayerHistory::Entry everydayHistoryEntry(int i) {
    PlayerHistory::Entry entry;
    entry.movieid = std::to_string(100000 + i / 40);
    entry.site = "somesite";
    entry.number = static_cast<uint64_t>(i % 40 + 1);
    entry.m3u8Md5 = PlayerHistory::key(entry.movieid, entry.site, entry.number);
    entry.movieTitle = "山海情 第二季";
    entry.numberTitle = "第" + std::to_string(entry.number) + "集";
    entry.m3u8Url = "https://cdn.example.com/play/2024/05/01/" + entry.m3u8Md5 + "/index.m3u8?auth=" + entry.m3u8Md5;
    entry.playUrl = "https://www.example.com/v_" + entry.m3u8Md5 + ".html?from=search";
    entry.playtime = 1234.5f;
    return entry;
}

}  // namespace testing_support
