#pragma once
// M3u8Parser: turns a video site's page address into a playable media address.
//
// It opens the page in a hidden web view (or, for the sites that need it, fetches the page's HTML
// itself and shows that), evaluates a script in the page once a second until it yields a candidate
// address (by default the first video element's source), and probes the candidate with a raw
// fetch that passes on a "Content-Length" above 100 or on a body of at least 51 characters with an
// "#EXTINF" entry. A probe that does not pass resumes the poll; the whole parse has a budget of 31
// evaluations, and the 32nd tick ends it with "fetch error!". Only http and https candidates are
// fetched; any other ends the parse as a probe that fails does. A page address that is not http or
// https, or a start without a web engine, ends the parse with "fetch error!" on the next turn of
// the run loop, before anything is loaded or fetched.
//
//   auto parser = M3u8Parser::init();  parser->setDelegate(owner);
//   parser->setPageUrl(..); setSpecialJS(..); setSpecialUA(..); setLoadHtml(loadsHtmlForSite(site));
//   parser->startParse();     ... m3u8ParseDidCompleted: read resultUrl()
//   parser->stopParse();      when the owner goes away; nothing is reported
//
// The engine answers a script a little later on the main run loop: a tick that comes while the
// previous value is still owed counts against the budget but evaluates nothing, so values and
// probes keep their order and the script never runs more than 31 times.
//
// A page whose engine process ends yields nothing more: while it is polled, the parse ends with
// "fetch error!" as soon as the view tells of it; a probe under way still decides, and one that
// does not pass ends the parse instead of resuming the poll.
//
// Every load the hidden view is about to start is refused when its address contains an entry of
// the start-up reply's address blacklist (setAppBlackList). Main thread only.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/RequestDelegate.h"
#include "pipeline/M3u8ParserDelegate.h"
#include "platform/base/TaskGroup.h"
#include "platform/web/WebViewDelegate.h"

class Communication;

namespace base {
class Timer;
}
namespace web {
class WebView;
}

class M3u8Parser : public RequestDelegate,
                   public web::WebViewDelegate,
                   public std::enable_shared_from_this<M3u8Parser> {
public:
    static const char* const kDefaultScript;
    static const char* const kErrorText;  // "fetch error!"
    static constexpr double kPollInterval = 1.0;
    static constexpr int64_t kPollBudget = 31;

    static std::shared_ptr<M3u8Parser> init();
    ~M3u8Parser() override;

    void startParse();
    void stopParse();

    // --- inputs, set before every start ---
    const std::string& pageUrl() const { return pageUrl_; }
    void setPageUrl(const std::string& pageUrl) { pageUrl_ = pageUrl; }
    const std::optional<std::string>& specialJS() const { return specialJS_; }
    void setSpecialJS(const std::optional<std::string>& specialJS) { specialJS_ = specialJS; }
    const std::optional<std::string>& specialUA() const { return specialUA_; }
    void setSpecialUA(const std::optional<std::string>& specialUA) { specialUA_ = specialUA; }
    bool loadHtml() const { return loadHtml_; }
    void setLoadHtml(bool loadHtml) { loadHtml_ = loadHtml; }
    std::shared_ptr<M3u8ParserDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<M3u8ParserDelegate> delegate) { delegate_ = std::move(delegate); }

    // --- output and state ---
    // The last resolved address; kept until the next success replaces it.
    const std::optional<std::string>& resultUrl() const { return resultUrl_; }
    int64_t fetchCount() const { return fetchCount_; }
    const std::string& fetchJS() const { return fetchJS_; }
    const std::shared_ptr<Communication>& comm() const { return comm_; }
    const std::shared_ptr<web::WebView>& webview() const { return webview_; }
    const std::shared_ptr<base::Timer>& fetchTimer() const { return fetchTimer_; }

    // The body test: an "#EXTINF" line followed by a non-empty line.
    static bool validateM3u8File(const std::string& body);

    // The address blacklist from the start-up reply ("openurl_blacklists"); none allows everything.
    static void setAppBlackList(std::optional<std::vector<std::string>> list);
    static std::optional<std::vector<std::string>> appBlackList();

    // Whether the owners fetch the page's HTML for this site key (setting "html_sites": site keys
    // separated by commas).
    static bool loadsHtmlForSite(const std::string& site);
    // The backend resolver address for a resolved address: base?o=<Base64>&sid=<vid>&v=<version>,
    // the parameters joined with "&" when the base has a query of its own. The base is the setting
    // "resolver_address".
    static std::string resolverAddress(const std::string& resultUrl, const std::string& vid);
    // Why the text cannot be the resolver's base, in words; nothing when it can.
    static std::optional<std::string> resolverProblem(const std::string& text);

    // --- RequestDelegate: the page fetch and the probe ---
    void apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                              const std::shared_ptr<Communication>& communication) override;
    void apiRequestDidFailed(const std::shared_ptr<ApiResponse>& response,
                             const std::shared_ptr<Communication>& communication) override;
    void apiRequestdidReceiveResponseHeaders(const std::shared_ptr<Communication>& communication,
                                             const http::HeaderMap& responseHeaders) override;

    // --- WebViewDelegate: the address filter; load events are ignored, a page gone is not ---
    std::optional<bool> webView(web::WebView& webView, const web::URLRequest& request,
                                web::NavigationType navigationType) override;
    void webViewDidFinishLoad(web::WebView& webView) override;
    void webView(web::WebView& webView, const base::Error& error) override;

private:
    M3u8Parser() = default;

    void webviewSetup();
    void startPoll();
    void fetchM3u8();
    void scriptValue(uint64_t parse, const std::string& value);
    void fetchCompleted(bool failed);

    int64_t fetchCount_ = 0;
    std::shared_ptr<Communication> comm_;
    std::string fetchJS_;
    bool loadHtml_ = false;
    std::optional<std::string> specialJS_;
    std::optional<std::string> specialUA_;
    std::optional<std::string> resultUrl_;
    std::string pageUrl_;
    std::weak_ptr<M3u8ParserDelegate> delegate_;
    std::shared_ptr<web::WebView> webview_;
    std::shared_ptr<base::Timer> fetchTimer_;

    // Bumped at every start and stop, so a script value of an earlier parse is dropped.
    uint64_t parse_ = 0;
    bool evaluating_ = false;
    // The page's engine process ended: a poll would evaluate nothing.
    bool pageGone_ = false;
    // The end of a parse that could not start.
    base::TaskGroup tasks_;
};
