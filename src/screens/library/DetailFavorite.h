#pragma once
// The detail screen's favourite and rating prompt, kept apart from the screen so the favourites
// file, the favourite report and the "rated" record have one owner.
//
//   favorite.isCollected(vid)            on every appearance
//   favorite.toggle(videoInfo, vid)      a tap on either favourite button; none before the reply
//   DetailFavorite::ratingPrompt(...)    whether and how to ask for a rating
//
// The report goes out on this object's own client, so it never touches the request key of the
// screen's client; its reply is not read.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class Communication;
class VideoInfo;

class DetailFavorite {
public:
    static constexpr const char* kFavoriteFile = "Favorite.plist";
    static constexpr const char* kRatedKey = "videoHasRatingApp";

    // Whether "Favorite.plist" has an entry whose "videoId" is the id.
    static bool isCollected(const std::string& vid);
    // The stored entry of a video: its favourite record's dictionary form, present values only.
    static nlohmann::json entryFor(const VideoInfo& video);

    // Flips the favourite of the video: the entry goes first in the file (replacing the video's
    // old one) or leaves it, and the report is sent when the app has a push token. Returns the
    // state the file holds: the new one, or when the file could not be written the one it still
    // has (nothing is reported then); without a video record (no reply yet) nothing changes and
    // none is returned.
    std::optional<bool> toggle(const std::shared_ptr<VideoInfo>& video, const std::string& vid, bool wasCollected);

    // The rating prompt a video demands: its title and button texts. None when the video was
    // rated already, or when the info is not a map or offers neither a "cancel" nor an "ok"
    // button: an alert without a button could never be closed.
    struct RatingPrompt {
        std::string title;
        std::optional<std::string> cancel;
        std::optional<std::string> ok;
    };
    static std::optional<RatingPrompt> ratingPrompt(const nlohmann::json& commentInfo, const std::string& vid);
    static bool hasRated(const std::string& vid);
    // Records that the rating button of the video's prompt was used.
    static void markRated(const std::string& vid);

    // The report client of the last toggle, if any (tests).
    const std::shared_ptr<Communication>& reportComm() const { return reportComm_; }

private:
    void sendReport(const std::string& vid, bool added);
    std::shared_ptr<Communication> reportComm_;
};
