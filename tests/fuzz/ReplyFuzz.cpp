// A backend reply: Base64 of DES-encrypted JSON, or (for clients that do not decrypt) the JSON itself.

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/ApiResponse.h"
#include "net/NSString_DES.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    static const std::string key = appDESKey();
    try {
        if (const auto text = decryptUseDESWithkey(body, key)) ApiResponse::initWithJson(*text);
        ApiResponse::initWithJson(body);
    } catch (const std::exception&) {
        // The client catches what the reader throws and counts the reply as unreadable.
    }
    return 0;
}
