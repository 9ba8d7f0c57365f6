// The in-app web page on the real web engine: a loopback page loads with its progress bar and
// the cache keys are written; addresses that are not http or https are never loaded; closing
// while a page loads stops it. Over a stand-in view: the bar after a finished and a failed load.

#include <gtest/gtest.h>

#include <signal.h>

#include "platform/base/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/WindowHost.h"
#include "platform/web/QtWebView.h"
#include "platform/web/WebView.h"
#include "screens/web/WebViewController.h"
#include "support/EnginePump.h"
#include "support/ScreenFixture.h"
#include "support/ScriptedWebView.h"

class WebViewControllerTest : public ScreenFixture {
protected:
    static void SetUpTestSuite() {
        testing_support::prepareWebEngine();
        ScreenFixture::SetUpTestSuite();
    }

    std::shared_ptr<WebViewController> open(const std::string& url) {
        auto web = std::make_shared<WebViewController>();
        web->setUrlStr(url);
        show(web);
        return web;
    }
    // Waits, with the engine running, until the page's load finished or failed.
    bool waitForLoadEnd(WebViewController& web) {
        return runLive(
            [&] {
                const auto state = web.webview()->loadState();
                return state == web::WebView::LoadState::Finished || state == web::WebView::LoadState::Failed;
            },
            kEngineSeconds);
    }

    // Kills the renderer behind a loaded page as the system would.
    static bool killRenderer(const std::shared_ptr<web::WebView>& view) {
        auto engine = std::dynamic_pointer_cast<web::QtWebView>(view);
        const auto pid = engine ? static_cast<pid_t>(engine->renderProcessPid()) : 0;
        return pid > 0 && ::kill(pid, SIGKILL) == 0;
    }

    // Real seconds the engine may take for a step while every test program runs at once.
    static constexpr double kEngineSeconds = 60;
};

TEST_F(WebViewControllerTest, ALoopbackPageLoadsWithItsProgressBarAndTheCacheKeysAreWritten) {
    auto& defaults = base::UserDefaults::standard();
    defaults.setBool("WebKitDiskImageCacheEnabled", true);
    auto web = open(backend().frontBase() + "media/web/promo.html");
    ASSERT_TRUE(web->webview());
    EXPECT_TRUE(findText("关闭"));
    // The bar lies along the bottom of the navigation bar.
    const auto bar = web->navigationController()->navigationBar();
    EXPECT_EQ(web->progressView()->superview().get(), bar.get());
    EXPECT_EQ(web->progressView()->frame().height(), 2.5);
    EXPECT_EQ(web->progressView()->frame().maxY(), bar->bounds().height());

    ASSERT_TRUE(waitForLoadEnd(*web)) << "the page neither finished nor failed loading";
    ASSERT_EQ(web->webview()->loadState(), web::WebView::LoadState::Finished) << "the page failed to load";
    EXPECT_EQ(web->progressView()->progress(), 1.0f);
    EXPECT_FALSE(web->progressView()->isHidden());
    EXPECT_EQ(backend().requestsTo("media/web/promo.html").size(), 1u);
    EXPECT_EQ(defaults.objectForKey("WebKitCacheModelPreferenceKey"), nlohmann::json(0));
    EXPECT_EQ(defaults.objectForKey("WebKitDiskImageCacheEnabled"), nlohmann::json(false));
    EXPECT_EQ(defaults.objectForKey("WebKitOfflineWebApplicationCacheEnabled"), nlohmann::json(false));
    // The page itself is drawn by the engine: the picture comes from the window's native host,
    // once the page's own background shows under the navigation bar.
    hostWindow();
    const ui::Point inPage{360, web->navigationController()->navigationBar()->frame().maxY() + 250};
    ASSERT_TRUE(runLive([&] { return hostPixel(inPage) == ui::Color::rgb(244, 250, 255); }, kEngineSeconds))
        << "the loaded page never painted in the window";
    savePng("web_page");
}

