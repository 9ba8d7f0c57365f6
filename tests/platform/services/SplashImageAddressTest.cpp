// The splash cache fetches a picture only from an http(s) address with a host: the address comes
// inside an ad's content, from outside.

#include <gtest/gtest.h>

#include "platform/base/Base64.h"
#include "platform/services/InMobiSplashCache.h"
#include "support/LoopbackServer.h"

namespace {

nlohmann::json adWithPicture(const std::string& url) {
    const std::string content = nlohmann::json{{"screenshots", {{"url", url}}}}.dump();
    return {{"pubContent", base::Base64::encode(content)}};
}

TEST(SplashImageAddress, OnlyWebAddressesWithAHostAreFetched) {
    testing_support::LoopbackServer server;
    server.on("/img.png", testing_support::LoopbackServer::Response::text("picture"));
    const std::string hostAndPath = server.url("img.png").substr(std::string("http://").size());
    struct Case {
        std::string url;
        bool fetched;
    };
    const Case cases[] = {
        {"http://" + hostAndPath, true},
        {"HTTP://" + hostAndPath, true},
        // The HTTP client would take the host from the path.
        {"http:///" + hostAndPath, false},
        {"http://:80/img.png", false},
        {"file:///etc/passwd", false},
        // Blanks around it dropped, a blank inside encoded; one in the host refused.
        {" http://" + hostAndPath + "?name=a b ", true},
        {"http://127.0.0.1 .example/img.png", false},
    };
    auto& cache = services::InMobiSplashCache::shared();
    cache.setup(10, 1500, nullptr, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const size_t before = server.requests().size();
        cache.feed(nlohmann::json::array({adWithPicture(c.url)}));
        EXPECT_EQ(server.requests().size() - before, c.fetched ? 1u : 0u);
    }
    cache.reset();
}

}  // namespace
