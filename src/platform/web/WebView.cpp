/*
 * Makes web views, either through a factory a test installs or else through the Qt engine's view,
 * and holds the part every web view shares. The engine's subclass calls the ask and notify
 * methods. Each notify method records the load state or progress before telling the delegate, and
 * the delegate may be absent.
 */
#include "platform/web/WebView.h"

#include <algorithm>
#include <mutex>

#include "platform/base/UserDefaults.h"
#include "platform/web/QtWebView.h"

namespace web {

namespace {
std::mutex gFactoryMutex;
WebView::Factory gFactory;
}  // namespace

std::shared_ptr<WebView> WebView::make() {
    // Copied under the lock and called after it is released, so a factory that itself calls make
    // or setFactory cannot deadlock on the mutex.
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(gFactoryMutex);
        factory = gFactory;
    }
    if (factory) return factory();
    return QtWebView::make();
}

void WebView::setFactory(Factory factory) {
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    gFactory = std::move(factory);
}

std::optional<std::string> WebView::registeredUserAgent() {
    const auto value = base::UserDefaults::standard().objectForKey("UserAgent");
    // A missing, non-string or empty "UserAgent" gives nothing, and the engine's own agent is
    // used.
    if (!value.is_string()) return std::nullopt;
    auto text = value.get<std::string>();
    if (text.empty()) return std::nullopt;
    return text;
}

bool WebView::askShouldStartLoad(const URLRequest& request, NavigationType navigationType) {
    auto receiver = delegate();
    if (!receiver) return true;
    // With no delegate, or a delegate that gives no answer, the load goes ahead.
    return receiver->webView(*this, request, navigationType).value_or(true);
}

void WebView::notifyDidStartLoad() {
    loadState_ = LoadState::Loading;
    if (auto receiver = delegate()) receiver->webViewDidStartLoad(*this);
}

void WebView::notifyProgress(double progress) {
    // Kept within 0 to 1, so 1.2 becomes 1.0 before the delegate sees it.
    progress_ = std::clamp(progress, 0.0, 1.0);
    if (auto receiver = delegate()) receiver->webViewDidChangeProgress(*this, progress_);
}

void WebView::notifyDidFinishLoad() {
    loadState_ = LoadState::Finished;
    if (auto receiver = delegate()) receiver->webViewDidFinishLoad(*this);
}

void WebView::notifyDidFailLoad(const base::Error& error) {
    loadState_ = LoadState::Failed;
    if (auto receiver = delegate()) receiver->webView(*this, error);
}

}  // namespace web
