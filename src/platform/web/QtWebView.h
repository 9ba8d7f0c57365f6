#pragma once
// The web view on the Qt WebEngine: one page of its own, in a private profile of its own so its
// User-Agent and storage do not leak into other views. Needs the Qt application object and runs on
// its thread; without a display set QT_QPA_PLATFORM=offscreen.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/web/WebView.h"

namespace ui {
class NativeView;
}

namespace web {

class QtWebView : public WebView, public std::enable_shared_from_this<QtWebView> {
public:
    // Empty when there is no Qt application object yet, or the engine cannot start here.
    static std::shared_ptr<QtWebView> make();
    ~QtWebView() override;

    void loadRequest(const URLRequest& request) override;
    void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) override;
    void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override;
    void stopLoading() override;
    bool isLoading() const override;
    void setMediaPlaybackRequiresUserAction(bool on) override;

    // The User-Agent the view's requests carry now.
    std::string userAgent() const;
    // The address of the page shown now ("" before the first load).
    std::string currentUrl() const;
    // The process id of the renderer that runs the page now; 0 while it has none.
    int64_t renderProcessPid() const;

private:
    friend class WebPageView;
    QtWebView();
    // Gives `view` a widget that shows this view's page.
    void showIn(ui::NativeView& view);
    void connectSignals();
    void applyUserAgent();
    bool navigationRequested(const std::string& url, NavigationType type, bool mainFrame, bool isData);

    struct Engine;
    std::unique_ptr<Engine> engine_;
};

}  // namespace web
