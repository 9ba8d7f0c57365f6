/*
 * Keeps a video's favourite state in the favourites plist, matched by "videoId", and records rated
 * videos as keys of a map in user defaults. toggle writes the file first and sends the report only
 * after that, so the server only hears of a change the file really holds. ratingPrompt builds the
 * prompt from comment info until markRated has stored the video's id.
 */
#include "screens/library/DetailFavorite.h"

#include "app/AppDelegate.h"
#include "model/VideoFavorite.h"
#include "model/VideoInfo.h"
#include "net/ApiServerConfig.h"
#include "net/Communication.h"
#include "net/NSString_DES.h"
#include "platform/base/Bundle.h"
#include "platform/base/UserDefaults.h"
#include "store/PListHandle.h"
#include "util/Reply.h"

namespace {

PListHandle::Test sameVideo(const std::string& vid) {
    // An entry without a string "videoId" never matches, so it is never found, replaced or
    // removed.
    return [vid](const nlohmann::json& entry, size_t, bool&) {
        const auto id = Reply(entry)["videoId"].string();
        return id && *id == vid;
    };
}

}  // namespace

bool DetailFavorite::isCollected(const std::string& vid) {
    // A null result means no entry passed the test.
    return !PListHandle::getValueByBlock(kFavoriteFile, sameVideo(vid)).is_null();
}

nlohmann::json DetailFavorite::entryFor(const VideoInfo& video) {
    auto favorite = VideoFavorite::initWithDic(video.toDictionary());
    // When no favourite record can be built, an empty map is returned.
    if (!favorite) return nlohmann::json::object();
    nlohmann::json entry = favorite->toDictionary();
    // The renames cross over: built from a video, the record holds the stored names only.
    entry.erase("vid");
    entry.erase("tagStr");
    return entry;
}

std::optional<bool> DetailFavorite::toggle(const std::shared_ptr<VideoInfo>& video, const std::string& vid,
                                           bool wasCollected) {
    if (!video) return std::nullopt;
    const bool now = !wasCollected;
    // Adding uses the same test, so a second add for one id replaces the old entry instead of
    // duplicating it.
    const bool stored = now ? PListHandle::addObjectToArray(kFavoriteFile, entryFor(*video), sameVideo(vid))
                            : PListHandle::removeValueWithBlock(kFavoriteFile, sameVideo(vid));
    // The report would have the server remind the user of a favourite the app does not have.
    if (!stored) return isCollected(vid);
    // The report prefers the record's own vid and falls back to the id passed in.
    sendReport(video->vid.value_or(vid), now);
    return now;
}

void DetailFavorite::sendReport(const std::string& vid, bool added) {
    auto app = AppDelegate::shared();
    // With no app or an empty token nothing is sent, and toggle's result is the same.
    if (!app || app->appToken().empty()) return;
    const auto token = encryptUseDESWithkey(app->appToken(), appDESKey());
    // A failed encryption also means no report.
    if (!token) return;
    const std::string url = ApiServerConfig::sharedInstance().API_Fav_Send();
    // A fresh client for each report replaces the previous one in reportComm_.
    reportComm_ = Communication::init();
    reportComm_->startRequestPost(url, url,
                                  {{"v", base::Bundle::shortVersion()},
                                   {"dt", *token},
                                   {"a", added ? "add" : "remove"},
                                   {"id", vid},
                                   {"bid", base::Bundle::identifier()}});
}

std::optional<DetailFavorite::RatingPrompt> DetailFavorite::ratingPrompt(const nlohmann::json& commentInfo,
                                                                         const std::string& vid) {
    const Reply info(commentInfo);
    if (!info.isObject() || hasRated(vid)) return std::nullopt;
    RatingPrompt prompt;
    prompt.title = info["title"].text();
    prompt.cancel = info["cancel"].string();
    prompt.ok = info["ok"].string();
    // A title alone is not enough; one button text is. A map with only "title" and "ok" gives a
    // prompt whose cancel is empty.
    if (!prompt.cancel && !prompt.ok) return std::nullopt;
    return prompt;
}

bool DetailFavorite::hasRated(const std::string& vid) {
    const nlohmann::json rated = base::UserDefaults::standard().objectForKey(kRatedKey);
    // Only the key's presence counts; the "1" that markRated writes is never read.
    return Reply(rated)[vid].exists();
}

void DetailFavorite::markRated(const std::string& vid) {
    auto& defaults = base::UserDefaults::standard();
    nlohmann::json rated = defaults.objectForKey(kRatedKey);
    // A missing or non-map value is replaced by an empty map, so the id can always be stored.
    if (!rated.is_object()) rated = nlohmann::json::object();
    rated[vid] = "1";
    defaults.setObject(kRatedKey, rated);
    // synchronize writes the defaults out at once instead of waiting.
    defaults.synchronize();
}
