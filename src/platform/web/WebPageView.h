#pragma once
// A web page on screen: a view that shows a web view's page in its place in the window, over the
// painted tree (see ui::NativeView), for screens that show a page to the user.
//
// Everything about the page goes through webView(): loads, scripts, the estimated progress, and
// the delegate's questions and events (start, progress, finish, failure). The delegate refuses a
// navigation by answering false; the page then stays where it was.

#include <memory>

#include "platform/ui/NativeView.h"
#include "platform/web/WebView.h"

namespace web {

class WebPageView : public ui::NativeView {
public:
    // Empty when no web view can be made (no application object, or the engine cannot start here).
    // A view made by a test's factory (WebView::setFactory) is kept without anything on screen.
    static std::shared_ptr<WebPageView> make();
    ~WebPageView() override;

    const std::shared_ptr<WebView>& webView() const { return webView_; }

private:
    std::shared_ptr<WebView> webView_;
};

}  // namespace web
