// The web view on the real engine, against pages served on loopback.

#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/base/UserDefaults.h"
#include "platform/web/QtWebView.h"
#include "platform/web/WebView.h"
#include "support/LoopbackServer.h"
#include "support/QtTestLoop.h"
#include "support/TestSandbox.h"

using testing_support::LoopbackServer;

namespace {

struct RecordingDelegate : web::WebViewDelegate {
    std::vector<web::URLRequest> asked;
    std::vector<std::string> refused;  // substrings of addresses to refuse
    int started = 0;
    int finished = 0;
    int failed = 0;
    std::vector<base::Error> errors;

    std::optional<bool> webView(web::WebView&, const web::URLRequest& request, web::NavigationType) override {
        asked.push_back(request);
        for (const auto& part : refused) {
            if (base::Text::contains(request.url, part)) return false;
        }
        return true;
    }
    void webViewDidStartLoad(web::WebView&) override { ++started; }
    void webViewDidFinishLoad(web::WebView&) override { ++finished; }
    void webView(web::WebView&, const base::Error& error) override {
        ++failed;
        errors.push_back(error);
    }

    bool wasAsked(const std::string& part) const {
        for (const auto& request : asked) {
            if (base::Text::contains(request.url, part)) return true;
        }
        return false;
    }
};

LoopbackServer::Response html(const std::string& body, double delaySeconds = 0) {
    LoopbackServer::Response response;
    response.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>";
    response.contentType = "text/html; charset=utf-8";
    response.delaySeconds = delaySeconds;
    return response;
}

class QtWebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = web::QtWebView::make();
        ASSERT_TRUE(view);
        view->setDelegate(delegate);
    }

    // Loads an address and waits for the load's end.
    void load(const std::string& url) {
        const int ends = delegate->finished + delegate->failed;
        view->loadRequest({url});
        ASSERT_TRUE(qt.pumpUntil([&] { return delegate->finished + delegate->failed > ends; }));
    }

    std::string evaluate(const std::string& script) {
        std::optional<std::string> value;
        view->evaluateJavaScript(script, [&](const std::string& text) { value = text; });
        EXPECT_TRUE(qt.pumpUntil([&] { return value.has_value(); }));
        return value.value_or("<no value>");
    }

    testing_support::TestSandbox sandbox;
    testing_support::QtTestLoop qt;
    LoopbackServer server;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<web::QtWebView> view;
};

