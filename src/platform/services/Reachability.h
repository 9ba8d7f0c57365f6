#pragma once
// The network monitor: not reachable, reachable by mobile data, or reachable by WiFi.
//
// A monitor started with startNotifier() posts kReachabilityChangedNotification (user info:
// {"status": int}) on the main loop whenever the status changes. The machine's own network is
// read from /sys/class/net: any wired or wireless link that is up counts as WiFi, since a
// desktop has no mobile data. The setting "network_status" ("wifi", "wwan", "none") and
// setSimulatedStatus() (tests) put a fixed status in place of the machine's.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/Timer.h"

namespace services {

enum class NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

inline constexpr const char* kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    static std::shared_ptr<Reachability> reachabilityWithHostName(const std::string& host);
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();
    static std::shared_ptr<Reachability> reachabilityForLocalWiFi();

    ~Reachability();
    bool startNotifier();
    void stopNotifier();
    NetworkStatus currentReachabilityStatus() const;
    const std::string& hostName() const { return host_; }

    // The status every monitor reports; nothing returns to the machine's own network.
    // Started monitors post a change notice when the status differs from the last one they saw.
    static void setSimulatedStatus(std::optional<NetworkStatus> status);
    // What the machine's interfaces say right now.
    static NetworkStatus machineStatus();

private:
    explicit Reachability(std::string host, bool localWiFi);
    void poll();

    std::string host_;
    bool localWiFi_;
    std::shared_ptr<base::Timer> timer_;
    std::optional<NetworkStatus> lastSeen_;
};

}  // namespace services
