/*
 * Supplies the download gate's two network checks through one replaceable source, kept in a
 * function-local static behind a mutex. current() installs the platform source when the slot is
 * empty and returns a shared pointer, so a caller keeps a working source even if another thread
 * replaces it.
 */
#include "pipeline/DownloadReachability.h"

#include "platform/services/Reachability.h"

namespace {

// Asks the platform each time, as the gate must see the network of the moment.
class PlatformReachability : public DownloadReachability {
public:
    bool wifiReachable() const override {
        // Any status other than NotReachable counts as reachable.
        return services::Reachability::reachabilityForLocalWiFi()->currentReachabilityStatus() !=
               services::NetworkStatus::NotReachable;
    }
    bool internetReachable() const override {
        return services::Reachability::reachabilityForInternetConnection()->currentReachabilityStatus() !=
               services::NetworkStatus::NotReachable;
    }
};

}  // namespace

std::mutex& DownloadReachability::mutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<DownloadReachability>& DownloadReachability::slot() {
    static std::shared_ptr<DownloadReachability> s;
    return s;
}

std::shared_ptr<DownloadReachability> DownloadReachability::current() {
    std::lock_guard<std::mutex> lock(mutex());
    auto& source = slot();
    // The slot is filled here on first use and again after setCurrent with an empty pointer.
    if (!source) source = std::make_shared<PlatformReachability>();
    return source;
}

void DownloadReachability::setCurrent(std::shared_ptr<DownloadReachability> source) {
    std::lock_guard<std::mutex> lock(mutex());
    slot() = std::move(source);
}