TEST_F(QtWebViewTest, LoadsAnAddressAndGivesScriptValuesAsText) {
    server.on("/page", html("<title>片名</title><video src=\"/v/index.m3u8\"></video>"));
    load(server.url("page"));
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_EQ(delegate->failed, 0);
    ASSERT_FALSE(delegate->asked.empty());
    EXPECT_EQ(delegate->asked.front().url, server.url("page"));
    EXPECT_TRUE(delegate->asked.front().mainFrame);

    struct Case {
        const char* script;
        std::string text;
    };
    const Case cases[] = {
        {"document.title", "片名"},
        {"undefined", ""},
        {"null", ""},
        {"6 * 7", "42"},
        {"0.5", "0.5"},
        {"1 < 2", "true"},
        {"var _v=document.getElementsByTagName('video'); if(_v.length > 0) {_v[0].src;}", server.url("v/index.m3u8")},
        {"var _n=document.getElementsByTagName('audio'); if(_n.length > 0) {_n[0].src;}", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(evaluate(c.script), c.text) << c.script;
}

TEST_F(QtWebViewTest, ShowsHtmlTextWithoutABaseAddress) {
    const std::string media = server.url("v/index.m3u8");
    view->loadHTMLString("<html><body><video src=\"" + media + "\"></video><a href=\"rel\">x</a></body></html>",
                         std::nullopt);
    ASSERT_TRUE(qt.pumpUntil([&] { return delegate->finished + delegate->failed > 0; }));
    EXPECT_EQ(delegate->finished, 1);
    // The delegate judges the page by its (missing) base address, never by the text itself.
    ASSERT_EQ(delegate->asked.size(), 1u);
    EXPECT_EQ(delegate->asked.front().url, "about:blank");
    EXPECT_EQ(evaluate("document.getElementsByTagName('video')[0].src"), media);
    // Without a base, a relative link does not point at any server.
    EXPECT_FALSE(base::Text::startsWith(evaluate("document.getElementsByTagName('a')[0].href"), "http"));
}

TEST_F(QtWebViewTest, AsksBeforeEveryNavigationAndARefusedOneNeverLeaves) {
    server.on("/page", html("<title>first</title><iframe src=\"/ad-frame\"></iframe><iframe src=\"/ok-frame\"></iframe>"));
    server.on("/ad-frame", html("ad"));
    server.on("/ok-frame", html("ok"));
    server.on("/ad-page", html("<title>second</title>"));
    delegate->refused = {"ad-"};
    load(server.url("page"));
    ASSERT_TRUE(qt.pumpUntil([&] { return delegate->wasAsked("ad-frame") && server.requestCount("/ok-frame") > 0; }));

    // The page's own navigation, refused: the page stays where it was.
    evaluate("location.href = '/ad-page'; 1");
    ASSERT_TRUE(qt.pumpUntil([&] { return delegate->wasAsked("ad-page"); }));
    qt.pumpFor(0.3);
    EXPECT_EQ(evaluate("document.title"), "first");
    EXPECT_EQ(delegate->failed, 0);
    EXPECT_EQ(server.requestCount("/ad-frame"), 0u);
    EXPECT_EQ(server.requestCount("/ad-page"), 0u);
    for (const auto& request : delegate->asked) {
        if (base::Text::contains(request.url, "frame")) {
            EXPECT_FALSE(request.mainFrame) << request.url;
        }
    }

    // An allowed navigation goes through.
    server.on("/next", html("<title>next</title>"));
    evaluate("location.href = '/next'; 1");
    ASSERT_TRUE(qt.pumpUntil([&] { return server.requestCount("/next") > 0; }));
    ASSERT_TRUE(qt.pumpUntil([&] { return evaluate("document.title") == "next"; }, 5));
}

TEST_F(QtWebViewTest, TakesTheUserAgentFromTheUserDefaultsAtEveryLoad) {
    server.on("/ua", html("<title>ua</title>"));
    load(server.url("ua"));
    const std::string engineAgent = server.requestsTo("/ua").back().header("User-Agent");
    EXPECT_FALSE(engineAgent.empty());

    base::UserDefaults::standard().registerDefaults({{"UserAgent", "SiteAgent/2.0 (测试)"}});
    load(server.url("ua"));
    EXPECT_EQ(server.requestsTo("/ua").back().header("User-Agent"), "SiteAgent/2.0 (测试)");
    EXPECT_EQ(evaluate("navigator.userAgent"), "SiteAgent/2.0 (测试)");

    // A view made while the key is set carries it from its first request.
    auto other = web::QtWebView::make();
    EXPECT_EQ(other->userAgent(), "SiteAgent/2.0 (测试)");

    // An empty value counts as none: the engine's own comes back.
    base::UserDefaults::standard().registerDefaults({{"UserAgent", ""}});
    load(server.url("ua"));
    EXPECT_EQ(server.requestsTo("/ua").back().header("User-Agent"), engineAgent);
}

TEST_F(QtWebViewTest, MediaDoesNotStartWithoutAUserAction) {
    server.on("/media", html("<title>media</title><video id=\"v\"></video>"
                             "<script>document.getElementById('v').play().then("
                             "function(){document.title='played'}, function(e){document.title=e.name});</script>"));
    load(server.url("media"));
    ASSERT_TRUE(qt.pumpUntil([&] { return evaluate("document.title") != "media"; }, 5));
    EXPECT_EQ(evaluate("document.title"), "NotAllowedError");
    EXPECT_TRUE(view->mediaPlaybackRequiresUserAction());
    EXPECT_FALSE(view->allowsInlineMediaPlayback());
}

// Whoever waits for a page waits on its load state: it ends in the turn the delegate hears of the
// end, finished or failed, never on the progress alone.
TEST_F(QtWebViewTest, TheLoadStateEndsWithTheDelegatesFinishOrFailure) {
    using State = web::WebView::LoadState;
    server.on("/page", html("<p>x</p>"));
    struct Case {
        std::string url;
        State end;
    } cases[] = {{server.url("page"), State::Finished}, {"http://127.0.0.1:9/refused", State::Failed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto fresh = web::QtWebView::make();
        auto heard = std::make_shared<RecordingDelegate>();
        fresh->setDelegate(heard);
        EXPECT_EQ(fresh->loadState(), State::None);
        fresh->loadRequest({c.url});
        ASSERT_TRUE(qt.pumpUntil([&] { return fresh->loadState() == State::Finished || fresh->loadState() == State::Failed; },
                                 60))
            << "the load never ended";
        EXPECT_EQ(fresh->loadState(), c.end);
        EXPECT_EQ(heard->started, 1);
        EXPECT_EQ(heard->finished, c.end == State::Finished ? 1 : 0);
        EXPECT_EQ(heard->failed, c.end == State::Failed ? 1 : 0);
        // A refused connection is a failed load, not a page gone.
        for (const auto& error : heard->errors) EXPECT_FALSE(web::WebView::isPageGone(error)) << error.description;
    }
}

TEST_F(QtWebViewTest, StopLoadingEndsASlowLoad) {
    server.on("/slow", html("late", 20));
    view->loadRequest({server.url("slow")});
    ASSERT_TRUE(qt.pumpUntil([&] { return server.requestCount("/slow") > 0; }));
    EXPECT_TRUE(view->isLoading());
    view->stopLoading();
    ASSERT_TRUE(qt.pumpUntil([&] { return !view->isLoading(); }, 5));
    EXPECT_EQ(delegate->finished, 0);
}

// The engine reports no failed load when the renderer under a loaded page dies: the view tells
// its delegate that the page is gone. A new load starts a new renderer.
TEST_F(QtWebViewTest, ARendererKilledUnderALoadedPageIsToldAsThePageGone) {
    server.on("/page", html("<title>x</title>"));
    load(server.url("page"));
    ASSERT_EQ(delegate->finished, 1);
    ASSERT_TRUE(qt.pumpUntil([&] { return view->renderProcessPid() > 0; }));
    const int64_t renderer = view->renderProcessPid();
    ASSERT_EQ(::kill(static_cast<pid_t>(renderer), SIGKILL), 0);
    ASSERT_TRUE(qt.pumpUntil([&] { return delegate->failed > 0; }, 60)) << "the delegate never heard of the renderer's end";
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_TRUE(web::WebView::isPageGone(delegate->errors.front()));
    EXPECT_EQ(view->loadState(), web::WebView::LoadState::Failed);
    EXPECT_FALSE(view->isLoading());

    load(server.url("page"));
    EXPECT_EQ(delegate->finished, 2);
    EXPECT_EQ(evaluate("document.title"), "x");
    EXPECT_NE(view->renderProcessPid(), renderer);
}

// The notice of a renderer's end belongs to the page that died. A load started after the engine
// reported the end but before the notice reached the main loop (the next page of a parse) is a
// page of its own: the old page's end never fails it. The notice is held back by running only
// Qt's events until the engine has reported the end.
TEST_F(QtWebViewTest, ARenderersEndIsNeverToldToALoadStartedAfterIt) {
    server.on("/page", html("<title>x</title>"));
    server.on("/next", html("<title>next</title>"));
    enum class Next { None, Address, Html };
    struct Case {
        const char* name;
        Next next;
    } cases[] = {{"no new load", Next::None}, {"an address", Next::Address}, {"html text", Next::Html}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = web::QtWebView::make();
        auto heard = std::make_shared<RecordingDelegate>();
        fresh->setDelegate(heard);
        fresh->loadRequest({server.url("page")});
        ASSERT_TRUE(qt.pumpUntil([&] { return heard->finished == 1; }, 60));
        ASSERT_TRUE(qt.pumpUntil([&] { return fresh->renderProcessPid() > 0; }));

        base::LogCapture log;
        ASSERT_EQ(::kill(static_cast<pid_t>(fresh->renderProcessPid()), SIGKILL), 0);
        ASSERT_TRUE(qt.qtEventsUntil([&] { return log.contains("the page's renderer ended"); }))
            << "the engine never reported the renderer's end";
        EXPECT_EQ(heard->failed, 0) << "the notice must still be waiting on the main loop";

        if (c.next == Next::None) {
            ASSERT_TRUE(qt.pumpUntil([&] { return heard->failed > 0; }));
            ASSERT_EQ(heard->errors.size(), 1u);
            EXPECT_TRUE(web::WebView::isPageGone(heard->errors.front()));
            EXPECT_EQ(fresh->loadState(), web::WebView::LoadState::Failed);
            continue;
        }
        if (c.next == Next::Address) fresh->loadRequest({server.url("next")});
        else fresh->loadHTMLString("<title>next</title>", std::nullopt);
        ASSERT_TRUE(qt.pumpUntil([&] { return heard->finished == 2 || heard->failed > 0; }, 60));
        for (const auto& error : heard->errors) ADD_FAILURE() << "the new load heard: " << error.description;
        EXPECT_EQ(heard->finished, 2);
        EXPECT_EQ(fresh->loadState(), web::WebView::LoadState::Finished);
        std::optional<std::string> title;
        fresh->evaluateJavaScript("document.title", [&](const std::string& text) { title = text; });
        ASSERT_TRUE(qt.pumpUntil([&] { return title.has_value(); }));
        EXPECT_EQ(*title, "next");
    }
}

// A load's end, a finish or a failure, belongs to that load. A load started after the engine
// reported the end but before the notice reached the main loop (the next page of a parse) must
// not hear it. The answer waits for the test, so the first load is seen loading before it ends;
// the notice is then held back by running only Qt's events until the engine has reported the end.
TEST_F(QtWebViewTest, ALoadsEndIsNeverToldToALoadStartedAfterIt) {
    server.on("/next", html("<title>next</title>"));
    enum class Next { Address, Html };
    struct Case {
        const char* name;
        bool fails;
        Next next;
    } cases[] = {{"a failure, then an address", true, Next::Address},
                 {"a failure, then html text", true, Next::Html},
                 {"a finish, then an address", false, Next::Address}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string held = "/held" + std::to_string(++n);
        // A failure: the answer sends the engine on to a port that refuses it.
        const LoopbackServer::Response answer =
            c.fails ? LoopbackServer::Response::text("", 302).withHeader("Location", "http://127.0.0.1:9/refused")
                    : html("<title>old</title>");
        std::promise<void> gate;
        std::shared_future<void> open = gate.get_future().share();
        server.on(held, [open, answer](const LoopbackServer::Request&) {
            open.wait();
            return answer;
        });
        auto fresh = web::QtWebView::make();
        auto heard = std::make_shared<RecordingDelegate>();
        fresh->setDelegate(heard);
        fresh->loadRequest({server.url(held)});
        const bool loading = qt.qtEventsUntil([&] { return server.requestCount(held) > 0 && fresh->isLoading(); });
        gate.set_value();
        ASSERT_TRUE(loading) << "the first load was never seen under way";
        ASSERT_TRUE(qt.qtEventsUntil([&] { return !fresh->isLoading(); })) << "the engine never reported the load's end";
        ASSERT_EQ(heard->finished + heard->failed, 0) << "the notice must still be waiting on the main loop";

        if (c.next == Next::Address) fresh->loadRequest({server.url("next")});
        else fresh->loadHTMLString("<title>next</title>", std::nullopt);
        // The old notice runs now, before the new load has had a turn of Qt's events.
        qt.loop().runUntilIdle();
        EXPECT_EQ(heard->finished, 0) << "the new load heard the old one finish";
        for (const auto& error : heard->errors) ADD_FAILURE() << "the new load heard: " << error.description;

        ASSERT_TRUE(qt.pumpUntil([&] { return heard->finished + heard->failed > 0; }, 60));
        EXPECT_EQ(heard->finished, 1);
        EXPECT_EQ(heard->failed, 0);
        EXPECT_EQ(fresh->loadState(), web::WebView::LoadState::Finished);
        std::optional<std::string> title;
        fresh->evaluateJavaScript("document.title", [&](const std::string& text) { title = text; });
        ASSERT_TRUE(qt.pumpUntil([&] { return title.has_value(); }));
        EXPECT_EQ(*title, "next");
    }
}

TEST_F(QtWebViewTest, NoScriptValueArrivesOnceTheViewIsGone) {
    server.on("/page", html("<title>x</title>"));
    load(server.url("page"));
    bool called = false;
    view->evaluateJavaScript("document.title", [&](const std::string&) { called = true; });
    view.reset();
    qt.pumpFor(0.3);
    EXPECT_FALSE(called);
}

}  // namespace
