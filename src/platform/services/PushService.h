#pragma once
// Push notifications: registration, the device token and payloads, handed in by tests or tools.
//
// There is no push network here. The app registers; a driver (tests, a debugging tool) hands
// in a token or a payload and the registered receiver gets it on the main loop.

#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace services {

class PushService {
public:
    enum Types { Badge = 1, Sound = 2, Alert = 4 };
    // The launch-options key under which a launch from a push carries its payload.
    static constexpr const char* kLaunchOptionsRemoteNotificationKey = "remoteNotification";

    struct Receiver {
        std::function<void(const std::string& tokenBytes)> didRegister;
        std::function<void(const nlohmann::json& payload)> didReceive;
    };

    static PushService& shared();

    void registerForRemoteNotifications(int types, Receiver receiver);
    bool isRegistered() const;
    int registeredTypes() const;

    // Drivers: deliver a device token (raw bytes) or a payload to the registered receiver.
    void deliverToken(const std::string& tokenBytes);
    void deliverPayload(const nlohmann::json& payload);
    void reset();

private:
    mutable std::mutex mutex_;
    bool registered_ = false;
    int types_ = 0;
    Receiver receiver_;
};

}  // namespace services
