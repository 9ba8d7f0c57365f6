// Pictures of ad items come from outside data: only an http(s) address with a host is loaded.

#include <gtest/gtest.h>

#include "ads/AdImage.h"

namespace {

TEST(AdImage, LoadsOnlyWebAddressesWithAHost) {
    struct Case {
        const char* url;
        bool loads;
    } cases[] = {
        {"http://127.0.0.1/ad.png", true},  {"HTTPS://127.0.0.1:8443/ad.png", true},
        {"http:///127.0.0.1/ad.png", false}, {"http://:80/ad.png", false},
        {"http://@/ad.png", false},          {"file:///etc/passwd", false},
        {"", false},
        // The rule of every address from outside: blanks around it dropped, a blank inside encoded;
        // one in the host refused.
        {" http://127.0.0.1/ad 1.png\n", true}, {"http://127.0.0.1 .example/ad.png", false},
    };
    for (const auto& c : cases) EXPECT_EQ(AdImage::isWebAddress(c.url), c.loads) << c.url;
}

}  // namespace
