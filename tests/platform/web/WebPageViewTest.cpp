// A web page shown in a window next to painted views, on the real engine over loopback.

#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "platform/base/Text.h"
#include "platform/ui/Image.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowHost.h"
#include "platform/web/WebPageView.h"
#include "support/LoopbackServer.h"
#include "support/QtTestLoop.h"
#include "support/TestSandbox.h"

using testing_support::LoopbackServer;

namespace {

// Records each navigation the web view asks about and counts load starts, finishes and failures. A
// test can then wait on the sum of finishes and failures and check the order of the progress
// values.
struct PageDelegate : web::WebViewDelegate {
    std::vector<std::string> asked;
    std::vector<double> progress;
    int started = 0;
    int finished = 0;
    int failed = 0;

    std::optional<bool> webView(web::WebView&, const web::URLRequest& request, web::NavigationType) override {
        asked.push_back(request.url);
        // Only web addresses may replace the page.
        if (request.mainFrame && !base::Text::startsWith(request.url, "http://") &&
            !base::Text::startsWith(request.url, "https://")) {
            return false;
        }
        return !base::Text::contains(request.url, "blocked");
    }
    void webViewDidStartLoad(web::WebView&) override { ++started; }
    void webViewDidChangeProgress(web::WebView&, double p) override { progress.push_back(p); }
    void webViewDidFinishLoad(web::WebView&) override { ++finished; }
    // The error callback; load() treats it, like a finish, as the end of a load.
    void webView(web::WebView&, const base::Error&) override { ++failed; }
};

// Builds a page whose margin-less body is filled with the given colour, plus a 100 by 100 black
// block at page x 0 to 100 and y 200 to 300. With the view's top at 100, that block covers window
// points y 300 to 400, which is why (50, 350) is checked as black.
LoopbackServer::Response page(const std::string& title, const std::string& colour) {
    LoopbackServer::Response r;
    r.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
             "</title></head><body style=\"margin:0;background:" + colour + "\"><h1>Web 网页</h1><div style=\"position:absolute;left:0;top:200px;width:100px;height:100px;background:black\"></div></body></html>";
    r.contentType = "text/html; charset=utf-8";
    return r;
}

// Lays out a grey 230 content view 375 points wide: a blue banner over y 0 to 100, the web view
// from y 100 to 567, and a yellow bar over y 100 to 106. The bar is added after the view, so it is
// drawn over the page's top edge.
class WebPageViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<ui::Window>();
        content = std::make_shared<ui::View>();
        content->setBackgroundColor(ui::Color::rgb(230, 230, 230));
        window->setContentView(content);
        // A painted banner above the page and a painted bar lying over its top edge.
        auto banner = std::make_shared<ui::View>(ui::Rect{0, 0, 375, 100});
        banner->setBackgroundColor(ui::Color::rgb(0, 0, 255));
        content->addSubview(banner);
        view = web::WebPageView::make();
        ASSERT_TRUE(view);
        view->setFrame({0, 100, 375, 467});
        content->addSubview(view);
        bar = std::make_shared<ui::View>(ui::Rect{0, 100, 375, 6});
        bar->setBackgroundColor(ui::Color::rgb(255, 200, 0));
        content->addSubview(bar);
        view->webView()->setDelegate(delegate);
        host = std::make_unique<ui::WindowHost>(window);
        host->show();
    }

    // Counts ends before asking, so a load that either finishes or fails ends the wait, and an end
    // left over from an earlier load cannot.
    void load(const std::string& url) {
        const int ends = delegate->finished + delegate->failed;
        view->webView()->loadRequest({url});
        ASSERT_TRUE(qt.pumpUntil([&] { return delegate->finished + delegate->failed > ends; }));
    }

    // Takes a fresh snapshot at scale 2 on each call, so point (187, 400) reads pixel (374, 800).
    QColor pixel(double x, double y) { return ui::qimage(*host->snapshot(2)).pixelColor(int(x * 2), int(y * 2)); }

    // The engine paints a finished page a few frames later.
    bool waitForColour(double x, double y, QColor c) {
        // Polls with a new snapshot each time until the colour matches or the wait given as 10
        // runs out.
        return qt.pumpUntil([&] { return pixel(x, y) == c; }, 10);
    }

    // Members are destroyed in the reverse of this order, so the host and the views go before the
    // server, the loop and the sandbox.
    testing_support::TestSandbox sandbox;
    testing_support::QtTestLoop qt;
    LoopbackServer server;
    std::shared_ptr<PageDelegate> delegate = std::make_shared<PageDelegate>();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::View> content;
    std::shared_ptr<ui::View> bar;
    std::shared_ptr<web::WebPageView> view;
    std::unique_ptr<ui::WindowHost> host;
};

