// Addresses from outside: which texts are taken as http(s) addresses, and how a reference is
// read against one.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/base/WebAddress.h"

using base::WebAddress;

namespace {

TEST(WebAddress, TakesOnlyHttpAddressesWithAHostAndAValidPort) {
    struct Case {
        std::string text;
        bool taken;
        std::string scheme = "", host = "";
        std::optional<int> port = std::nullopt;
        bool query = false, fragment = false;
    };
    const Case cases[] = {
        {"http://h/a/b/", true, "http", "h"},
        {"HTTP://o/x.ts", true, "http", "o"},
        {"HtTpS://Cdn.Example:8443/X?k=v#t", true, "https", "Cdn.Example", 8443, true, true},
        {"http://h", true, "http", "h"},
        {"http://h:65535/", true, "http", "h", 65535},
        {"http://h:/x", true, "http", "h"},  // an empty port names none
        {"http://[::1]:8080/x", true, "http", "[::1]", 8080},
        {"http://user:pw@h:81/x", true, "http", "h", 81},
        {"http://h/剧/1.ts", true, "http", "h"},
        {"http://h/?", true, "http", "h", std::nullopt, true},
        {"http://h/#", true, "http", "h", std::nullopt, false, true},
        {"http://h/a%20b", true, "http", "h"},
        // What start-up bases and page addresses brought in before: every request to them fails.
        {"https://h:99999/", false},
        {"http://h:65536/", false},
        {"http://h:abc/", false},
        {"http://h:0/", false},
        {"http://:80/", false},
        {"http://@/", false},
        {"http:///etc/passwd", false},
        {"http:/h/x", false},
        {"http:h/x", false},
        {"http:// /", false},
        {"http://h\n/", false},
        {"http://h/a b", false},
        {"http://h/a\tb", false},
        {"http://h/x\x7f", false},
        // A backslash in the authority: libcurl reads host "evil", a web engine host "h".
        {"http://h\\@evil/x", false},
        {"http://h\\/x", false},
        {"https://u:p\\@h:81/x", false},
        {"http://h/a\\b", true, "http", "h"},  // in the path it is the path's business
        {"http://h/?a\\@evil", true, "http", "h", std::nullopt, true},
        {std::string("http://h/\0x", 10), false},
        {"http://[::1/x", false},
        {"http://", false},
        {"ftp://h/x", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)//", false},
        {"//h/x", false},
        {"h/x", false},
        {"", false},
        {" http://h/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = WebAddress::parse(c.text);
        ASSERT_EQ(address.has_value(), c.taken);
        if (!address) continue;
        EXPECT_EQ(address->text(), c.text) << "the text stays as it was written";
        EXPECT_EQ(address->scheme(), c.scheme);
        EXPECT_EQ(address->host(), c.host);
        EXPECT_EQ(address->port(), c.port);
        EXPECT_EQ(address->hasQuery(), c.query);
        EXPECT_EQ(address->hasFragment(), c.fragment);
    }
}

// A page address from outside is loaded or fetched in the form of() gives: trimmed, with blanks
// and bytes outside ASCII inside it percent-encoded, as a browser would send them.
TEST(WebAddress, OfTakesPageAddressesInTheFormTheyAreLoaded) {
    struct Case {
        std::string text;
        std::optional<std::string> loaded;
    };
    const Case cases[] = {
        {" http://h/x \n", "http://h/x"},
        {"Http://h/x", "Http://h/x"},
        {"http://h/play?name=a b", "http://h/play?name=a%20b"},
        {"http://h/剧 1?名=值#片", "http://h/%E5%89%A7%201?%E5%90%8D=%E5%80%BC#%E7%89%87"},
        {"http://剧.example/", "http://%E5%89%A7.example/"},
        {"http://h/a%20b", "http://h/a%20b"},
        // A blank or control character in the host, or a control character anywhere.
        {" http:// / ", std::nullopt},
        {"http://h .example/", std::nullopt},
        {"http://h\n.example/", std::nullopt},
        {"http://h/a\tb", std::nullopt},
        {"http://h/a b\r\n", "http://h/a%20b"},
        {"http://h/a\r\nb", std::nullopt},
        {"http://h/x\x7f", std::nullopt},
        {" http://h\\@evil/x ", std::nullopt},
        {"file:///a b", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WebAddress::of(c.text), c.loaded);
    }
}

// The examples of RFC 3986, section 5.4, against its base address.
TEST(WebAddress, ResolvesReferencesAsRfc3986Says) {
    const auto base = WebAddress::parse("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    struct Case {
        const char* reference;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        // Normal examples.
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g/"},  // "http://g" with its empty path written as "/"
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // Abnormal examples.
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        // The RFC gives "g:h" and (for a strict parser) "http:g": another scheme, and "http:"
        // without a host, name no web address, and only http(s) addresses are taken here.
        {"g:h", std::nullopt},
        {"http:g", std::nullopt},
        {"HTTPS://o:2/x", "HTTPS://o:2/x"},
        // A network-path reference must name a host and a valid port of its own.
        {"///g", std::nullopt},
        {"//:80/g", std::nullopt},
        {"//@/g", std::nullopt},
        {"//o:99999/g", std::nullopt},
        // Nor a backslash in the authority, which two readers would send to two hosts.
        {"//h\\@evil/x", std::nullopt},
        {"http://h\\@evil/x", std::nullopt},
        {"g\th", std::nullopt},
        {"g\x01", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        const auto resolved = base->resolve(c.reference);
        EXPECT_EQ(resolved ? std::optional<std::string>(resolved->text()) : std::nullopt, c.expected);
    }
}

TEST(WebAddress, ResolvedAddressesAreAsciiWithEveryPieceAsWritten) {
    struct Case {
        const char* base;
        const char* reference;
        const char* expected;
    };
    const Case cases[] = {
        // Bytes outside ASCII and blanks become upper-case %XX, in the base and the reference.
        {"http://a/剧/list.m3u8", "片 1.ts", "http://a/%E5%89%A7/%E7%89%87%201.ts"},
        {"http://a/p/l.m3u8", "1.ts?名=值 x", "http://a/p/1.ts?%E5%90%8D=%E5%80%BC%20x"},
        {"http://a/p/l.m3u8", "http://cdn/剧 1.ts", "http://cdn/%E5%89%A7%201.ts"},
        {"http://剧.example/l.m3u8", "1.ts", "http://%E5%89%A7.example/1.ts"},
        // Escapes already there stay as they are.
        {"http://a/p/l.m3u8", "%e5%89%a7.ts", "http://a/p/%e5%89%a7.ts"},
        // The base's scheme as written; an absolute reference keeps its own.
        {"HTTP://A.example:81/P/list.m3u8", "1.ts", "HTTP://A.example:81/P/1.ts"},
        {"HTTP://A.example:81/P/list.m3u8", "/1.ts", "HTTP://A.example:81/1.ts"},
        {"HTTP://A.example/P/list.m3u8", "//o:2/x.ts", "HTTP://o:2/x.ts"},
        {"http://a/p/l.m3u8", "Http://o/x.ts", "Http://o/x.ts"},
        // A "/" in the base's fragment is no folder.
        {"http://a/p/l.m3u8#x/y", "1.ts", "http://a/p/1.ts"},
        // Hosts and ports as written, in the base and in a reference naming its own.
        {"http://127.1/p/l.m3u8", "1.ts", "http://127.1/p/1.ts"},
        {"http://0x7f.0.0.1:0080/p/l.m3u8", "/1.ts", "http://0x7f.0.0.1:0080/1.ts"},
        {"http://[0:0:0:0:0:0:0:1]/p/l.m3u8", "../1.ts", "http://[0:0:0:0:0:0:0:1]/1.ts"},
        {"http://a%2Db:/p/l.m3u8", "1.ts", "http://a%2Db:/p/1.ts"},
        {"http://u@a/p/l.m3u8", "//v@127.1:/x.ts", "http://v@127.1:/x.ts"},
        {"http://a/p/l.m3u8", "//127.1?k", "http://127.1/?k"},
        // An empty query or fragment as written, whichever form the reference has.
        {"http://a/p/l.m3u8", "1.ts?", "http://a/p/1.ts?"},
        {"http://a/p/l.m3u8", "1.ts?#", "http://a/p/1.ts?#"},
        {"http://a/p/l.m3u8", "//o/x.ts?", "http://o/x.ts?"},
        {"http://a/p/l.m3u8", "http://o/x.ts?", "http://o/x.ts?"},
        {"http://a/p/l.m3u8?", "", "http://a/p/l.m3u8?"},
        {"http://a/p/l.m3u8?", "#", "http://a/p/l.m3u8?#"},
        {"http://a/p/l.m3u8?k#f", "?", "http://a/p/l.m3u8?"},
        // A reference without a path keeps the base's path as it stands; one with a path merges
        // its dot segments with the base's.
        {"http://a/x/../p/l.m3u8", "?y", "http://a/x/../p/l.m3u8?y"},
        {"http://a/p/q/..", "1.ts", "http://a/p/q/1.ts"},
        {"http://a/p/q/..", "../1.ts", "http://a/p/1.ts"},
        // The merge keeps the base's path up to its last "/" as it stands, empty segments and
        // dot segments included; remove_dot_segments then runs over the whole merged path.
        {"http://a.com//list.m3u8", "1.ts", "http://a.com//1.ts"},
        {"http://a.com/p/q/../list.m3u8", "../1.ts", "http://a.com/1.ts"},
        {"http://a.com/p/q/../list.m3u8", "1.ts", "http://a.com/p/1.ts"},
        {"http://a.com/p/./q/list.m3u8", "1.ts", "http://a.com/p/q/1.ts"},
        {"http://a.com/p/list.m3u8", ".//1.ts", "http://a.com/p//1.ts"},
        {"http://a.com/p//q/list.m3u8", "../1.ts", "http://a.com/p//1.ts"},
        {"http://a.com/p/list.m3u8", "x//../1.ts", "http://a.com/p/x/1.ts"},
        {"http://a.com/p/list.m3u8", "/a//./b/../1.ts", "http://a.com/a//1.ts"},
        {"http://a.com/p/list.m3u8", "//o/a/./b/../1.ts", "http://o/a/1.ts"},
        // A base without a path, with or without a query: the line hangs from the root.
        {"http://a.com", "1.ts", "http://a.com/1.ts"},
        {"http://a.com?k", "../1.ts", "http://a.com/1.ts"},
        {"http://a.com#f", "?y", "http://a.com?y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reference) + " against " + c.base);
        const auto base = WebAddress::parse(c.base);
        ASSERT_TRUE(base);
        const auto resolved = base->resolve(c.reference);
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->text(), c.expected);
    }
    const auto base = WebAddress::parse("http://a/p/l.m3u8");
    EXPECT_FALSE(base->resolve(std::string("x\0.ts", 5))) << "a NUL would cut the address short";
}

// What a launch tells the user about a bad address setting.
TEST(WebAddress, ProblemNamesWhatIsWrongWithARefusedAddressAndNothingForATakenOne) {
    struct Case {
        std::string text;
        std::string problem;  // empty: taken
    };
    const Case cases[] = {
        {"http://h/", ""},
        {"HTTPS://h:8443/a?b#c", ""},
        {"http://127.0.0.1:9/front", ""},
        {"ftp://h/", "its scheme is \"ftp\", not http or https"},
        {"File:///etc/passwd", "its scheme is \"file\", not http or https"},
        {"foo://h/", "its scheme is \"foo\", not http or https"},
        {"http://h:99999/", "its port is not a number from 1 to 65535"},
        {"http://h:abc/", "its port is not a number from 1 to 65535"},
        {"http://h:0/", "its port is not a number from 1 to 65535"},
        {"http://", "it names no host"},
        {"http://:80/", "it names no host"},
        {"http:///h/x", "it names no host right after \"//\""},
        {"http:/h/x", "it names no host right after \"//\""},
        {"garbage", "it is not an http or https address"},
        {"h.example/x", "it is not an http or https address"},
        {"javascript:alert(1)", "it is not an http or https address"},
        {"", "it is empty"},
        {"http://h /", "it holds a blank or a control character"},
        {" http://h/", "it holds a blank or a control character"},
        {"http://h/\n", "it holds a blank or a control character"},
        {std::string("http://h/\0x", 10), "it holds a blank or a control character"},
        {"http://h\\@evil/x", "it holds a backslash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto problem = WebAddress::problem(c.text);
        EXPECT_EQ(problem.value_or(""), c.problem);
        // It words WebAddress's verdict, never a verdict of its own.
        EXPECT_EQ(problem.has_value(), !WebAddress::parse(c.text).has_value());
    }
}

}  // namespace
