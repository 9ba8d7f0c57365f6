// Decoding one enveloped detail reply of about 200 KB: Base64, DES, JSON and the records the
// detail screen builds from it. Prints the time per reply, in total and by stage.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/ApiResponse.h"
#include "model/SiteInfo.h"
#include "model/SiteSubMovie.h"
#include "model/VideoInfo.h"
#include "net/NSString_DES.h"

namespace {

// A detail reply shaped like the backend's: the video's fields, the site keys, and per-site
// maps of titles, skips, scripts, user agents and episode groups.
nlohmann::json detailReply(size_t targetBytes) {
    // The fixed video fields are written once; the loop below only adds sites until the dumped
    // reply reaches the target size.
    nlohmann::json data = {
        {"id", "1001"}, {"type", "tv"}, {"title", "山河故人 第二季"}, {"en_title", "Mountains May Depart"},
        {"director", "贾导演"}, {"actor", "赵演员 / 钱演员 / 孙演员 / 李演员"}, {"genres", "剧情 / 爱情"},
        {"alias_title", "山河"}, {"poster", "http://127.0.0.1:18080/img/poster/1001.png"},
        {"intro", std::string(40, ' ') + "一个关于故乡、离别与重逢的故事，跨越三十年的时光。"},
        {"tags", "剧情,爱情,年代"}, {"year", "2015"}, {"area", "中国大陆"}, {"isfinish", false},
        {"rating", "8.1"}, {"rating_count", "123456"}, {"submovie_count", "40"}, {"release_date", "2015-10-30"},
        {"release_area", "中国"}, {"updated", true}, {"total", 40}, {"updated_to", 32}, {"comment_force", false},
        {"share_url", "http://127.0.0.1:18080/share/1001"}, {"sharewords_weixin_session", "一起来看"},
        {"sharewords_weixin_timeline", "山河故人"}};
    // `sites` is set to an empty array up front, so the decode loop in main still has an array to
    // walk even if the fixed fields alone reach `targetBytes`.
    data["sites"] = nlohmann::json::array();
    const std::string script =
        "(function(){var v=document.querySelector('video');return v?v.src:'';})();";
    size_t site = 0;
    // The whole document is dumped again on every pass, and the check happens only between sites.
    // The reply therefore ends at least `targetBytes` long, overshooting by at most one site's
    // maps and 40 episodes.
    while (data.dump().size() < targetBytes) {
        const std::string key = "site" + std::to_string(site) + ".example";
        data["sites"].push_back(key);
        data["sitetotitle"][key] = "站点" + std::to_string(site);
        data["siteskip"][key] = "12.5";
        data["sitejs"][key] = script;
        data["siteua"][key] = "Mozilla/5.0 (iPhone; CPU iPhone OS 7_0 like Mac OS X)";
        nlohmann::json groups = nlohmann::json::array();
        // There are two groups of 20 episodes each: g = 0 gives numbers 1–20, and g = 1 gives
        // 21–40.
        for (int g = 0; g < 2; ++g) {
            nlohmann::json episodes = nlohmann::json::array();
            for (int n = g * 20 + 1; n <= g * 20 + 20; ++n) {
                const std::string base = "http://127.0.0.1:18080/media/" + key + "/" + std::to_string(n);
                // Ids are site * 1000 + n, so site 3, episode 25 gets "3025". They stay distinct
                // across sites because n never exceeds 40.
                episodes.push_back({{"id", std::to_string(site * 1000 + n)}, {"title", "第" + std::to_string(n) + "集"},
                                    {"number", n}, {"m3u8", base + ".m3u8"}, {"vodurl", base + ".html"},
                                    {"vod_method", 1}, {"allow_download", 1}, {"isMp4", false},
                                    {"allow_mp4download", true},
                                    {"play_urls", {{"320", base + "_320.m3u8"}, {"720", base + "_720.m3u8"}}}});
            }
            groups.push_back({{"min", g * 20 + 1}, {"max", g * 20 + 20}, {"submovies", episodes}});
        }
        data["submovies"][key] = groups;
        ++site;
    }
    return {{"status", 200}, {"data", data}};
}

// One round's output. It is built inside the loop and destroyed after `t3`, so freeing the records
// is not part of any timed stage.
struct Decoded {
    std::shared_ptr<ApiResponse> reply;
    std::shared_ptr<VideoInfo> info;
    std::vector<std::shared_ptr<SiteInfo>> sites;
};

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
    // The same key seals the reply once here and opens it in every round.
    const std::string key = appDESKey();
    const std::string json = detailReply(200 * 1024).dump();
    // Encryption happens once, outside the timed loop; only decryption is measured.
    const auto sealed = encryptUseDESWithkey(json, key);
    if (!sealed) {
        std::fprintf(stderr, "could not encrypt the reply\n");
        return 1;
    }

    // With 50 rounds, `totals[rounds / 2]` is `totals[25]`, the upper of the two middle values.
    const int rounds = 50;
    double decryptMs = 0, parseMs = 0, recordsMs = 0;
    std::vector<double> totals;
    size_t episodes = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        const auto plain = decryptUseDESWithkey(*sealed, key);
        const auto t1 = Clock::now();
        Decoded d;
        // A failed decrypt leaves `reply` null, which ends the program below, just as an
        // undecodable JSON reply does.
        d.reply = plain ? ApiResponse::initWithJson(*plain) : nullptr;
        const auto t2 = Clock::now();
        if (!d.reply) {
            std::fprintf(stderr, "the reply did not decode\n");
            return 1;
        }
        const auto& data = d.reply->data;
        d.info = VideoInfo::initWithDic(data);
        // Each site key becomes one SiteInfo built from the per-site maps. `value(k, "")` yields
        // an empty string when a map lacks the key; `siteskip` is not read.
        for (const auto& siteKey : data["sites"]) {
            const std::string k = siteKey.get<std::string>();
            auto site = std::make_shared<SiteInfo>();
            site->site = k;
            site->title = data["sitetotitle"].value(k, "");
            site->excute_js = data["sitejs"].value(k, "");
            site->excute_ua = data["siteua"].value(k, "");
            site->siteSubMovies = SiteSubMovie::arrayWithDics(data["submovies"][k]);
            d.sites.push_back(std::move(site));
        }
        const auto t3 = Clock::now();
        decryptMs += ms(t1 - t0);
        parseMs += ms(t2 - t1);
        recordsMs += ms(t3 - t2);
        totals.push_back(ms(t3 - t0));
        // The count is reset each round, so the printout gives one reply's episodes rather than
        // the sum over all rounds.
        episodes = 0;
        for (const auto& s : d.sites)
            for (const auto& g : s->siteSubMovies) episodes += g->subMovies.size();
    }
    // Sorting gives the median, minimum and maximum below; the stage sums were already taken in
    // round order.
    std::sort(totals.begin(), totals.end());
    std::printf("bench_decode: reply %zu bytes of JSON, %zu bytes enveloped, %zu episodes\n", json.size(),
                sealed->size(), episodes);
    std::printf("bench_decode: %.3f ms per reply (median of %d; min %.3f, max %.3f)\n", totals[rounds / 2], rounds,
                totals.front(), totals.back());
    // The stage figures are means over all rounds, while the total above is a median, so the
    // stages need not add up to it.
    std::printf("bench_decode: by stage, mean: Base64+DES %.3f ms, JSON+ApiResponse %.3f ms, records %.3f ms\n",
                decryptMs / rounds, parseMs / rounds, recordsMs / rounds);
    return 0;
}
