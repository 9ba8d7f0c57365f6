#include "platform/base/WebAddress.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "platform/base/Text.h"

namespace base {

namespace {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(url, which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

// Bytes outside ASCII and blanks as %XX, upper-case hex (the form RFC 3986 recommends); the rest
// as it is. libcurl's own join escapes the same bytes but in lower case, and a blank after the
// "?" as "+", so it is given nothing to escape. A segment's key is the MD5 of its address, so
// these bytes must stay what they have always been.
std::string asciiForm(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || byte == ' ') {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// RFC 3986, 3.1: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), ended by ":". A reference
// with one is absolute; without, it is relative to its base.
bool hasScheme(std::string_view reference) {
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (reference.empty() || !alpha(reference[0])) return false;
    for (size_t i = 1; i < reference.size(); ++i) {
        const char c = reference[i];
        if (c == ':') return true;
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

}  // namespace

std::optional<WebAddress> WebAddress::parse(std::string_view text) {
    // A NUL would end the text early for libcurl, and for every C string after it.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string given(text);
    Url url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, given.c_str(), 0) != CURLUE_OK) return std::nullopt;
    WebAddress address;
    address.scheme_ = part(url.get(), CURLUPART_SCHEME).value_or("");
    if (address.scheme_ != "http" && address.scheme_ != "https") return std::nullopt;
    // libcurl also reads "http:/host/" and "http:///host/", taking the path's first segment for
    // the host; an address names its host right after "//".
    const std::string lead = Text::toLower(given.substr(0, address.scheme_.size() + 3));
    if (lead != address.scheme_ + "://" || given.compare(lead.size(), 1, "/") == 0) return std::nullopt;
    address.host_ = part(url.get(), CURLUPART_HOST).value_or("");
    if (address.host_.empty()) return std::nullopt;
    if (const auto port = part(url.get(), CURLUPART_PORT)) {
        // libcurl has checked it is a number up to 65535; no connection goes to port 0.
        int number = 0;
        for (const char c : *port) number = number * 10 + (c - '0');
        if (number < 1 || number > 65535) return std::nullopt;
        address.port_ = number;
    }
    address.hasQuery_ = part(url.get(), CURLUPART_QUERY).has_value();
    // libcurl drops an empty fragment; a "#" stands nowhere else in an address it took.
    address.hasFragment_ = given.find('#') != std::string::npos;
    address.text_ = given;
    return address;
}

std::optional<std::string> WebAddress::of(const std::string& text) {
    // A page address from outside may carry blanks and raw UTF-8, which a browser encodes on the
    // way; the encoded form is what is checked here, and what is loaded or fetched after. A blank
    // in the host stays refused: libcurl takes no "%20" there.
    auto address = parse(asciiForm(Text::trim(text)));
    if (!address) return std::nullopt;
    return address->text_;
}

std::optional<WebAddress> WebAddress::resolve(std::string_view reference) const {
    if (reference.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string ref = asciiForm(reference);
    if (hasScheme(ref)) return parse(ref);
    // "///x" names no host; libcurl would take "x" for one.
    if (ref.starts_with("///")) return std::nullopt;
    const std::string base = asciiForm(text_);

    // The result is put together from the texts as written: libcurl's own serialization would
    // drop an empty query or fragment and rewrite hosts and ports ("127.1", "[0:0:0:0:0:0:0:1]",
    // ":0080", "a%2Db"), and a segment's key is the MD5 of these very bytes. The pieces are the
    // ones of RFC 3986, appendix B: an authority ends at the first "/", "?" or "#", a query
    // starts at the first "?" before the first "#".
    const size_t fragmentAt = std::min(ref.find('#'), ref.size());
    const size_t pathEnd = std::min(ref.find('?'), fragmentAt);

    // No path of its own ("", "?y", "#s"): the base's path as it stands, dot segments and all,
    // with the reference's query, or else the base's query, and the reference's fragment.
    if (pathEnd == 0) {
        const size_t keep = ref.starts_with('?') ? base.find_first_of("?#") : base.find('#');
        return parse(base.substr(0, keep) + ref);
    }

    // Otherwise libcurl merges the path and removes its dot segments. The base's path is taken as
    // it stands, so that its own dot segments are merged with the reference as RFC 3986 does.
    Url url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
        return std::nullopt;
    }
    // The base's fragment never carries over, and libcurl's join would read a "/" in it as a folder.
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    if (curl_url_set(url.get(), CURLUPART_URL, ref.c_str(), 0) != CURLUE_OK) return std::nullopt;
    const auto path = part(url.get(), CURLUPART_PATH);
    if (!path) return std::nullopt;
    // The scheme and authority of the base as written, or of a "//" reference after the base's scheme.
    std::string head;
    if (ref.starts_with("//")) {
        head = base.substr(0, scheme_.size() + 1) + ref.substr(0, std::min(ref.find_first_of("/?#", 2), pathEnd));
    } else {
        head = base.substr(0, base.find_first_of("/?#", scheme_.size() + 3));
    }
    auto address = parse(head + *path + ref.substr(pathEnd));
    // The authority read here must be the one libcurl joined against.
    if (!address || address->host_ != part(url.get(), CURLUPART_HOST).value_or("")) return std::nullopt;
    return address;
}

}  // namespace base
