/*
 * Answers bundle facts from Settings with fixed defaults, and gives the device a random version-4
 * UUID kept in the sandbox's preferences. vendorIdentifier caches the stored UUID in a
 * process-wide string under a mutex, so the file is read or written once until resetForTesting
 * clears the cache. storedUUID reuses a kept value only when it is 36 characters long; anything
 * else is replaced by a fresh one.
 */
#include "platform/base/Bundle.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "platform/base/Files.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Settings.h"

namespace base {

std::string Bundle::infoValue(const std::string& key) {
    if (key == "CFBundleDisplayName") return displayName();
    if (key == "CFBundleShortVersionString") return shortVersion();
    if (key == "CFBundleIdentifier") return identifier();
    // Any other key gives the empty string.
    return {};
}

std::string Bundle::displayName() { return Settings::value("display_name", "追影"); }
std::string Bundle::shortVersion() { return Settings::value("short_version", "3.2.1"); }
std::string Bundle::identifier() { return Settings::value("bundle_identifier", "com.reelcache.player"); }

namespace {
std::mutex gDeviceMutex;
std::string gVendorId;
}  // namespace

std::string Device::makeUUID() {
    // Each thread has its own generator, seeded once from random_device, so no lock is needed.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    unsigned char bytes[16];
    // Two 64-bit draws fill the 16 bytes, each draw spread lowest byte first over eight bytes.
    for (int i = 0; i < 16; i += 8) {
        const uint64_t r = rng();
        for (int j = 0; j < 8; ++j) bytes[i + j] = static_cast<unsigned char>(r >> (8 * j));
    }
    // Sets the version nibble to 4 and the variant's top bits to 10, as random UUIDs carry them.
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    // 32 hex digits, four dashes and the terminating null make 37.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7],
                  bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

std::string Device::storedUUID(const std::string& name) {
    const std::string path = Sandbox::preferences() + "/" + name;
    // Only the length is checked, not the characters.
    if (auto stored = Files::readText(path); stored && stored->size() == 36) return *stored;
    std::string fresh = makeUUID();
    // A missing or wrong-length file gets a new UUID, written through a temporary file and a
    // rename.
    Files::writeAtomically(path, fresh);
    return fresh;
}

std::string Device::vendorIdentifier() {
    std::lock_guard<std::mutex> lock(gDeviceMutex);
    // Empty means not yet loaded; storedUUID never returns an empty string, so the load happens
    // once.
    if (gVendorId.empty()) gVendorId = storedUUID("vendor-identifier");
    return gVendorId;
}

void Device::resetForTesting() {
    std::lock_guard<std::mutex> lock(gDeviceMutex);
    gVendorId.clear();
}

}  // namespace base
