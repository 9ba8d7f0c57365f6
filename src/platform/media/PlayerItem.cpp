/*
 * Holds one playable address and what its queue player reports about it, and tells status
 * observers and duration loads. QueuePlayer drives the private side: attach when queued, then
 * becomeReady or fail as mpv reports, then detach when the item leaves. Public callers only
 * observe and ask for the duration. Completions that could run inside the caller's own call are
 * posted to the main loop and dropped if the item is gone by then.
 */
#include "platform/media/PlayerItem.h"

#include <atomic>

#include "platform/base/RunLoop.h"
#include "platform/base/Text.h"
#include "platform/media/QueuePlayer.h"

namespace media {

namespace {
// Starts at 1, so 0, which itemIdOf returns for a missing or malformed id, never names an item.
std::atomic<uint64_t> gNextItemId{1};
}

std::shared_ptr<PlayerItem> PlayerItem::playerItemWithURL(const std::string& url) {
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<PlayerItem>(new PlayerItem(url));
}

PlayerItem::PlayerItem(std::string url) : url_(std::move(url)), itemId_(gNextItemId++) {}

std::string PlayerItem::fileURLWithPath(const std::string& path) {
    std::string out = "file://";
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        out += base::Text::percentEncode(path.substr(start, end - start));
        if (slash == std::string::npos) break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

uint64_t PlayerItem::itemIdOf(const nlohmann::json& userInfo) {
    if (!userInfo.is_object()) return 0;
    auto it = userInfo.find("item");
    // Only an unsigned JSON number counts; a negative value, a fraction, a string or a missing key
    // gives 0.
    return it != userInfo.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
}

double PlayerItem::currentTime() const {
    if (auto player = player_.lock()) {
        // The player is asked only while this item is still its current one; a queued item or one
        // that has left gives lastTime_, set by detach.
        if (player->currentItem().get() == this) return player->currentTime();
    }
    return lastTime_;
}

PlayerItem::ObserverToken PlayerItem::addStatusObserver(StatusObserver observer) {
    const ObserverToken token = nextToken_++;
    statusObservers_[token] = std::make_shared<StatusObserver>(std::move(observer));
    return token;
}

void PlayerItem::removeStatusObserver(ObserverToken token) { statusObservers_.erase(token); }

void PlayerItem::loadDurationAsynchronously(std::function<void(KeyValueStatus)> completion) {
    if (!completion) return;
    if (durationStatus_ == KeyValueStatus::Loaded || durationStatus_ == KeyValueStatus::Failed) {
        // Already known: still answered on a later turn, as a load would be.
        std::weak_ptr<PlayerItem> weak = weak_from_this();
        const KeyValueStatus status = durationStatus_;
        base::postToMain([weak, status, completion = std::move(completion)] {
            if (weak.lock()) completion(status);
        });
        return;
    }
    // Later requests while Loading join the list, and becomeReady, fail or a cancelling detach
    // answers them all at once; a Cancelled duration starts loading again from here.
    durationStatus_ = KeyValueStatus::Loading;
    durationLoads_.push_back(std::move(completion));
}

void PlayerItem::attach(const std::shared_ptr<QueuePlayer>& player) { player_ = player; }

void PlayerItem::detach(double lastTime, bool cancelLoads) {
    lastTime_ = lastTime;
    player_.reset();
    // Without cancelLoads, or with nothing loading, the pending completions stay queued.
    if (!cancelLoads || durationStatus_ != KeyValueStatus::Loading) return;
    durationStatus_ = KeyValueStatus::Cancelled;
    // Told on a later turn: the caller is in the middle of changing the player's items.
    auto loads = std::move(durationLoads_);
    durationLoads_.clear();
    std::weak_ptr<PlayerItem> weak = weak_from_this();
    base::postToMain([weak, loads = std::move(loads)] {
        if (!weak.lock()) return;
        for (auto& load : loads) load(KeyValueStatus::Cancelled);
    });
}

void PlayerItem::becomeReady(double duration) {
    if (status_ != PlayerItemStatus::Unknown) return;
    duration_ = duration;
    // self keeps the item alive while completions and observers run, in case one of them drops the
    // last outside reference.
    auto self = shared_from_this();
    finishDurationLoads(KeyValueStatus::Loaded);
    setStatus(PlayerItemStatus::ReadyToPlay);
}

void PlayerItem::fail(const base::Error& error) {
    if (status_ == PlayerItemStatus::Failed) return;
    error_ = error;
    auto self = shared_from_this();
    // A failure after the duration loaded leaves durationStatus_ at Loaded.
    if (durationStatus_ != KeyValueStatus::Loaded) finishDurationLoads(KeyValueStatus::Failed);
    setStatus(PlayerItemStatus::Failed);
}

void PlayerItem::setStatus(PlayerItemStatus status) {
    if (status_ == status) return;
    status_ = status;
    // A copy of the tokens: an observer may remove itself or others while being told.
    std::vector<ObserverToken> tokens;
    for (auto& [token, observer] : statusObservers_) tokens.push_back(token);
    for (ObserverToken token : tokens) {
        auto it = statusObservers_.find(token);
        if (it == statusObservers_.end()) continue;
        auto observer = it->second;
        (*observer)(status);
        // An observer that set another status ends this round: the nested setStatus has already
        // told every observer the newer value.
        if (status_ != status) return;
    }
}

void PlayerItem::finishDurationLoads(KeyValueStatus status) {
    durationStatus_ = status;
    // Moved out before running, so the list is empty whatever the completions do.
    auto loads = std::move(durationLoads_);
    durationLoads_.clear();
    for (auto& load : loads) load(status);
}

}  // namespace media
