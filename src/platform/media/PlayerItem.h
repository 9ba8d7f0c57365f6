#pragma once
// One address to play, and what the player has learnt about it: its status, its error and its
// duration. An item plays in at most one queue player; everything here runs on the main thread.
//
//   auto item = PlayerItem::playerItemWithURL("http://127.0.0.1:12345/a/b/1/playlist.m3u8");
//   auto token = item->addStatusObserver([](PlayerItemStatus s) { ... });   // new values only
//   item->loadDurationAsynchronously([=](KeyValueStatus s) { ... item->duration() ... });
//
// The end and the failure of an item are announced on the default notification center under
// the names below, with the item's id in the user info (`itemIdOf`) and, for a failure, the
// error's domain, code and description under "error".

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Error.h"

namespace media {

class QueuePlayer;

enum class PlayerItemStatus { Unknown = 0, ReadyToPlay = 1, Failed = 2 };
// The state of a value loaded asynchronously (the item's duration).
enum class KeyValueStatus { Unknown = 0, Loading = 1, Loaded = 2, Failed = 3, Cancelled = 4 };

inline constexpr const char* kPlayerItemDidPlayToEndTimeNotification = "PlayerItemDidPlayToEndTimeNotification";
inline constexpr const char* kPlayerItemFailedToPlayToEndTimeNotification = "PlayerItemFailedToPlayToEndTimeNotification";
inline constexpr const char* kPlayerItemErrorDomain = "media";

class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
public:
    // A URL text ("http:", "https:" or "file:") or an absolute file path. Any other scheme
    // fails the item once it is played: mpv's other protocols can reach far beyond a video.
    static std::shared_ptr<PlayerItem> playerItemWithURL(const std::string& url);
    // "file://" and the path, percent-encoded where a URL needs it.
    static std::string fileURLWithPath(const std::string& path);

    const std::string& url() const { return url_; }
    // Names the item in notifications.
    uint64_t itemId() const { return itemId_; }
    // The item id carried by a notification's user info, or 0.
    static uint64_t itemIdOf(const nlohmann::json& userInfo);

    PlayerItemStatus status() const { return status_; }
    const std::optional<base::Error>& error() const { return error_; }
    // Seconds; 0 until the item is ready and for a stream of unknown length.
    double duration() const { return duration_; }
    // The playhead in seconds while the item is its player's current item; else where it stopped.
    double currentTime() const;

    using StatusObserver = std::function<void(PlayerItemStatus)>;
    using ObserverToken = uint64_t;
    // Told each new status on the main loop; never after removal.
    ObserverToken addStatusObserver(StatusObserver observer);
    void removeStatusObserver(ObserverToken token);

    // Loads the duration: the completion runs on the main loop once the item is ready (Loaded),
    // has failed (Failed) or has left its player before either (Cancelled).
    void loadDurationAsynchronously(std::function<void(KeyValueStatus)> completion);
    KeyValueStatus statusOfDuration() const { return durationStatus_; }

private:
    friend class QueuePlayer;
    explicit PlayerItem(std::string url);

    // The player's side, on the main thread.
    void attach(const std::shared_ptr<QueuePlayer>& player);
    // Leaves the player; pending duration loads are cancelled when `cancelLoads` is set.
    void detach(double lastTime, bool cancelLoads);
    void becomeReady(double duration);
    void fail(const base::Error& error);
    void setStatus(PlayerItemStatus status);
    void finishDurationLoads(KeyValueStatus status);

    std::string url_;
    uint64_t itemId_;
    PlayerItemStatus status_ = PlayerItemStatus::Unknown;
    std::optional<base::Error> error_;
    double duration_ = 0;
    double lastTime_ = 0;
    KeyValueStatus durationStatus_ = KeyValueStatus::Unknown;
    std::vector<std::function<void(KeyValueStatus)>> durationLoads_;
    std::map<ObserverToken, std::shared_ptr<StatusObserver>> statusObservers_;
    ObserverToken nextToken_ = 1;
    std::weak_ptr<QueuePlayer> player_;
};

}  // namespace media
