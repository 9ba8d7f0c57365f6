#pragma once
// Plain libcurl calls and the reply cipher for the sample backend's tests.

#include <curl/curl.h>

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tools_test {

struct Fetched {
    CURLcode result = CURLE_OK;
    long status = 0;
    std::string body;
    std::string contentType;
    // Where a redirect points (not followed).
    std::string location;
};

Fetched get(const std::string& url, long timeoutMs = 20000);
Fetched post(const std::string& url, const std::string& form, long timeoutMs = 20000);
// A request of that method with no body and no Content-Length, as `curl -X POST url` sends.
Fetched bodiless(const std::string& method, const std::string& url, long timeoutMs = 20000);

// The decrypted JSON of an enveloped body, or nothing when it does not decrypt or parse.
std::optional<nlohmann::ordered_json> open(const std::string& body);
// GET with the app's envelope query and the decrypted reply; fails the test when it does not open.
nlohmann::ordered_json reply(const std::string& url);

// Percent escapes for a query value (UTF-8 bytes).
std::string escape(const std::string& text);

}  // namespace tools_test
