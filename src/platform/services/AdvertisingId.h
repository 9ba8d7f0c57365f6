#pragma once
// The device's advertising identifier: a UUID made on first use and kept in the sandbox, apart
// from the vendor identifier, upper case.

#include <string>

namespace services {

class AdvertisingId {
public:
    static std::string identifier();
    // Forgets the cached identifier (tests that change the sandbox root).
    static void resetForTesting();
};

}  // namespace services
