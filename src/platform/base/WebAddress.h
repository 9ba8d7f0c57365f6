#pragma once
// WebAddress: an http or https address from outside (a reply, a page, a playlist line), checked
// once. The one place where an address is taken apart or a reference joined onto one.
//
//   parse(text)         the text as it is written, when it is such an address
//   of(text)            a page address from outside, trimmed and percent-encoded, when it is one
//   resolve(reference)  a reference (a playlist line) read against this address, as RFC 3986 says
//   text, scheme, host, port, hasQuery, hasFragment
//
// An address is taken when it reads as scheme "http" or "https" (any case), "//", a host, and a
// port from 1 to 65535 when it names one. A blank, a control character, another scheme, a
// missing host ("http:///etc/passwd", "http://:80/", "http://@/") or a bad port refuses it:
// every later request to it could only fail. libcurl's URL parser does the reading; none of its
// types appear here.

#include <optional>
#include <string>
#include <string_view>

namespace base {

class WebAddress {
public:
    static std::optional<WebAddress> parse(std::string_view text);
    // A page address from outside as it is to be loaded or fetched: blanks around it dropped,
    // blanks and bytes outside ASCII inside it percent-encoded (upper-case hex, as resolve does),
    // when that is an address; nothing otherwise. A blank or control character in the host, and
    // a control character anywhere, still refuse it.
    static std::optional<std::string> of(const std::string& text);

    // The address a reference names, read against this one (RFC 3986, section 5): an absolute
    // http(s) reference keeps its own text; a scheme-relative, rooted or relative one takes
    // what it lacks from this address, dot segments removed from the merged path. Every piece
    // keeps its text as written (the scheme, the host and port, an empty query or fragment);
    // only the path is merged. The result is ASCII: bytes outside ASCII and blanks are
    // percent-encoded first (upper-case hex), in the reference and in this address alike.
    // Nothing when the result is no address (another scheme, no host, a bad port, a control
    // character).
    std::optional<WebAddress> resolve(std::string_view reference) const;

    // The text as given to parse (or as resolve made it).
    const std::string& text() const { return text_; }
    // "http" or "https", in lower case.
    const std::string& scheme() const { return scheme_; }
    // The host as libcurl reads it, an IPv6 address in its brackets.
    const std::string& host() const { return host_; }
    // The port the address names; none when it names none.
    std::optional<int> port() const { return port_; }
    // A "?" after the path, even with nothing after it.
    bool hasQuery() const { return hasQuery_; }
    // A "#" after the path or query, even with nothing after it.
    bool hasFragment() const { return hasFragment_; }

private:
    WebAddress() = default;

    std::string text_;
    std::string scheme_;
    std::string host_;
    std::optional<int> port_;
    bool hasQuery_ = false;
    bool hasFragment_ = false;
};

}  // namespace base
