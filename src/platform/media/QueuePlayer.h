#pragma once
// A player of a queue of items, one libmpv player underneath. Main thread only.
//
//   auto player = QueuePlayer::queuePlayerWithItems({item});
//   player->play();
//   auto token = player->addPeriodicTimeObserverForInterval(0.1, [](double t) { ... });
//   player->seekToTime(42, [](bool finished) { ... });
//   player->replaceCurrentItemWithPlayerItem(next);
//
// Every event (item status, duration, seek completion, periodic time, end and failure
// notifications, new video frames) comes on the main run loop, and none comes after the player
// is released or the observer removed. When the current item plays to its end it leaves the
// queue, the next one (if any) starts, and kPlayerItemDidPlayToEndTimeNotification follows.
// The volume heard is the player's volume times the system output volume (AudioSession).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/media/PlayerItem.h"

namespace base {
class Timer;
}
namespace ui {
class Image;
}

namespace media {

class MpvCore;
struct MpvEvent;

class QueuePlayer : public std::enable_shared_from_this<QueuePlayer> {
public:
    // Starts paused with the first item loading.
    static std::shared_ptr<QueuePlayer> queuePlayerWithItems(std::vector<std::shared_ptr<PlayerItem>> items);
    ~QueuePlayer();
    QueuePlayer(const QueuePlayer&) = delete;
    QueuePlayer& operator=(const QueuePlayer&) = delete;

    // Items -------------------------------------------------------------------------------
    std::shared_ptr<PlayerItem> currentItem() const;
    const std::vector<std::shared_ptr<PlayerItem>>& items() const { return items_; }
    // The new item (or none) takes the current one's place; the rate stays as it was.
    void replaceCurrentItemWithPlayerItem(std::shared_ptr<PlayerItem> item);
    // Removing the current item starts the next one.
    void removeItem(const std::shared_ptr<PlayerItem>& item);
    void removeAllItems();

    // Playback ----------------------------------------------------------------------------
    void play() { setRate(1); }
    void pause() { setRate(0); }
    // 0 is paused; anything above plays at that speed.
    float rate() const { return rate_; }
    void setRate(float rate);
    // 0 to 1, this player's share of the system volume.
    float volume() const { return volume_; }
    void setVolume(float volume);

    // Time --------------------------------------------------------------------------------
    // Seconds of the current item's playhead (0 without one).
    double currentTime() const;
    // Seeks the current item; the completion says true once playback has settled there, false
    // when another seek, an item change or a failure came first (or there is no item). A seek
    // asked before the item is ready runs when it becomes ready.
    void seekToTime(double seconds, std::function<void(bool finished)> completion = {});

    using ObserverToken = uint64_t;
    // Calls `block` with the current time every `interval` seconds of the main loop's clock
    // while the player plays a ready item, and once after each finished seek.
    ObserverToken addPeriodicTimeObserverForInterval(double interval, std::function<void(double)> block);
    void removeTimeObserver(ObserverToken token);

    // Video -------------------------------------------------------------------------------
    // The newest frame of the current item, or none.
    std::shared_ptr<ui::Image> currentVideoFrame() const;
    // Told on the main loop when a new frame is there (player layers repaint).
    ObserverToken addVideoFrameObserver(std::function<void()> observer);
    void removeVideoFrameObserver(ObserverToken token);

private:
    QueuePlayer();
    void start();
    void loadCurrent();
    void leaveCurrent();
    void onCoreEvent(const MpvEvent& event);
    void failCurrent(const base::Error& error, bool afterReady);
    void finishSeek(bool finished);
    void issueSeek();
    void applyVolume();
    void firePeriodicObservers();
    void notifyFrameObservers();
    bool isCurrentEntry(int64_t entry) const;
    // Runs `task` on a later turn of the main loop while this player lives.
    void later(std::function<void(QueuePlayer&)> task);

    std::unique_ptr<MpvCore> core_;
    std::vector<std::shared_ptr<PlayerItem>> items_;
    // The playlist entry that plays the current item, and whether it is open.
    int64_t currentEntry_ = -1;
    bool currentLoaded_ = false;
    // The current item's last position mpv gave; it has none for a moment now and then.
    mutable double lastPosition_ = 0;
    // Counts loads, so a failure told later still concerns the load that caused it.
    uint64_t loadSerial_ = 0;
    float rate_ = 0;
    float volume_ = 1;

    struct PendingSeek {
        enum class State { Deferred, AwaitingReply, AwaitingRestart };
        State state = State::Deferred;
        uint64_t serial = 0;
        double seconds = 0;
        std::function<void(bool)> completion;
    };
    std::optional<PendingSeek> seek_;
    uint64_t nextSerial_ = 1;

    struct TimeObserver {
        std::shared_ptr<base::Timer> timer;
        std::shared_ptr<std::function<void(double)>> block;
    };
    std::map<ObserverToken, TimeObserver> timeObservers_;
    std::map<ObserverToken, std::shared_ptr<std::function<void()>>> frameObservers_;
    ObserverToken nextToken_ = 1;
    base::Observation systemVolume_;
};

}  // namespace media
