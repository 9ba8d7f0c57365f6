/*
 * Shows one web page in a screen with a close button, a thin progress bar along the bottom of the
 * navigation bar, and a failure label when no page can be shown. viewDidLoad parses urlStr_,
 * builds the page view and loads the address. The web view then reports back through the delegate
 * methods, which drive the progress bar and, when the page's engine ends, swap the page for the
 * failure label through releasePage and showFailure. viewDidLayoutSubviews sizes whichever of page
 * and label exists so it sits below the top layout guide.
 */
#include "screens/web/WebViewController.h"

#include "platform/base/UserDefaults.h"
#include "platform/base/WebAddress.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/web/WebPageView.h"
#include "platform/web/WebView.h"

bool WebViewController::isWebAddress(const std::string& url) { return base::WebAddress::of(url).has_value(); }

void WebViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setAutomaticallyAdjustsScrollViewInsets(false);

    btn_close = ui::Button::make();
    btn_close->setFrame({0, 0, 40, 18});
    btn_close->setTitle("关闭");
    btn_close->titleLabel()->setFont(ui::Font::systemFont(17));
    btn_close->setTitleColor(ui::Color::rgb(68, 68, 68));
    // Held weakly so the close button does not keep the screen alive.
    std::weak_ptr<WebViewController> weak = std::static_pointer_cast<WebViewController>(shared_from_this());
    btn_close->addAction(ui::ControlEvent::TouchUpInside, [weak](ui::Control&) {
        if (auto screen = weak.lock()) screen->btn_close_click();
    });
    navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withCustomView(btn_close));

    // An address that does not parse leaves url_ empty, and nothing is loaded.
    url_ = base::WebAddress::of(urlStr_);

    progressView_ = std::make_shared<ui::WebProgressBar>();
    progressView_->setHidden(true);
    // The progress bar lives in the navigation bar, not in this view, 2.5 points tall along its
    // bottom edge; outside a navigation controller it is made but never placed.
    if (auto nav = navigationController()) {
        const auto& bar = nav->navigationBar();
        const ui::Rect b = bar->bounds();
        progressView_->setFrame({0, b.height() - 2.5, b.width(), 2.5});
        bar->addSubview(progressView_);
    }

    pageView_ = web::WebPageView::make();
    // Without a page view or its web view, the screen shows the failure label and stops here.
    if (!pageView_ || !pageView_->webView()) {
        pageView_.reset();
        showFailure();
        return;
    }
    view()->addSubview(pageView_);
    webview_ = pageView_->webView();
    // The delegate is set before the load so the first callbacks reach this screen.
    webview_->setDelegate(std::static_pointer_cast<web::WebViewDelegate>(
        std::static_pointer_cast<WebViewController>(shared_from_this())));
    if (url_) webview_->loadRequest({*url_, true});
}

void WebViewController::showFailure() {
    if (failureLabel_) return;
    failureLabel_ = std::make_shared<ui::Label>();
    failureLabel_->setText(kFailureText);
    failureLabel_->setFont(ui::Font::systemFont(15));
    failureLabel_->setTextColor(ui::Color::rgb(153, 153, 153));
    failureLabel_->setTextAlignment(ui::TextAlignment::Center);
    view()->addSubview(failureLabel_);
    view()->setNeedsLayout();
}

void WebViewController::viewDidLayoutSubviews() {
    BaseViewController::viewDidLayoutSubviews();
    if (failureLabel_) {
        const ui::Rect b = view()->bounds();
        const double top = topLayoutGuideLength();
        // The height is clamped at zero when the top guide is taller than the view.
        failureLabel_->setFrame({0, top, b.width(), std::max(0.0, b.height() - top)});
    }
    if (pageView_) {
        const ui::Rect b = view()->bounds();
        const double top = topLayoutGuideLength();
        pageView_->setFrame({0, top, b.width(), std::max(0.0, b.height() - top)});
    }
    if (auto nav = navigationController()) {
        const ui::Rect b = nav->navigationBar()->bounds();
        // Refitted on every layout so the bar follows the navigation bar's width.
        progressView_->setFrame({0, b.height() - 2.5, b.width(), 2.5});
    }
}

WebViewController::~WebViewController() {
    tasks_.cancelAll();
    releasePage();
    // The progress bar sits in the navigation bar, not in this screen's view, so removing this
    // view does not remove it.
    if (progressView_) progressView_->removeFromSuperview();
}

void WebViewController::releasePage() {
    if (webview_) {
        webview_->stopLoading();
        // The delegate is cleared so the dropped web view reports nothing further to this screen.
        webview_->setDelegate({});
        webview_.reset();
    }
    if (pageView_) {
        pageView_->removeFromSuperview();
        pageView_.reset();
    }
}

void WebViewController::btn_close_click() {
    if (auto nav = navigationController()) nav->dismissViewController(true);
    else dismissViewController(true);
}

std::optional<bool> WebViewController::webView(web::WebView&, const web::URLRequest& request, web::NavigationType) {
    // Frames inside a page may use other schemes (about:blank, data:); the page itself may not.
    if (!request.mainFrame) return true;
    // A main-frame load goes ahead only for an address that base::WebAddress::of can parse.
    return isWebAddress(request.url);
}

void WebViewController::webViewDidStartLoad(web::WebView&) {
    progressView_->setHidden(false);
    webViewProgress(0.1f);
}

void WebViewController::webViewDidFinishLoad(web::WebView&) {
    webViewProgress(1.0f);
    auto& defaults = base::UserDefaults::standard();
    defaults.setInteger("WebKitCacheModelPreferenceKey", 0);
    defaults.setBool("WebKitDiskImageCacheEnabled", false);
    defaults.setBool("WebKitOfflineWebApplicationCacheEnabled", false);
    defaults.synchronize();
}

// A failed load leaves the bar where the last progress report put it. A page whose engine process
// ended stays blank for good (there is no reload): the screen lets the page go and says so, as
// where no engine could start.
void WebViewController::webView(web::WebView& webView, const base::Error& error) {
    // Errors from a web view already released, or of any kind other than a gone page, change
    // nothing.
    if (&webView != webview_.get() || !web::WebView::isPageGone(error)) return;
    releasePage();
    showFailure();
}

void WebViewController::webViewDidChangeProgress(web::WebView&, double progress) {
    webViewProgress(static_cast<float>(progress));
}

void WebViewController::webViewProgress(float progress) {
    // Null before viewDidLoad has built the bar; calls made then do nothing.
    if (progressView_) progressView_->setProgress(progress, true);
}
