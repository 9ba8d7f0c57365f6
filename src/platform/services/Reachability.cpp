/*
 * Reports network status to monitors from the first source that has one: a simulated status set by
 * tests, the "network_status" setting, or the machine's interfaces under /sys/class/net. The
 * simulation and the set of started monitors are file-wide and share one mutex. A started monitor
 * polls every two seconds on a repeating timer and posts a change notice only when the status
 * differs from the last one it saw. setSimulatedStatus also posts an immediate poll to every
 * started monitor.
 */
#include "platform/services/Reachability.h"

#include <filesystem>
#include <mutex>
#include <set>

#include "platform/base/Files.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Settings.h"
#include "platform/base/Text.h"

namespace services {

namespace {
std::mutex gMutex;
std::optional<NetworkStatus> gSimulated;
std::set<Reachability*> gStarted;
// How often a started monitor looks at the machine's interfaces.
constexpr double kPollSeconds = 2.0;

// Case is ignored, so "WiFi" gives ReachableViaWiFi; an absent or unknown value gives nullopt and
// the caller falls through to the machine's interfaces.
std::optional<NetworkStatus> configuredStatus() {
    auto text = base::Settings::find("network_status");
    if (!text) return std::nullopt;
    const std::string value = base::Text::toLower(*text);
    if (value == "wifi") return NetworkStatus::ReachableViaWiFi;
    if (value == "wwan") return NetworkStatus::ReachableViaWWAN;
    if (value == "none") return NetworkStatus::NotReachable;
    return std::nullopt;
}
}  // namespace

Reachability::Reachability(std::string host, bool localWiFi) : host_(std::move(host)), localWiFi_(localWiFi) {}

Reachability::~Reachability() { stopNotifier(); }

std::shared_ptr<Reachability> Reachability::reachabilityWithHostName(const std::string& host) {
    // The factories use new because the constructor is private; a shared_ptr owner is needed for
    // weak_from_this in startNotifier.
    return std::shared_ptr<Reachability>(new Reachability(host, false));
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    return std::shared_ptr<Reachability>(new Reachability({}, false));
}

std::shared_ptr<Reachability> Reachability::reachabilityForLocalWiFi() {
    return std::shared_ptr<Reachability>(new Reachability({}, true));
}

NetworkStatus Reachability::machineStatus() {
    namespace fs = std::filesystem;
    // With the error_code overload, a missing /sys/class/net yields no entries and so NotReachable
    // instead of an exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/sys/class/net", ec)) {
        const std::string name = entry.path().filename().string();
        // Loopback is skipped; the first other interface whose trimmed operstate reads "up"
        // decides, and it counts as WiFi.
        if (name == "lo") continue;
        const auto state = base::Files::readText(entry.path().string() + "/operstate");
        if (state && base::Text::trim(*state) == "up") return NetworkStatus::ReachableViaWiFi;
    }
    return NetworkStatus::NotReachable;
}

NetworkStatus Reachability::currentReachabilityStatus() const {
    NetworkStatus status;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        // Order of precedence: simulation, then setting, then interfaces, all read under the lock.
        if (gSimulated) status = *gSimulated;
        else if (auto configured = configuredStatus()) status = *configured;
        else status = machineStatus();
    }
    // The local-WiFi monitor knows only WiFi or nothing.
    if (localWiFi_ && status == NetworkStatus::ReachableViaWWAN) return NetworkStatus::NotReachable;
    return status;
}

bool Reachability::startNotifier() {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gStarted.insert(this);
    }
    // Seeded with the status at start, so the first tick posts nothing unless the status has
    // changed since.
    lastSeen_ = currentReachabilityStatus();
    std::weak_ptr<Reachability> weak = weak_from_this();
    // The timer holds only a weak pointer, so it doesn't keep the monitor alive; the destructor
    // stops the notifier.
    timer_ = base::Timer::scheduled(kPollSeconds, true, [weak](base::Timer&) {
        if (auto self = weak.lock()) self->poll();
    });
    return true;
}

void Reachability::stopNotifier() {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gStarted.erase(this);
    }
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void Reachability::poll() {
    const NetworkStatus now = currentReachabilityStatus();
    // Equal statuses post nothing; WiFi then NotReachable posts {"status": 0}.
    if (lastSeen_ && *lastSeen_ == now) return;
    lastSeen_ = now;
    base::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification,
                                                   {{"status", static_cast<int>(now)}});
}

void Reachability::setSimulatedStatus(std::optional<NetworkStatus> status) {
    std::set<Reachability*> started;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gSimulated = status;
        // The set is copied under the lock so the posting loop runs without holding it.
        started = gStarted;
    }
    // Tell started monitors at once, on the main loop, as a real change would arrive.
    for (Reachability* monitor : started) {
        std::weak_ptr<Reachability> weak = monitor->weak_from_this();
        // Each poll is posted rather than run here, so notices reach listeners on the main loop.
        base::postToMain([weak] {
            if (auto self = weak.lock()) self->poll();
        });
    }
}

}  // namespace services