TEST_F(WebPageViewTest, ShowsTheLoopbackPageAmongThePaintedViews) {
    server.on("/green", page("绿", "rgb(0,160,0)"));
    load(server.url("green"));
    EXPECT_EQ(delegate->started, 1);
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_EQ(delegate->failed, 0);
    ASSERT_FALSE(delegate->progress.empty());
    // Progress values only rise, and they end at exactly 1.
    EXPECT_TRUE(std::is_sorted(delegate->progress.begin(), delegate->progress.end()));
    EXPECT_DOUBLE_EQ(delegate->progress.back(), 1.0);
    EXPECT_DOUBLE_EQ(view->webView()->estimatedProgress(), 1.0);

    // The block is laid out with the text, so once it shows the whole page is there.
    ASSERT_TRUE(waitForColour(50, 350, QColor(0, 0, 0)));
    const auto picture = testing_support::outputPath("web_page_view.png");
    ASSERT_TRUE(host->writePNG(picture, 2));
    const QImage shot(QString::fromStdString(picture));
    // 375 by 667 points at scale 2.
    ASSERT_EQ(shot.size(), QSize(750, 1334));
    auto at = [&](double x, double y) { return shot.pixelColor(int(x * 2), int(y * 2)); };
    EXPECT_EQ(at(187, 50), QColor(0, 0, 255));     // the painted banner
    EXPECT_EQ(at(300, 103), QColor(255, 200, 0));  // the painted bar over the page's top edge
    EXPECT_EQ(at(187, 400), QColor(0, 160, 0));    // the page
    EXPECT_EQ(at(50, 350), QColor(0, 0, 0));       // and a block on it
    // Point 620 lies below the view's bottom edge at 567, so the content's grey shows there.
    EXPECT_EQ(at(187, 620), QColor(230, 230, 230));  // the painted content under the page
}

TEST_F(WebPageViewTest, FollowsItsViewAndRefusedNavigationsLeaveThePageAlone) {
    server.on("/green", page("绿", "rgb(0,160,0)"));
    server.on("/blocked", page("blocked", "rgb(200,0,0)"));
    load(server.url("green"));
    ASSERT_TRUE(waitForColour(187, 400, QColor(0, 160, 0)));

    // The view now spans y 300 to 500. Point 250 is above it and shows grey at once, while 450
    // shows the page once the engine repaints, since page x 187 lies to the right of the black
    // block.
    view->setFrame({0, 300, 375, 200});
    EXPECT_EQ(pixel(187, 250), QColor(230, 230, 230));
    ASSERT_TRUE(waitForColour(187, 450, QColor(0, 160, 0)));
    view->setHidden(true);
    // Hiding takes effect without waiting for the engine.
    EXPECT_EQ(pixel(187, 450), QColor(230, 230, 230));
    view->setHidden(false);
    ASSERT_TRUE(waitForColour(187, 450, QColor(0, 160, 0)));

    // Refused: the page's own navigation to a blocked address, and a scheme that is not the web's.
    std::optional<std::string> ran;
    // The delegate refuses this navigation because of its "blocked" substring; the wait is for the
    // script's value, not for any load.
    view->webView()->evaluateJavaScript("location.href = '/blocked'; 1", [&](const std::string& v) { ran = v; });
    ASSERT_TRUE(qt.pumpUntil([&] { return ran.has_value(); }));
    // Refused by the scheme rule, since it is a main-frame request.
    view->webView()->loadRequest({"file:///etc/hostname"});
    qt.pumpFor(0.5);
    // Neither refusal reaches the server or the error callback, and the page stays green.
    EXPECT_EQ(server.requestCount("/blocked"), 0u);
    EXPECT_EQ(delegate->failed, 0);
    EXPECT_EQ(pixel(187, 450), QColor(0, 160, 0));

    // A failed load reaches the delegate.
    load("http://127.0.0.1:1/");
    EXPECT_EQ(delegate->failed, 1);
}

// The response is held for 20 s. Once the server has the request, the load is stopped and the view
// and host are released, and 0.3 s more of pumping must bring no finish.
TEST_F(WebPageViewTest, ClosingWhileThePageLoadsStopsItQuietly) {
    LoopbackServer::Response slow = page("late", "rgb(0,0,0)");
    slow.delaySeconds = 20;
    server.on("/slow", slow);
    view->webView()->loadRequest({server.url("slow")});
    ASSERT_TRUE(qt.pumpUntil([&] { return server.requestCount("/slow") > 0; }));
    view->webView()->stopLoading();
    view->removeFromSuperview();
    view.reset();
    host.reset();
    qt.pumpFor(0.3);
    EXPECT_EQ(delegate->finished, 0);
}

}  // namespace
