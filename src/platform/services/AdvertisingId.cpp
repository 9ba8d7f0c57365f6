/*
 * Caches the identifier that base::Device::storedUUID returns, under a mutex; it is read once and
 * kept until resetForTesting clears the cache.
 */
#include "platform/services/AdvertisingId.h"

#include <mutex>

#include "platform/base/Bundle.h"

namespace services {

namespace {
std::mutex gMutex;
std::string gIdentifier;
}  // namespace

std::string AdvertisingId::identifier() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gIdentifier.empty()) gIdentifier = base::Device::storedUUID("advertising-identifier");
    return gIdentifier;
}

void AdvertisingId::resetForTesting() {
    std::lock_guard<std::mutex> lock(gMutex);
    gIdentifier.clear();
}

}  // namespace services
