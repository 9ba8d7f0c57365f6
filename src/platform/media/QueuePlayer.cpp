/*
 * Plays a queue of PlayerItems one after another on a single MpvCore, with the front of the queue
 * as the current item. MpvCore's events arrive on its own threads and are posted to the main loop.
 * There onCoreEvent matches them to the current item by the playlist entry id that load returned,
 * so events of a replaced file are ignored. loadCurrent starts whatever is at the front;
 * leaveCurrent, an end or a failure takes the current item out of play. Seeks, periodic time
 * observers, frame observers and volume sit on top, and callbacks that could re-enter a caller are
 * deferred with later().
 */
#include "platform/media/QueuePlayer.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Text.h"
#include "platform/base/Timer.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MpvCore.h"

namespace media {

namespace {

// Codes for failures found before mpv plays anything; failures that mpv reports carry mpv's own
// error code.
constexpr long kUnsupportedAddress = -1000;
constexpr long kNoPlayer = -1001;

// What mpv is given for an item's address: http(s) URLs as they are, file URLs and absolute
// paths as plain paths. Nothing else: mpv's other protocols (lavfi, edl, fd, memory ...) would
// let an address from outside read files or run filters.
std::optional<std::string> playableAddress(const std::string& url) {
    if (!url.empty() && url.front() == '/') return url;
    const size_t colon = url.find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme == "http" || scheme == "https") return url;
    if (scheme != "file") return std::nullopt;
    std::string rest = url.substr(colon + 1);
    if (rest.rfind("//", 0) == 0) {
        const size_t slash = rest.find('/', 2);
        const std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    std::string path = base::Text::percentDecode(rest);
    // A decoded NUL would cut short the C string handed to mpv, so such a path is refused, as is a
    // relative one. Plain paths starting with "/" were returned above without decoding.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

}  // namespace

std::shared_ptr<QueuePlayer> QueuePlayer::queuePlayerWithItems(std::vector<std::shared_ptr<PlayerItem>> items) {
    auto player = std::shared_ptr<QueuePlayer>(new QueuePlayer());
    // start must run once the shared_ptr exists, because it takes weak_from_this for the core's
    // callback.
    player->start();
    for (auto& item : items) {
        if (!item) continue;
        // An item still held by a live player is skipped and logged, so an item sits in at most
        // one queue.
        if (auto other = item->player_.lock()) {
            base::log("QueuePlayer: an item already in a player was not queued");
            continue;
        }
        item->attach(player);
        player->items_.push_back(item);
    }
    player->loadCurrent();
    return player;
}

QueuePlayer::QueuePlayer() = default;

void QueuePlayer::start() {
    std::weak_ptr<QueuePlayer> weak = weak_from_this();
    // The sink runs on MpvCore's threads and only posts the event; the weak pointer drops events
    // that arrive after the player is gone.
    core_ = std::make_unique<MpvCore>([weak](const MpvEvent& event) {
        base::postToMain([weak, event] {
            if (auto self = weak.lock()) self->onCoreEvent(event);
        });
    });
    core_->setPaused(true);
    // The system output volume scales this player's volume, so each change of it is applied again.
    systemVolume_ = base::Observation(kSystemVolumeDidChangeNotification, [weak](const std::string&, const nlohmann::json&) {
        if (auto self = weak.lock()) self->applyVolume();
    });
    applyVolume();
}

QueuePlayer::~QueuePlayer() {
    // Timers are stopped first, so none stays scheduled for a player being destroyed.
    for (auto& [token, observer] : timeObservers_) observer.timer->invalidate();
    timeObservers_.clear();
    systemVolume_.reset();
    // Items keep their pending duration loads: nothing is told from a player being released.
    for (auto& item : items_) item->player_.reset();
    // The core goes last; its destructor joins its threads, and anything they post finds the weak
    // pointer expired.
    core_.reset();
}

std::shared_ptr<PlayerItem> QueuePlayer::currentItem() const { return items_.empty() ? nullptr : items_.front(); }

void QueuePlayer::replaceCurrentItemWithPlayerItem(std::shared_ptr<PlayerItem> item) {
    auto current = currentItem();
    if (item == current) return;
    if (item) {
        // An item in another player is refused; one already further down this queue is taken out
        // and moved to the front.
        if (auto other = item->player_.lock(); other && other.get() != this) {
            base::log("QueuePlayer: an item already in another player was not taken");
            return;
        }
        items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
    }
    if (current) {
        // The old current item is detached with its playhead before the new one takes the front.
        leaveCurrent();
        items_.erase(items_.begin());
    }
    if (item) {
        item->attach(shared_from_this());
        items_.insert(items_.begin(), item);
    }
    // For a null item this loads the next queued item, or stops the core when the queue is now
    // empty.
    loadCurrent();
}

void QueuePlayer::removeItem(const std::shared_ptr<PlayerItem>& item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    if (it == items_.begin()) {
        leaveCurrent();
        items_.erase(items_.begin());
        loadCurrent();
        return;
    }
    item->detach(item->lastTime_, true);
    items_.erase(it);
}

void QueuePlayer::removeAllItems() {
    if (items_.empty()) return;
    leaveCurrent();
    // leaveCurrent has already detached the front item; the others are detached here, and
    // loadCurrent then stops the core because the queue is empty.
    auto rest = std::move(items_);
    items_.clear();
    for (size_t i = 1; i < rest.size(); ++i) rest[i]->detach(rest[i]->lastTime_, true);
    loadCurrent();
}

void QueuePlayer::setRate(float rate) {
    // Zero, negative and NaN rates all mean paused; speed is sent only for a positive rate, so mpv
    // keeps its last speed while paused.
    if (!(rate > 0)) rate = 0;
    rate_ = rate;
    if (rate > 0) core_->setSpeed(rate);
    core_->setPaused(rate == 0);
}

void QueuePlayer::setVolume(float volume) {
    // NaN is ignored, since std::clamp would pass it straight through.
    if (std::isnan(volume)) return;
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    applyVolume();
}

double QueuePlayer::currentTime() const {
    if (!currentItem()) return 0;
    // Before the file loads, a pending seek's target is reported, so an early seek reads back at
    // once.
    if (!currentLoaded_) return seek_ ? seek_->seconds : 0;
    // mpv has no position while a seek settles or a damaged frame ends a partial file: the
    // playhead has not gone back to 0, so the seek's target or the last position stands.
    const double position = core_->timePosition();
    if (position >= 0) {
        lastPosition_ = position;
    } else if (seek_) {
        return seek_->seconds;
    }
    return lastPosition_;
}

void QueuePlayer::seekToTime(double seconds, std::function<void(bool)> completion) {
    // A new seek cancels the previous one, whose completion is told false.
    finishSeek(false);
    auto item = currentItem();
    if (!item || item->status() == PlayerItemStatus::Failed) {
        if (completion) later([completion](QueuePlayer&) { completion(false); });
        return;
    }
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    seek_ = PendingSeek{PendingSeek::State::Deferred, 0, seconds, std::move(completion)};
    // Before the file loads the seek stays Deferred and is sent from the Loaded event.
    if (currentLoaded_) issueSeek();
}

QueuePlayer::ObserverToken QueuePlayer::addPeriodicTimeObserverForInterval(double interval,
                                                                           std::function<void(double)> block) {
    const ObserverToken token = nextToken_++;
    // Intervals are at least 10 ms; a NaN interval becomes 10 ms too.
    if (!(interval > 0.01)) interval = 0.01;
    std::weak_ptr<QueuePlayer> weak = weak_from_this();
    auto shared = std::make_shared<std::function<void(double)>>(std::move(block));
    auto timer = base::Timer::scheduled(interval, true, [weak, token](base::Timer&) {
        auto self = weak.lock();
        // Ticks are skipped while paused or before the file loads.
        if (!self || self->rate_ <= 0 || !self->currentLoaded_) return;
        auto it = self->timeObservers_.find(token);
        if (it == self->timeObservers_.end()) return;
        // Copied before the call, so an observer that removes itself keeps its function alive
        // until it returns.
        auto block = it->second.block;
        (*block)(self->currentTime());
    });
    timeObservers_[token] = TimeObserver{std::move(timer), std::move(shared)};
    return token;
}

void QueuePlayer::removeTimeObserver(ObserverToken token) {
    auto it = timeObservers_.find(token);
    if (it == timeObservers_.end()) return;
    it->second.timer->invalidate();
    timeObservers_.erase(it);
}

std::shared_ptr<ui::Image> QueuePlayer::currentVideoFrame() const { return core_->latestFrame(); }

QueuePlayer::ObserverToken QueuePlayer::addVideoFrameObserver(std::function<void()> observer) {
    const ObserverToken token = nextToken_++;
    frameObservers_[token] = std::make_shared<std::function<void()>>(std::move(observer));
    return token;
}

void QueuePlayer::removeVideoFrameObserver(ObserverToken token) { frameObservers_.erase(token); }

// Private ----------------------------------------------------------------------------------

void QueuePlayer::loadCurrent() {
    // Cleared first, so events of the previous file no longer match isCurrentEntry.
    currentEntry_ = -1;
    currentLoaded_ = false;
    if (core_->latestFrame()) {
        // The old picture goes; layers repaint without it.
        core_->clearFrame();
        later([](QueuePlayer& self) { self.notifyFrameObservers(); });
    }
    // The serial marks this load; the deferred failure below applies only if no later load has
    // started and the item is still current.
    const uint64_t serial = ++loadSerial_;
    auto item = currentItem();
    if (!item) {
        core_->stop();
        return;
    }
    std::optional<base::Error> error;
    if (auto address = playableAddress(item->url()); !address) {
        error = base::Error{kPlayerItemErrorDomain, kUnsupportedAddress, "unsupported address"};
    } else if (!core_->isValid()) {
        error = base::Error{kPlayerItemErrorDomain, kNoPlayer, "no media player"};
    } else {
        currentEntry_ = core_->load(*address);
        if (currentEntry_ < 0) error = base::Error{kPlayerItemErrorDomain, kNoPlayer, "loading failed"};
    }
    if (error) {
        // The previous file is stopped even though nothing new plays, so it does not go on behind
        // a failed item.
        core_->stop();
        // Told on a later turn, like any other status change, once observers are in place.
        later([item, serial, error = *error](QueuePlayer& self) {
            if (self.loadSerial_ == serial && self.currentItem() == item) self.failCurrent(error, false);
        });
    }
}

void QueuePlayer::leaveCurrent() {
    finishSeek(false);
    // currentTime is read before currentLoaded_ is cleared; afterwards it would report 0 instead
    // of the playhead.
    if (auto item = currentItem()) item->detach(currentTime(), true);
    currentLoaded_ = false;
    currentEntry_ = -1;
}

bool QueuePlayer::isCurrentEntry(int64_t entry) const {
    // A negative currentEntry_ means nothing is loading, so no event matches, not even one
    // carrying -1.
    return currentItem() && currentEntry_ >= 0 && entry == currentEntry_;
}

void QueuePlayer::onCoreEvent(const MpvEvent& event) {
    // Keeps the player alive while observers and notifications run, in case one drops the last
    // outside reference.
    auto keepAlive = shared_from_this();
    switch (event.kind) {
    case MpvEvent::Kind::Frame:
        // Lets the core post the next Frame event; until then newer frames only replace the stored
        // one.
        core_->frameDelivered();
        notifyFrameObservers();
        break;
    case MpvEvent::Kind::Loaded: {
        if (!isCurrentEntry(event.entry)) return;
        currentLoaded_ = true;
        lastPosition_ = 0;
        const int64_t entry = currentEntry_;
        currentItem()->becomeReady(event.duration);
        // An observer may have moved on to another item meanwhile.
        if (currentEntry_ == entry && seek_ && seek_->state == PendingSeek::State::Deferred) issueSeek();
        break;
    }
    case MpvEvent::Kind::Failed:
        if (!isCurrentEntry(event.entry)) return;
        // After Loaded the item keeps its status and a failed-to-end notification is posted
        // instead.
        failCurrent(base::Error{kPlayerItemErrorDomain, event.error, event.message}, currentLoaded_);
        break;
    case MpvEvent::Kind::Ended: {
        if (!isCurrentEntry(event.entry)) return;
        auto item = currentItem();
        finishSeek(false);
        // The ended item is detached at its duration and removed, and the next one is loaded
        // before the notification, so its observers already see the next item as current.
        item->detach(item->duration(), true);
        items_.erase(items_.begin());
        currentEntry_ = -1;
        currentLoaded_ = false;
        loadCurrent();
        base::NotificationCenter::defaultCenter().post(kPlayerItemDidPlayToEndTimeNotification,
                                                       {{"item", item->itemId()}});
        break;
    }
    case MpvEvent::Kind::Restart:
        // Only a seek whose reply has already arrived is completed; the Restart after loading,
        // with no seek pending, is ignored.
        if (seek_ && seek_->state == PendingSeek::State::AwaitingRestart) {
            finishSeek(true);
            firePeriodicObservers();
        }
        break;
    case MpvEvent::Kind::Reply:
        // Replies to a seek that has since been replaced carry an older serial and are ignored.
        if (seek_ && seek_->state == PendingSeek::State::AwaitingReply && seek_->serial == event.reply) {
            if (event.error < 0) {
                finishSeek(false);
            } else {
                seek_->state = PendingSeek::State::AwaitingRestart;
            }
        }
        break;
    case MpvEvent::Kind::Started:
    case MpvEvent::Kind::Stopped:
        break;
    }
}

void QueuePlayer::failCurrent(const base::Error& error, bool afterReady) {
    auto item = currentItem();
    if (!item) return;
    finishSeek(false);
    currentLoaded_ = false;
    // mpv is idle after a failure, except after a playlist it would go on playing.
    core_->stop();
    if (!afterReady) {
        item->fail(error);
        return;
    }
    // The item stays current and ReadyToPlay; only its error changes.
    item->error_ = error;
    base::NotificationCenter::defaultCenter().post(
        kPlayerItemFailedToPlayToEndTimeNotification,
        {{"item", item->itemId()},
         {"error", {{"domain", error.domain}, {"code", error.code}, {"description", error.description}}}});
}

void QueuePlayer::finishSeek(bool finished) {
    if (!seek_) return;
    // The seek is cleared before its completion is scheduled, and the completion runs on a later
    // turn, so it may start a new seek.
    auto completion = std::move(seek_->completion);
    seek_.reset();
    if (completion) later([completion, finished](QueuePlayer&) { completion(finished); });
}

void QueuePlayer::issueSeek() {
    // Each send gets a fresh serial, which its Reply event must carry back.
    seek_->serial = nextSerial_++;
    if (core_->seek(seek_->seconds, seek_->serial)) {
        seek_->state = PendingSeek::State::AwaitingReply;
    } else {
        finishSeek(false);
    }
}

void QueuePlayer::applyVolume() {
    // mpv's volume runs from 0 to 100: a player volume of 0.5 and an output volume of 0.8 send 40.
    core_->setVolume(100.0 * volume_ * AudioSession::sharedInstance().outputVolume());
}

void QueuePlayer::firePeriodicObservers() {
    // Tokens are copied first, so an observer may add or remove observers while the list is
    // walked.
    std::vector<ObserverToken> tokens;
    for (auto& [token, observer] : timeObservers_) tokens.push_back(token);
    for (ObserverToken token : tokens) {
        auto it = timeObservers_.find(token);
        if (it == timeObservers_.end()) continue;
        auto block = it->second.block;
        (*block)(currentTime());
    }
}

void QueuePlayer::notifyFrameObservers() {
    std::vector<ObserverToken> tokens;
    for (auto& [token, observer] : frameObservers_) tokens.push_back(token);
    for (ObserverToken token : tokens) {
        auto it = frameObservers_.find(token);
        if (it == frameObservers_.end()) continue;
        auto observer = it->second;
        (*observer)();
    }
}

void QueuePlayer::later(std::function<void(QueuePlayer&)> task) {
    std::weak_ptr<QueuePlayer> weak = weak_from_this();
    // A task is dropped if the player is gone by the time the main loop runs it.
    base::postToMain([weak, task = std::move(task)] {
        if (auto self = weak.lock()) task(*self);
    });
}

}  // namespace media
