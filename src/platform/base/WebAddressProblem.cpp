/*
 * Explains why WebAddress::parse refused a text, or returns nothing when it accepts it. Cheap byte
 * checks come first, then libcurl's URL parser classifies the text, then the scheme, a zero port
 * and backslashes are checked in turn. Each later step runs only when the earlier ones found
 * nothing.
 */
#include "platform/base/WebAddressProblem.h"

#include <curl/curl.h>

#include <memory>

#include "platform/base/Text.h"
#include "platform/base/WebAddress.h"

namespace base {

namespace {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Copies one component out of the libcurl handle and frees libcurl's string; nullopt when the
// component is absent or the call fails.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(url, which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

}  // namespace

std::optional<std::string> WebAddressProblem::of(std::string_view text) {
    if (WebAddress::parse(text)) return std::nullopt;
    if (text.empty()) return "it is empty";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == 0x7f) return "it holds a blank or a control character";
    }
    // libcurl reads any scheme here, so that another one can be named.
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    const std::string given(text);
    // A handle that could not be made counts as out of memory, which the switch's default words as
    // a non-http address.
    const CURLUcode code = url ? curl_url_set(url.get(), CURLUPART_URL, given.c_str(), CURLU_NON_SUPPORT_SCHEME)
                               : CURLUE_OUT_OF_MEMORY;
    switch (code) {
    case CURLUE_OK: break;
    case CURLUE_BAD_PORT_NUMBER: return "its port is not a number from 1 to 65535";
    case CURLUE_NO_HOST: return "it names no host";
    case CURLUE_BAD_HOSTNAME: return "its host is not a host name";
    default: return "it is not an http or https address";
    }
    const std::string scheme = Text::toLower(part(url.get(), CURLUPART_SCHEME).value_or(""));
    if (scheme != "http" && scheme != "https") return "its scheme is \"" + scheme + "\", not http or https";
    // Port 0 passed libcurl without an error code above, so it is refused here with the same words
    // as a bad port.
    if (part(url.get(), CURLUPART_PORT) == "0") return "its port is not a number from 1 to 65535";
    if (text.find('\\') != std::string_view::npos) return "it holds a backslash";
    // What is left: "http:/h" or "http:///h", which libcurl reads with a host and WebAddress does not.
    return "it names no host right after \"//\"";
}

}  // namespace base
