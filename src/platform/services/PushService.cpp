/*
 * Holds one push registration (the types and a pair of handlers) in a process-wide instance behind
 * a mutex. Drivers hand in a token or a payload, and the current handler is posted to run on the
 * main loop. Each call registers over the previous one, and reset clears it.
 */
#include "platform/services/PushService.h"

#include "platform/base/RunLoop.h"

namespace services {

PushService& PushService::shared() {
    static PushService instance;
    return instance;
}

void PushService::registerForRemoteNotifications(int types, Receiver receiver) {
    std::lock_guard<std::mutex> lock(mutex_);
    registered_ = true;
    types_ = types;
    receiver_ = std::move(receiver);
}

bool PushService::isRegistered() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return registered_;
}

int PushService::registeredTypes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return types_;
}

void PushService::deliverToken(const std::string& tokenBytes) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The handler is copied under the lock and posted after the lock is released, so it runs
        // without the lock held and a later register or reset doesn't change a delivery already
        // posted; with no handler registered nothing is posted.
        handler = receiver_.didRegister;
    }
    if (handler) base::postToMain([handler, tokenBytes] { handler(tokenBytes); });
}

void PushService::deliverPayload(const nlohmann::json& payload) {
    std::function<void(const nlohmann::json&)> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handler = receiver_.didReceive;
    }
    // The payload is captured by value, so the caller's JSON may go away before the main loop runs
    // the handler.
    if (handler) base::postToMain([handler, payload] { handler(payload); });
}

void PushService::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    registered_ = false;
    types_ = 0;
    receiver_ = {};
}

}  // namespace services
