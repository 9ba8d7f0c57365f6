#pragma once
// WebAddress: an http or https address from outside (a reply, a page, a playlist line), checked
// once. The one place where an address is taken apart or a reference joined onto one.
//
//   parse(text)         the text as it is written, when it is such an address
//   problem(text)       why parse refuses a text, in words a user can act on (a setting)
//   of(text)            a page address from outside, trimmed and percent-encoded, when it is one
//   resolve(reference)  a reference (a playlist line) read against this address, as RFC 3986 says
//   text, scheme, host, port, hasQuery, hasFragment
//
// An address is taken when it reads as scheme "http" or "https" (any case), "//", a host, and a
// port from 1 to 65535 when it names one. A blank, a control character, another scheme, a
// missing host ("http:///etc/passwd", "http://:80/", "http://@/") or a bad port refuses it:
// every later request to it could only fail. So does a backslash in the authority
// ("http://h\@evil/"), which libcurl and a web engine would read as two different hosts.
// libcurl's URL parser does the checking; none of its types appear here. The join of a reference
// is done here, on the pieces as written, and libcurl checks its result.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base {

class WebAddress {
public:
    static std::optional<WebAddress> parse(std::string_view text);
    // Why parse refuses the text, in words ("its port is not a number from 1 to 65535"); nothing
    // when parse takes it. parse alone decides; this only words its refusal.
    static std::optional<std::string> problem(std::string_view text);
    // A page address from outside as it is to be loaded or fetched: blanks around it dropped,
    // blanks and bytes outside ASCII inside it percent-encoded (upper-case hex, as resolve does),
    // when that is an address; nothing otherwise. A blank or control character in the host, and
    // a control character anywhere, still refuse it.
    static std::optional<std::string> of(const std::string& text);

    // The address a reference names, read against this one (RFC 3986, 5.2.2 to 5.2.4): an
    // absolute http(s) reference keeps its own text, dot segments included; a scheme-relative,
    // rooted or relative one takes what it lacks from this address. A relative path is merged
    // with this address's path up to its last "/", and remove_dot_segments then runs over the
    // whole merged path, so this address's own dot segments go too while empty segments stay
    // ("http://a//l.m3u8" and "1.ts" give "http://a//1.ts"). A reference without a path keeps
    // this path as it stands; one with its own authority but no path gets "/". Every other piece
    // keeps its text as written (the scheme, the host and port, an empty query or fragment). The
    // result is ASCII: bytes outside ASCII and blanks are percent-encoded first (upper-case
    // hex), in the reference and in this address alike. Nothing when the result is no address
    // (another scheme, no host, a bad port, a backslash in the authority, a control character).
    // This address was split when it was read, so a resolve reads only its result.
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
    bool hasQuery() const { return queryAt_ < fragmentAt_; }
    // A "#" after the path or query, even with nothing after it.
    bool hasFragment() const { return fragmentAt_ < text_.size(); }

private:
    WebAddress() = default;

    std::string text_;
    std::string scheme_;
    std::string host_;
    std::optional<int> port_;
    // Where the path, the query ("?") and the fragment ("#") begin in text_; the text's size for
    // a piece it does not have.
    size_t pathAt_ = 0;
    size_t queryAt_ = 0;
    size_t fragmentAt_ = 0;
};

}  // namespace base
