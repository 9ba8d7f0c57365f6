// The page resolver with the real web engine against pages served on loopback. The poll runs on
// the virtual clock; the engine gets a short slice of real time after every second.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/M3u8Parser.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/QtRunLoop.h"
#include "support/LoopbackServer.h"
#include "support/QtTestLoop.h"
#include "support/TestSandbox.h"

using testing_support::LoopbackServer;

namespace {

const char* const kPlaylist =
    "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nseg0.ts\n#EXTINF:2.0,\nseg1.ts\n#EXT-X-ENDLIST\n";

struct EndRecorder : M3u8ParserDelegate {
    std::vector<std::optional<std::string>> ends;
    std::function<void()> onEnd;
    void m3u8ParseDidCompleted(M3u8Parser&, const std::optional<std::string>& errorInfo) override {
        ends.push_back(errorInfo);
        if (onEnd) onEnd();
    }
};

LoopbackServer::Response html(const std::string& body) {
    LoopbackServer::Response response;
    response.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>";
    response.contentType = "text/html; charset=utf-8";
    return response;
}

LoopbackServer::Response playlist() {
    LoopbackServer::Response response;
    response.body = kPlaylist;
    response.contentType = "application/vnd.apple.mpegurl";
    return response;
}

class M3u8ParserEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        parser->setDelegate(recorder);
        M3u8Parser::setAppBlackList(std::nullopt);
        server.on("/hls/index.m3u8", playlist());
    }
    void TearDown() override {
        parser->stopParse();
        M3u8Parser::setAppBlackList(std::nullopt);
    }

    // Up to half a second of real time per virtual second, so a slow machine still loads the page
    // within the budget; a parse that resolves stops the ticking at once.
    bool run(double realSlice = 0.5) {
        return qt.tickUntil([&] { return !recorder->ends.empty(); }, 40, realSlice);
    }

    testing_support::TestSandbox sandbox;
    testing_support::QtTestLoop qt;
    LoopbackServer server;
    std::shared_ptr<M3u8Parser> parser = M3u8Parser::init();
    std::shared_ptr<EndRecorder> recorder = std::make_shared<EndRecorder>();
};

TEST_F(M3u8ParserEngineTest, APageWithAVideoResolvesToItsPlaylistWithTheSitesAgent) {
    // The page sets its video's source from a script, a little after loading, as sites do.
    server.on("/episode", html("<video id=\"v\"></video><script>setTimeout(function() {"
                               "document.getElementById('v').src = '/hls/index.m3u8'; }, 100);</script>"));
    parser->setPageUrl(server.url("episode"));
    parser->setSpecialUA("SiteAgent/3.0 (Mobile)");
    parser->startParse();
    ASSERT_TRUE(run());
    EXPECT_EQ(recorder->ends.front(), std::nullopt);
    EXPECT_EQ(parser->resultUrl(), std::optional<std::string>(server.url("hls/index.m3u8")));
    const auto pages = server.requestsTo("/episode");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages.front().header("User-Agent"), "SiteAgent/3.0 (Mobile)");
    EXPECT_FALSE(parser->webview());
}

TEST_F(M3u8ParserEngineTest, TheHtmlTextPathResolvesTooWithoutTheViewFetchingThePage) {
    server.on("/episode", html("<video src=\"" + server.url("hls/index.m3u8") + "\"></video>"));
    parser->setPageUrl(server.url("episode"));
    parser->setLoadHtml(true);
    parser->startParse();
    ASSERT_TRUE(run());
    EXPECT_EQ(recorder->ends.front(), std::nullopt);
    EXPECT_EQ(parser->resultUrl(), std::optional<std::string>(server.url("hls/index.m3u8")));
    // Only the resolver's own raw fetch asked for the page.
    EXPECT_EQ(server.requestCount("/episode"), 1u);
}

TEST_F(M3u8ParserEngineTest, BlacklistedNavigationsAreRefusedAndThePageStillResolves) {
    server.on("/episode", html("<iframe src=\"/ads/frame\"></iframe><video src=\"/hls/index.m3u8\"></video>"
                               "<script>setTimeout(function() { location.href = '/ads/landing'; }, 50);</script>"));
    server.on("/ads/frame", html("ad"));
    server.on("/ads/landing", html("<title>landing</title>"));
    M3u8Parser::setAppBlackList(std::vector<std::string>{"", "/ads/"});
    parser->setPageUrl(server.url("episode"));
    parser->startParse();
    ASSERT_TRUE(run());
    EXPECT_EQ(recorder->ends.front(), std::nullopt);
    EXPECT_EQ(parser->resultUrl(), std::optional<std::string>(server.url("hls/index.m3u8")));
    EXPECT_EQ(server.requestCount("/ads/frame"), 0u);
    EXPECT_EQ(server.requestCount("/ads/landing"), 0u);
}

TEST_F(M3u8ParserEngineTest, APageWithoutAVideoEndsWithFetchError) {
    server.on("/episode", html("<p>no video here</p>"));
    parser->setPageUrl(server.url("episode"));
    parser->startParse();
    ASSERT_TRUE(run(0.1));
    EXPECT_EQ(recorder->ends, std::vector<std::optional<std::string>>{"fetch error!"});
    EXPECT_EQ(parser->fetchCount(), 32);
    EXPECT_EQ(server.requestCount("/hls/index.m3u8"), 0u);
}

// Once on the app's own loop, in real time: the poll's timer, the engine's script values and the
// probe's reply all arrive through Qt's event loop.
TEST_F(M3u8ParserEngineTest, ResolvesOnTheAppsQtRunLoop) {
    server.on("/episode", html("<video src=\"/hls/index.m3u8\"></video>"));
    auto previous = base::RunLoop::main();
    auto appLoop = std::make_shared<ui::QtRunLoop>();
    base::RunLoop::setMain(appLoop);
    recorder->onEnd = [&] { appLoop->quit(); };
    appLoop->postDelayed(20.0, [&] { appLoop->quit(); });  // a stuck parse fails the test, not the run

    parser->setPageUrl(server.url("episode"));
    parser->startParse();
    appLoop->run();
    base::RunLoop::setMain(previous);

    ASSERT_EQ(recorder->ends.size(), 1u);
    EXPECT_EQ(recorder->ends.front(), std::nullopt);
    EXPECT_EQ(parser->resultUrl(), std::optional<std::string>(server.url("hls/index.m3u8")));
}

}  // namespace
