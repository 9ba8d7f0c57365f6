#pragma once
// Facts about the app bundle and the device it runs on.

#include <string>

namespace base {

class Bundle {
public:
    // "CFBundleDisplayName", "CFBundleShortVersionString", "CFBundleIdentifier" and the like.
    static std::string infoValue(const std::string& key);
    static std::string displayName();
    static std::string shortVersion();
    static std::string identifier();
};

class Device {
public:
    // The vendor identifier: a UUID made on first use and kept in the sandbox, upper case.
    static std::string vendorIdentifier();
    // A fresh random UUID in upper case.
    static std::string makeUUID();
    // The UUID kept in the sandbox's preferences under `name`, made and kept on first use.
    static std::string storedUUID(const std::string& name);
    // Forgets the cached identifier (tests that change the sandbox root).
    static void resetForTesting();
};

}  // namespace base
