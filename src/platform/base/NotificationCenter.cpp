/*
 * Keeps observers in a map ordered by token, guarded by one mutex, and calls the handlers with
 * that mutex released. A handler may therefore add or remove observers, or post again, without
 * deadlocking. Observation ties one token to an owning object and removes it on destruction, reset
 * or move-assignment.
 */
#include "platform/base/NotificationCenter.h"

#include <vector>

namespace base {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Token token = next_++;
    // The handler is held by shared_ptr, so a post that has already copied it can still call it
    // after the entry is erased.
    observers_[token] = Entry{name, std::make_shared<Handler>(std::move(handler))};
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.erase(token);
}

void NotificationCenter::post(const std::string& name, const nlohmann::json& userInfo) {
    // A snapshot in token order, which is registration order. An observer added during delivery
    // does not receive this post.
    std::vector<std::pair<Token, std::shared_ptr<Handler>>> matching;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [token, entry] : observers_) {
            if (entry.name == name) matching.emplace_back(token, entry.handler);
        }
    }
    for (auto& [token, handler] : matching) {
        // An observer removed by an earlier handler of this same post is skipped.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!observers_.count(token)) continue;
        }
        (*handler)(name, userInfo);
    }
}

Observation::Observation(const std::string& name, NotificationCenter::Handler handler, NotificationCenter& center)
    : center_(&center), token_(center.addObserver(name, std::move(handler))) {}

Observation::~Observation() { reset(); }

Observation::Observation(Observation&& other) noexcept : center_(other.center_), token_(other.token_) {
    // A token of 0 marks an empty Observation; next_ starts at 1, so no registered token is 0.
    other.center_ = nullptr;
    other.token_ = 0;
}

Observation& Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        reset();
        center_ = other.center_;
        token_ = other.token_;
        other.center_ = nullptr;
        other.token_ = 0;
    }
    return *this;
}

void Observation::reset() {
    // An empty or moved-from Observation removes nothing, so destroying one is harmless.
    if (center_ && token_) center_->removeObserver(token_);
    center_ = nullptr;
    token_ = 0;
}

}  // namespace base