// The bar over a stand-in web view driven by hand: it follows the reports, a finish fills it and
// writes the cache keys, a failure leaves it where the last report put it and writes nothing.
TEST_F(WebViewControllerTest, TheBarShowsTheLastReportAndOnlyAFinishedLoadWritesTheCacheKeys) {
    struct Case {
        const char* name;
        std::vector<double> reports;
        bool ok;
        float bar;
        bool keysWritten;
    } cases[] = {
        {"failed half way", {0.3, 0.45}, false, 0.45f, false},
        {"failed before any report", {}, false, 0.1f, false},
        {"finished", {0.3, 0.9}, true, 1.0f, true},
    };
    auto& defaults = base::UserDefaults::standard();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.removeObjectForKey("WebKitCacheModelPreferenceKey");
        testing_support::ScopedScriptedWebViews views;
        auto web = open("http://127.0.0.1:9/page");
        auto view = views.last();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->loadedUrls, std::vector<std::string>{"http://127.0.0.1:9/page"});
        EXPECT_TRUE(web->progressView()->isHidden());
        view->reportStart();
        EXPECT_FALSE(web->progressView()->isHidden());
        for (double report : c.reports) view->reportProgress(report);
        view->reportEnd(c.ok);
        idle();
        EXPECT_FLOAT_EQ(web->progressView()->progress(), c.bar);
        EXPECT_FALSE(web->progressView()->isHidden());
        EXPECT_EQ(defaults.has("WebKitCacheModelPreferenceKey"), c.keysWritten);
        ui::SharedApplication::shared().setRootViewController(nullptr);
        web.reset();
        idle();
    }
}

TEST_F(WebViewControllerTest, OnlyWebAddressesAreLoaded) {
    struct Case {
        std::string url;
        bool loads;
    } cases[] = {
        {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"ftp://127.0.0.1/x", false},
        {"", false},                   {"not an address", false},      {"HTTPS://127.0.0.1/", true},
        {"http://127.0.0.1/play?name=a b", true}, {"http://127.0.0.1 .example/", false},
        {"http://127.0.0.1\n.example/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(WebViewController::isWebAddress(c.url), c.loads);
    }
    auto web = open("file:///etc/passwd");
    EXPECT_FALSE(web->url());
    runLive([] { return false; }, 1);
    EXPECT_TRUE(web->progressView()->isHidden());

    // A page that sends its top frame elsewhere is refused; frames inside it are its own affair.
    auto& view = *web->webview();
    EXPECT_EQ(web->webView(view, {"file:///etc/passwd", true}, web::NavigationType::LinkClicked), false);
    EXPECT_EQ(web->webView(view, {"http://127.0.0.1/next", true}, web::NavigationType::LinkClicked), true);
    EXPECT_EQ(web->webView(view, {"about:blank", false}, web::NavigationType::Other), true);
}

// A page address with a blank or raw UTF-8 in it loads, encoded as a browser would send it.
TEST_F(WebViewControllerTest, APageAddressWithABlankLoadsEncoded) {
    const std::string page = backend().frontBase() + "media/web/promo.html";
    auto web = open(" " + page + "?name=a b&t=剧 ");
    EXPECT_EQ(web->url(), std::optional<std::string>(page + "?name=a%20b&t=%E5%89%A7"));
    ASSERT_TRUE(web->webview());
    ASSERT_TRUE(waitForLoadEnd(*web)) << "the page neither finished nor failed loading";
    EXPECT_EQ(web->webview()->loadState(), web::WebView::LoadState::Finished);
    const auto sent = backend().requestsTo("media/web/promo.html");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["query"]["name"], "a b");
    EXPECT_EQ(sent[0]["query"]["t"], "剧");
}

TEST_F(WebViewControllerTest, ClosingWhileThePageLoadsStopsIt) {
    // The page answers long after any bound below, so only a stop ends its load in time.
    backend().fail("media/web/promo.html", "slow", {{"seconds", "600"}, {"times", "1"}});
    auto web = open(backend().frontBase() + "media/web/promo.html");
    std::shared_ptr<web::WebView> view = web->webview();
    ASSERT_TRUE(view);
    ASSERT_TRUE(runLive([&] { return view->isLoading() && !backend().requestsTo("media/web/promo.html").empty(); },
                        kEngineSeconds))
        << "the page's load never started";

    // The test keeps the view to watch it; the screen lets go of it as it goes.
    std::weak_ptr<WebViewController> weak = web;
    ui::SharedApplication::shared().setRootViewController(nullptr);
    web.reset();
    idle();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(view->delegate());
    EXPECT_TRUE(runLive([&] { return !view->isLoading(); }, kEngineSeconds)) << "the load went on after the screen closed";
    EXPECT_NE(view->loadState(), web::WebView::LoadState::Finished);
    std::weak_ptr<web::WebView> held = view;
    view.reset();
    EXPECT_TRUE(held.expired()) << "something besides the test still holds the page's web view";
}

