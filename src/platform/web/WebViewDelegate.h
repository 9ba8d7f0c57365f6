#pragma once
// The receiver of a web view's questions and events. Every operation is optional.
//
// webView(view, request, type)  asked on the main thread before every navigation the view is about
//                               to start (its own loads, links, redirects, frames); answering
//                               false refuses it and the page stays where it was. Not answering
//                               allows it.
// webViewDidStartLoad           a main-frame load began.
// webViewDidChangeProgress      the estimated progress of the main-frame load, 0 to 1, moved.
// webViewDidFinishLoad          a main-frame load ended well.
// webView(view, error)          a main-frame load failed, or the page is gone because the
//                               engine's process behind it ended (WebView::isPageGone(error)).
//
// Load events arrive on the main run loop after the engine's own turn, so a receiver may stop or
// drop the view from inside them.

#include <optional>
#include <string>

#include "platform/base/Error.h"

namespace web {

class WebView;

enum class NavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

// A load the view is about to start: its absolute address and whether it replaces the page.
struct URLRequest {
    std::string url;
    bool mainFrame = true;
};

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;

    virtual std::optional<bool> webView(WebView& webView, const URLRequest& request, NavigationType navigationType) {
        return std::nullopt;
    }
    virtual void webViewDidStartLoad(WebView& webView) {}
    virtual void webViewDidChangeProgress(WebView& webView, double progress) {}
    virtual void webViewDidFinishLoad(WebView& webView) {}
    virtual void webView(WebView& webView, const base::Error& error) {}
};

}  // namespace web
