#include "platform/web/WebPageView.h"

#include "platform/ui/NativeViewPrivate.h"
#include "platform/web/QtWebView.h"

namespace web {

std::shared_ptr<WebPageView> WebPageView::make() {
    auto webView = WebView::make();
    if (!webView) return nullptr;
    auto view = std::make_shared<WebPageView>();
    if (auto* engine = dynamic_cast<QtWebView*>(webView.get())) engine->showIn(*view);
    view->webView_ = std::move(webView);
    return view;
}

WebPageView::~WebPageView() {
    // The widget shows the web view's page: it goes first.
    native().setWidget(nullptr);
}

}  // namespace web
