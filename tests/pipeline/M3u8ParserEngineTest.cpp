// The page resolver with the real web engine against pages served on loopback. The poll runs on
// the virtual clock; the engine gets a short slice of real time after every second.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/M3u8Parser.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/http/HttpRequest.h"
#include "platform/ui/QtRunLoop.h"
#include "platform/web/QtWebView.h"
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

    // The resolver's page once the engine has it in, with the renderer behind it.
    std::shared_ptr<web::QtWebView> loadedPage() {
        auto view = std::dynamic_pointer_cast<web::QtWebView>(parser->webview());
        if (!view) return nullptr;
        const bool in = qt.pumpUntil(
            [&] { return view->loadState() == web::WebView::LoadState::Finished && view->renderProcessPid() > 0; }, 60);
        return in ? view : nullptr;
    }
    // Kills the renderer as the system would, and waits until the view has been told (whether
    // or not anyone still listens).
    static bool killRenderer(testing_support::QtTestLoop& qt, web::QtWebView& view) {
        const auto pid = static_cast<pid_t>(view.renderProcessPid());
        if (pid <= 0 || ::kill(pid, SIGKILL) != 0) return false;
        return qt.pumpUntil([&] { return view.loadState() == web::WebView::LoadState::Failed; }, 60);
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

// A renderer that dies under the page never yields a candidate: the parse fails as soon as the view
// tells of it, without a single poll tick (the clock stands still), instead of after 31 seconds.
TEST_F(M3u8ParserEngineTest, ARendererThatDiesUnderThePageFailsTheParseAtOnce) {
    server.on("/episode", html("<p>no video yet</p>"));
    parser->setPageUrl(server.url("episode"));
    parser->startParse();
    auto page = loadedPage();
    ASSERT_TRUE(page) << "the page never loaded";
    const auto pid = static_cast<pid_t>(page->renderProcessPid());
    page.reset();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(qt.pumpUntil([&] { return !recorder->ends.empty(); }, 60)) << "the parse went on polling a dead page";
    EXPECT_EQ(recorder->ends, std::vector<std::optional<std::string>>{"fetch error!"});
    EXPECT_EQ(parser->fetchCount(), 0);
    EXPECT_FALSE(parser->webview());
}

// A candidate already being probed when the renderer dies still decides: a playlist resolves, and
// anything else fails the parse at once instead of going back to polling the dead page.
TEST_F(M3u8ParserEngineTest, AProbeUnderWayWhenTheRendererDiesStillDecides) {
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> end;
    } cases[] = {
        {"a playlist", kPlaylist, std::nullopt},
        {"not a playlist", "#EXTM3U\n", "fetch error!"},
    };
    // The candidate is a link's address, which the page itself never fetches (a video's source
    // it would), so the only request for it is the probe.
    server.on("/episode", html("<a id=\"c\" href=\"/hls/held.m3u8\">next</a>"));
    // The probe is held until the view has heard of its renderer's end, which a loaded machine
    // may take long to tell: the client's time-out must not end the probe first.
    struct LongTimeOut {
        double previous = http::HttpClient::defaultTimeout();
        LongTimeOut() { http::HttpClient::setDefaultTimeout(600); }
        ~LongTimeOut() { http::HttpClient::setDefaultTimeout(previous); }
    } longTimeOut;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The probe's reply waits for the test; opened at the latest when the case ends.
        struct Gate {
            std::promise<void> promise;
            std::shared_future<void> opened = promise.get_future().share();
            bool open = false;
            void release() {
                if (!open) promise.set_value();
                open = true;
            }
            ~Gate() { release(); }
        } gate;
        LoopbackServer::Response reply = playlist();
        reply.body = c.body;
        server.on("/hls/held.m3u8", [reply, opened = gate.opened](const LoopbackServer::Request&) {
            opened.wait_for(std::chrono::seconds(300));
            return reply;
        });
        recorder->ends.clear();
        const size_t probes = server.requestCount("/hls/held.m3u8");

        parser->setPageUrl(server.url("episode"));
        parser->setSpecialJS("document.getElementById('c').href");
        parser->startParse();
        auto page = loadedPage();
        ASSERT_TRUE(page) << "the page never loaded";
        qt.loop().advance(1.0);  // the first tick finds the candidate
        ASSERT_TRUE(qt.pumpUntil([&] { return server.requestCount("/hls/held.m3u8") > probes; }, 60))
            << "the candidate was never probed";
        ASSERT_TRUE(killRenderer(qt, *page)) << "the view never heard of its renderer's end";
        page.reset();
        EXPECT_TRUE(recorder->ends.empty());

        gate.release();
        ASSERT_TRUE(qt.pumpUntil([&] { return !recorder->ends.empty(); }, 60)) << "the probe's answer was lost";
        EXPECT_EQ(recorder->ends, std::vector<std::optional<std::string>>{c.end});
        EXPECT_EQ(parser->fetchCount(), 1);
    }
}

// Once the owner has stopped the parse, the end of the renderer behind a page it let go reaches
// nobody.
TEST_F(M3u8ParserEngineTest, ARendererEndAfterTheStopReportsNothing) {
    server.on("/episode", html("<p>no video</p>"));
    parser->setPageUrl(server.url("episode"));
    parser->startParse();
    auto page = loadedPage();  // kept alive past the stop, so its renderer outlives it
    ASSERT_TRUE(page) << "the page never loaded";
    parser->stopParse();
    ASSERT_TRUE(killRenderer(qt, *page)) << "the view never heard of its renderer's end";
    qt.loop().runUntilIdle();
    EXPECT_TRUE(recorder->ends.empty());
    EXPECT_FALSE(page->delegate());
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
