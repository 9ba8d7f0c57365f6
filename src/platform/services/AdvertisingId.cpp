#include "platform/services/AdvertisingId.h"

#include <mutex>

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Sandbox.h"

namespace services {

namespace {
std::mutex gMutex;
std::string gIdentifier;
}  // namespace

std::string AdvertisingId::identifier() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gIdentifier.empty()) return gIdentifier;
    const std::string path = base::Sandbox::preferences() + "/advertising-identifier";
    if (auto stored = base::Files::readText(path); stored && stored->size() == 36) {
        gIdentifier = *stored;
        return gIdentifier;
    }
    gIdentifier = base::Device::makeUUID();
    base::Files::writeAtomically(path, gIdentifier);
    return gIdentifier;
}

void AdvertisingId::resetForTesting() {
    std::lock_guard<std::mutex> lock(gMutex);
    gIdentifier.clear();
}

}  // namespace services
