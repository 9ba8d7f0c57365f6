#pragma once
// One web address full-screen inside the app, with a close button and a thin load-progress bar
// along the bottom of the navigation bar. The top screen of the "WebNav" navigation controller
// that "toWeb" presents; the presenter sets the address with setUrlStr first.
//
// Only http and https addresses are loaded, the first one and every later top-frame navigation
// alike: an address from a reply must not open a local file or another scheme in the app.
// Where no web engine can start, or the engine's process behind the page ends, the page says so
// (kFailureText) instead of staying blank.

#include <memory>
#include <optional>
#include <string>

#include "app/BaseViewController.h"
#include "platform/base/TaskGroup.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/WebProgressBar.h"
#include "platform/web/WebViewDelegate.h"

namespace web {
class WebPageView;
class WebView;
}

class WebViewController : public BaseViewController, public web::WebViewDelegate {
public:
    static constexpr const char* kStoryboardId = "WebViewController";
    static constexpr const char* kNavigationId = "WebNav";
    static constexpr const char* kFailureText = "网页加载失败";

    void setUrlStr(const std::string& urlStr) { urlStr_ = urlStr; }
    const std::string& urlStr() const { return urlStr_; }
    // The address loaded, as base::WebAddress::of gives it when the screen loads (trimmed, blanks
    // and bytes outside ASCII percent-encoded); none when it is not an http or https address.
    const std::optional<std::string>& url() const { return url_; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    ~WebViewController() override;
    void btn_close_click();

    // --- the web view's delegate calls ---
    std::optional<bool> webView(web::WebView& webView, const web::URLRequest& request,
                                web::NavigationType navigationType) override;
    void webViewDidStartLoad(web::WebView& webView) override;
    void webViewDidFinishLoad(web::WebView& webView) override;
    void webView(web::WebView& webView, const base::Error& error) override;
    void webViewDidChangeProgress(web::WebView& webView, double progress) override;
    // The estimated progress of the page, 0 to 1.
    void webViewProgress(float progress);

    const std::shared_ptr<web::WebView>& webview() const { return webview_; }
    // The page on screen, over the painted views.
    const std::shared_ptr<web::WebPageView>& pageView() const { return pageView_; }
    const std::shared_ptr<ui::WebProgressBar>& progressView() const { return progressView_; }
    // The failure text, shown only when no page can be shown at all: no engine, or the page gone.
    const std::shared_ptr<ui::Label>& failureLabel() const { return failureLabel_; }

    // Whether this screen loads the address: the rule of base::WebAddress::of.
    static bool isWebAddress(const std::string& url);

private:
    void showFailure();
    // Stops the page and lets it go, its view off the screen: no event of it follows.
    void releasePage();

    std::string urlStr_;
    std::optional<std::string> url_;
    std::shared_ptr<web::WebPageView> pageView_;
    std::shared_ptr<web::WebView> webview_;
    std::shared_ptr<ui::WebProgressBar> progressView_;
    std::shared_ptr<ui::Button> btn_close;
    std::shared_ptr<ui::Label> failureLabel_;
    base::TaskGroup tasks_;
};
