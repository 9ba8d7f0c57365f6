#pragma once
// The platform web view: one page that loads addresses or HTML text and runs scripts in it.
//
//   make()                   a new view from the current factory (the engine, or a test's double)
//   loadRequest              loads an address
//   loadHTMLString           shows HTML text; without a base address relative links resolve nowhere
//   evaluateJavaScript       runs a script in the page; its value arrives later on the main run loop
//                            as text ("" for undefined or null), never after the view is gone
//   stopLoading              stops the load in progress
//   loadState                where the last main-frame load stands, as the delegate was told
//
// The delegate is asked before every navigation (WebViewDelegate.h) and told of failures: a load
// that failed (kErrorLoadFailed), or the page lost because the engine's process behind it ended
// after it had started (kErrorPageGone): the page then draws nothing and answers no script, and
// only a new load starts a new process; a load started after that end never hears of it. The
// User-Agent of the view's requests is the user-defaults value "UserAgent" (the registration
// domain counts), read when the view is made and again at every load; without it the engine's
// own stands.
//
// Media never starts without a user action while mediaPlaybackRequiresUserAction is on (the
// default), and inline playback is off unless allowed. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/web/WebViewDelegate.h"

namespace web {

class WebView {
public:
    enum class LoadState { None, Loading, Finished, Failed };

    // The domain and codes of the errors the delegate is told of.
    static constexpr const char* kErrorDomain = "web";
    static constexpr long kErrorLoadFailed = -1;
    static constexpr long kErrorPageGone = -2;
    static bool isPageGone(const base::Error& error) {
        return error.domain == kErrorDomain && error.code == kErrorPageGone;
    }

    using Factory = std::function<std::shared_ptr<WebView>()>;
    using ScriptCompletion = std::function<void(const std::string& value)>;

    // A new view, or an empty pointer when no engine can be made (no application object, or the
    // engine cannot start here).
    static std::shared_ptr<WebView> make();
    // Replaces how views are made (tests); an empty factory restores the engine.
    static void setFactory(Factory factory);

    // The User-Agent views take from the user defaults, when one is set and not empty.
    static std::optional<std::string> registeredUserAgent();

    virtual ~WebView() = default;

    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }

    virtual void loadRequest(const URLRequest& request) = 0;
    virtual void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) = 0;
    virtual void evaluateJavaScript(const std::string& script, ScriptCompletion completion) = 0;
    virtual void stopLoading() = 0;
    virtual bool isLoading() const = 0;
    // How far the current main-frame load has come, from 0 to 1.
    double estimatedProgress() const { return progress_; }
    // None before the first load; Loading from its start until it finishes well or fails. Changes
    // on the main run loop together with the delegate's call, so whoever waits for a page to be
    // in (or to have failed) waits on this rather than on the progress reaching 1, which a failed
    // load reaches too and which the engine reports before the finish.
    LoadState loadState() const { return loadState_; }

    bool mediaPlaybackRequiresUserAction() const { return mediaPlaybackRequiresUserAction_; }
    virtual void setMediaPlaybackRequiresUserAction(bool on) { mediaPlaybackRequiresUserAction_ = on; }
    bool allowsInlineMediaPlayback() const { return allowsInlineMediaPlayback_; }
    virtual void setAllowsInlineMediaPlayback(bool on) { allowsInlineMediaPlayback_ = on; }

protected:
    WebView() = default;

    // For implementations: ask and tell the delegate, if it is still there and answers.
    bool askShouldStartLoad(const URLRequest& request, NavigationType navigationType);
    void notifyDidStartLoad();
    void notifyProgress(double progress);
    void notifyDidFinishLoad();
    void notifyDidFailLoad(const base::Error& error);

private:
    std::weak_ptr<WebViewDelegate> delegate_;
    bool mediaPlaybackRequiresUserAction_ = true;
    bool allowsInlineMediaPlayback_ = false;
    double progress_ = 0;
    LoadState loadState_ = LoadState::None;
};

}  // namespace web