// A page whose renderer dies after it loaded stays blank for good: the screen lets it go and
// shows its failure text, as where no engine could start.
TEST_F(WebViewControllerTest, APageWhoseRendererDiesShowsTheFailureText) {
    auto web = open(backend().frontBase() + "media/web/promo.html");
    ASSERT_TRUE(web->webview());
    ASSERT_TRUE(waitForLoadEnd(*web)) << "the page neither finished nor failed loading";
    ASSERT_EQ(web->webview()->loadState(), web::WebView::LoadState::Finished) << "the page failed to load";
    EXPECT_FALSE(findText(WebViewController::kFailureText));
    // In the real window the page's own background shows until its renderer dies, then the
    // screen's own white.
    hostWindow();
    const ui::Point inPage{360, web->navigationController()->navigationBar()->frame().maxY() + 250};
    ASSERT_TRUE(runLive([&] { return hostPixel(inPage) == ui::Color::rgb(244, 250, 255); }, kEngineSeconds))
        << "the loaded page never painted in the window";

    std::weak_ptr<web::WebView> page = web->webview();
    ASSERT_TRUE(killRenderer(web->webview()));
    ASSERT_TRUE(runLive([&] { return findText(WebViewController::kFailureText) != nullptr; }, kEngineSeconds))
        << "the page stayed blank after its renderer died";
    EXPECT_FALSE(web->webview());
    EXPECT_FALSE(web->pageView());
    EXPECT_TRUE(page.expired());
    auto text = findText(WebViewController::kFailureText);
    EXPECT_FALSE(text->isHidden());
    const ui::Rect frame = text->convertRect(text->bounds(), nullptr);
    EXPECT_GE(frame.minY(), web->topLayoutGuideLength());
    EXPECT_EQ(frame.width(), window()->bounds().width());
    EXPECT_TRUE(findText("关闭"));
    EXPECT_TRUE(runLive([&] { return hostPixel(inPage) == ui::Color::white(); }, kEngineSeconds))
        << "the window still shows the dead page";
    savePng("web_page_renderer_gone");
}

// Once the screen has closed, the end of the renderer behind its page reaches nobody.
TEST_F(WebViewControllerTest, ARendererEndAfterTheCloseDoesNothing) {
    auto web = open(backend().frontBase() + "media/web/promo.html");
    std::shared_ptr<web::WebView> view = web->webview();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitForLoadEnd(*web)) << "the page neither finished nor failed loading";

    // The test keeps the view, and so its renderer, past the screen.
    std::weak_ptr<WebViewController> weak = web;
    ui::SharedApplication::shared().setRootViewController(nullptr);
    web.reset();
    idle();
    ASSERT_TRUE(weak.expired());
    ASSERT_TRUE(killRenderer(view));
    ASSERT_TRUE(runLive([&] { return view->loadState() == web::WebView::LoadState::Failed; }, kEngineSeconds))
        << "the view never heard of its renderer's end";
    idle();
    EXPECT_FALSE(view->delegate());
    EXPECT_FALSE(findText(WebViewController::kFailureText));
}

// Where no engine can start there is no page to show: the screen says so instead of staying blank.
TEST_F(WebViewControllerTest, WithoutAWebEngineThePageShowsItsFailureText) {
    web::WebView::setFactory([]() -> std::shared_ptr<web::WebView> { return nullptr; });
    auto web = open(backend().frontBase() + "media/web/promo.html");
    web::WebView::setFactory({});
    EXPECT_FALSE(web->webview());
    EXPECT_FALSE(web->pageView());
    auto text = findText(WebViewController::kFailureText);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->isHidden());
    // It lies under the navigation bar, across the page's place.
    const ui::Rect frame = text->convertRect(text->bounds(), nullptr);
    EXPECT_GE(frame.minY(), web->topLayoutGuideLength());
    EXPECT_EQ(frame.width(), window()->bounds().width());
    EXPECT_TRUE(findText("关闭"));
    savePng("web_page_without_engine");

    // With an engine the page is shown and no failure text.
    testing_support::ScopedScriptedWebViews views;
    ui::SharedApplication::shared().setRootViewController(nullptr);
    web.reset();
    idle();
    auto shown = open("http://127.0.0.1:9/page");
    EXPECT_TRUE(shown->webview());
    EXPECT_FALSE(shown->failureLabel());
    EXPECT_FALSE(findText(WebViewController::kFailureText));
}
