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

// RFC 3986, 5.2.4, as written there: "." and ".." segments go, every other segment (empty ones
// included) stays as it is.
std::string removeDotSegments(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    auto dropLastSegment = [&out] {
        const size_t slash = out.rfind('/');
        out.erase(slash == std::string::npos ? 0 : slash);
    };
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../")) {
            in.remove_prefix(3);
            dropLastSegment();
        } else if (in == "/..") {
            in = "/";
            dropLastSegment();
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // The first segment, with the "/" before it.
            const size_t end = std::min(in.find('/', 1), in.size());
            out.append(in.substr(0, end));
            in.remove_prefix(end);
        }
    }
    return out;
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
    // The pieces of RFC 3986, appendix B: the authority ends at the first "/", "?" or "#", the
    // path at the first "?" or "#", the query at the first "#". They are kept, so that a playlist's
    // lines are resolved against its address without reading it again.
    size_t at = lead.size();
    for (; at < given.size() && given[at] != '/' && given[at] != '?' && given[at] != '#'; ++at) {
        // libcurl reads "http://h\@evil/" as user "h\" at host "evil", a web engine as host "h":
        // an address that two readers would send to different hosts is none.
        if (given[at] == '\\') return std::nullopt;
    }
    address.pathAt_ = at;
    while (at < given.size() && given[at] != '?' && given[at] != '#') ++at;
    address.queryAt_ = at;
    address.fragmentAt_ = std::min(given.find('#', at), given.size());
    address.text_ = given;
    return address;
}

std::optional<std::string> WebAddress::problem(std::string_view text) {
    if (parse(text)) return std::nullopt;
    if (text.empty()) return "it is empty";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == 0x7f) return "it holds a blank or a control character";
    }
    // Read again with any scheme, so that another one can be named.
    Url url(curl_url());
    const std::string given(text);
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
    if (part(url.get(), CURLUPART_PORT) == "0") return "its port is not a number from 1 to 65535";
    if (text.find('\\') != std::string_view::npos) return "it holds a backslash";
    // What is left: "http:/h" or "http:///h", which libcurl reads with a host and parse does not.
    return "it names no host right after \"//\"";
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
    // An absolute reference keeps its own text, dot segments and all, as lines always did.
    if (hasScheme(ref)) return parse(ref);

    // RFC 3986, 5.2.2, on the pieces as written (appendix B): the result is put together from
    // the texts themselves, since libcurl's own serialization would drop an empty query or
    // fragment and rewrite hosts and ports ("127.1", "[0:0:0:0:0:0:0:1]", ":0080", "a%2Db"), and
    // a segment's key is the MD5 of these very bytes. The base was split when it was parsed.
    const size_t fragmentAt = std::min(ref.find('#'), ref.size());
    const size_t queryAt = std::min(ref.find('?'), fragmentAt);
    const std::string_view refPath = std::string_view(ref).substr(0, queryAt);
    const std::string_view refRest = std::string_view(ref).substr(queryAt);

    std::string out;
    if (ref.starts_with("//")) {
        // The base's scheme as written, the reference's authority. An empty path is written "/",
        // which names the same resource for http.
        const size_t pathAt = std::min(ref.find('/', 2), queryAt);
        out = asciiForm(std::string_view(text_).substr(0, scheme_.size() + 1));
        out.append(ref, 0, pathAt);
        const std::string path = removeDotSegments(refPath.substr(pathAt));
        out += path.empty() ? "/" : path;
    } else if (queryAt == 0) {
        // No path ("", "?y", "#s"): the base's path as it stands, dot segments and all, and its
        // query unless the reference has one.
        out = asciiForm(std::string_view(text_).substr(0, ref.starts_with('?') ? queryAt_ : fragmentAt_));
    } else {
        out = asciiForm(std::string_view(text_).substr(0, pathAt_));
        if (ref.starts_with('/')) {
            out += removeDotSegments(refPath);
        } else {
            // 5.2.3: the base's path up to its last "/" (just "/" when it has none), then the
            // reference's. The base's own dot segments are removed with the reference's.
            const std::string_view basePath = std::string_view(text_).substr(pathAt_, queryAt_ - pathAt_);
            const size_t slash = basePath.rfind('/');
            std::string merged = slash == std::string_view::npos ? std::string("/")
                                                                 : asciiForm(basePath.substr(0, slash + 1));
            merged += refPath;
            out += removeDotSegments(merged);
        }
    }
    out += refRest;
    // libcurl checks what came of it: scheme, host, port, characters.
    return parse(out);
}

}  // namespace base
