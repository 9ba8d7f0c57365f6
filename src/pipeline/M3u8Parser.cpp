#include "pipeline/M3u8Parser.h"

#include <cctype>
#include <climits>
#include <string_view>

#include "model/ApiResponse.h"
#include "net/Communication.h"
#include "pipeline/LocalPlaylist.h"
#include "platform/base/Base64.h"
#include "platform/base/Bundle.h"
#include "platform/base/Settings.h"
#include "platform/base/Text.h"
#include "platform/base/Timer.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/WebAddress.h"
#include "platform/web/WebView.h"

const char* const M3u8Parser::kDefaultScript =
    "var _PlenxVideos=document.getElementsByTagName('video'); if(_PlenxVideos.length > 0) {_PlenxVideos[0].src;}";
const char* const M3u8Parser::kErrorText = "fetch error!";

namespace {

const char* const kHtmlContentKey = "htmlContent";
const char* const kCheckM3u8Key = "checkM3u8";
const char* const kUserAgentKey = "UserAgent";
const size_t kMinimumPlaylistLength = 51;
const int64_t kMinimumMediaLength = 100;

// Placeholders under the reserved .invalid domain: the real values come from the settings.
const char* const kDefaultResolverAddress = "http://resolver.invalid:8888/m3u8";
const char* const kDefaultHtmlSites = "video-a.invalid,video-b.invalid";

std::mutex gBlackListMutex;
std::optional<std::vector<std::string>> gBlackList;

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// A header read as an integer the lenient way: leading blanks, a sign, digits up to the first
// other character; nothing readable gives 0, and too large a number is held at the limit.
int64_t leadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int digit = text[i] - '0';
        if (value > (INT64_MAX - digit) / 10) return negative ? INT64_MIN : INT64_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

}  // namespace

std::shared_ptr<M3u8Parser> M3u8Parser::init() { return std::shared_ptr<M3u8Parser>(new M3u8Parser()); }

M3u8Parser::~M3u8Parser() {
    if (fetchTimer_) fetchTimer_->invalidate();
    if (webview_) {
        webview_->stopLoading();
        webview_->setDelegate({});
    }
    if (comm_) comm_->cancelRequest();
}

void M3u8Parser::startParse() {
    fetchCount_ = 0;
    pageGone_ = false;
    // A parse still running is replaced: its poll and its owed script value would otherwise tick
    // the new parse's budget.
    ++parse_;
    const uint64_t parse = parse_;
    evaluating_ = false;
    if (fetchTimer_) {
        fetchTimer_->invalidate();
        fetchTimer_.reset();
    }
    if (!webview_) webviewSetup();

    auto self = shared_from_this();
    if (auto receiver = delegate()) {
        receiver->m3u8ParseWillStartParse(*this);
        if (parse != parse_) return;  // the owner stopped or restarted it from inside the callback
    }

    // Every owner's page goes through here: anything but a web page (a local file, another
    // scheme) is never loaded nor fetched. Without an engine no page could ever yield a
    // candidate. Either way the parse fails now rather than after its whole budget.
    const auto page = base::WebAddress::of(pageUrl_);
    if (!page || !webview_) {
        std::weak_ptr<M3u8Parser> weak = weak_from_this();
        tasks_.post([weak, parse] {
            auto parser = weak.lock();
            if (parser && parser->parse_ == parse) parser->fetchCompleted(true);
        });
        return;
    }

    if (hasText(specialUA_)) base::UserDefaults::standard().registerDefaults({{kUserAgentKey, *specialUA_}});
    fetchJS_ = hasText(specialJS_) ? *specialJS_ : kDefaultScript;

    if (comm_) comm_->cancelRequest();
    comm_ = Communication::init(self);
    comm_->setWebFetch(true);

    if (loadHtml_) {
        comm_->startRequestGet(*page, std::string(kHtmlContentKey));
    } else {
        webview_->loadRequest({*page});
        startPoll();
    }
}

void M3u8Parser::stopParse() {
    ++parse_;
    evaluating_ = false;
    tasks_.cancelAll();
    base::UserDefaults::standard().removeObjectForKey(kUserAgentKey);
    if (fetchTimer_) {
        fetchTimer_->invalidate();
        fetchTimer_.reset();
    }
    if (webview_) {
        webview_->stopLoading();
        webview_->setDelegate({});
        webview_.reset();
    }
    if (comm_) comm_->cancelRequest();
}

void M3u8Parser::webviewSetup() {
    webview_ = web::WebView::make();
    if (!webview_) return;  // no engine: the start fails the parse
    webview_->setDelegate(weak_from_this());
    webview_->setMediaPlaybackRequiresUserAction(true);
    webview_->setAllowsInlineMediaPlayback(false);
}

void M3u8Parser::startPoll() {
    if (fetchTimer_) fetchTimer_->invalidate();
    if (pageGone_) {
        fetchCompleted(true);
        return;
    }
    std::weak_ptr<M3u8Parser> weak = weak_from_this();
    fetchTimer_ = base::Timer::scheduled(kPollInterval, true, [weak](base::Timer&) {
        if (auto self = weak.lock()) self->fetchM3u8();
    });
}

void M3u8Parser::fetchM3u8() {
    const int64_t n = fetchCount_;
    fetchCount_ = n + 1;
    if (n >= kPollBudget) {
        fetchCompleted(true);
        return;
    }
    // The previous value is still on its way: evaluating again could send two probes at once.
    if (evaluating_ || !webview_) return;
    evaluating_ = true;
    std::weak_ptr<M3u8Parser> weak = weak_from_this();
    const uint64_t parse = parse_;
    webview_->evaluateJavaScript(fetchJS_, [weak, parse](const std::string& value) {
        if (auto self = weak.lock()) self->scriptValue(parse, value);
    });
}

void M3u8Parser::scriptValue(uint64_t parse, const std::string& value) {
    if (parse != parse_) return;
    evaluating_ = false;
    if (value.empty() || !fetchTimer_) return;
    fetchTimer_->invalidate();
    fetchTimer_.reset();
    // The page decides what the candidate is, and the HTTP client would as well read a "file:"
    // address, speak another protocol to a local service, or guess a scheme for a bare host. Any
    // other address ends the parse the way a probe that cannot be fetched does.
    if (!base::WebAddress::parse(value)) {
        fetchCompleted(true);
        return;
    }
    comm_->startRequestGet(value, std::string(kCheckM3u8Key));
}

void M3u8Parser::apiRequestdidReceiveResponseHeaders(const std::shared_ptr<Communication>& communication,
                                                     const http::HeaderMap& responseHeaders) {
    if (communication != comm_) return;
    const auto& key = communication->requestKey();
    if (!key || *key == kHtmlContentKey) return;
    const auto length = responseHeaders.find("Content-Length");
    if (length == responseHeaders.end() || leadingInteger(length->second) <= kMinimumMediaLength) return;
    resultUrl_ = communication->urlStr();
    fetchCompleted(false);
}

void M3u8Parser::apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                                      const std::shared_ptr<Communication>& communication) {
    if (communication != comm_) return;
    std::optional<std::string> key = response ? response->requestKey : std::nullopt;
    if (!key) key = communication->requestKey();
    const std::string data = response && response->data.is_string() ? response->data.get<std::string>() : std::string();

    if (key && *key == kHtmlContentKey) {
        if (webview_) webview_->loadHTMLString(data, std::nullopt);
        pageGone_ = false;  // the new page gets an engine process of its own
        startPoll();
        return;
    }
    if (base::Text::utf16Length(data) >= kMinimumPlaylistLength && validateM3u8File(data)) {
        resultUrl_ = communication->urlStr();
        fetchCompleted(false);
        return;
    }
    startPoll();
}

void M3u8Parser::apiRequestDidFailed(const std::shared_ptr<ApiResponse>&,
                                     const std::shared_ptr<Communication>& communication) {
    if (communication != comm_) return;
    fetchCompleted(true);
}

void M3u8Parser::fetchCompleted(bool failed) {
    auto self = shared_from_this();
    stopParse();
    if (comm_) {
        comm_->cancelRequest();
        comm_->setGetRequest(nullptr);
    }
    std::optional<std::string> errorInfo;
    if (failed || !hasText(resultUrl_)) errorInfo = kErrorText;
    if (auto receiver = delegate()) receiver->m3u8ParseDidCompleted(*this, errorInfo);
}

std::optional<bool> M3u8Parser::webView(web::WebView&, const web::URLRequest& request, web::NavigationType) {
    const auto list = appBlackList();
    if (!list || list->empty()) return true;
    for (const auto& entry : *list) {
        if (!entry.empty() && request.url.find(entry) != std::string::npos) return false;
    }
    return true;
}

void M3u8Parser::webViewDidFinishLoad(web::WebView&) {}

// The view's own load failures do not end a parse: the poll simply runs on. A page whose engine
// process ended never yields a candidate, so polling it would only run out the budget: the parse
// fails now. A probe already under way still decides; should it not pass, the parse fails then.
void M3u8Parser::webView(web::WebView& webView, const base::Error& error) {
    if (&webView != webview_.get() || !web::WebView::isPageGone(error)) return;
    pageGone_ = true;
    if (fetchTimer_) fetchCompleted(true);
}

bool M3u8Parser::validateM3u8File(const std::string& body) {
    // At least one "#EXTINF" entry with its address, read as the downloader reads it, in linear
    // time: the reply comes from a site the page chose.
    return LocalPlaylist::hasEntry(body);
}

void M3u8Parser::setAppBlackList(std::optional<std::vector<std::string>> list) {
    std::lock_guard<std::mutex> lock(gBlackListMutex);
    gBlackList = std::move(list);
}

std::optional<std::vector<std::string>> M3u8Parser::appBlackList() {
    std::lock_guard<std::mutex> lock(gBlackListMutex);
    return gBlackList;
}

bool M3u8Parser::loadsHtmlForSite(const std::string& site) {
    if (site.empty()) return false;
    for (const auto& entry : base::Text::split(base::Settings::value("html_sites", kDefaultHtmlSites), ",")) {
        if (base::Text::trim(entry) == site) return true;
    }
    return false;
}

std::string M3u8Parser::resolverAddress(const std::string& resultUrl, const std::string& vid) {
    const std::string base = base::Settings::value("resolver_address", kDefaultResolverAddress);
    // A base with a query of its own keeps it; the parameters follow it.
    const auto address = base::WebAddress::parse(base);
    std::string join = "?";
    if (address && address->hasQuery()) join = base.ends_with('?') || base.ends_with('&') ? "" : "&";
    // Each value is percent-encoded: a standard Base64 "+" would otherwise arrive as a blank after
    // form decoding, and a "&" in an id would start another parameter.
    using base::Text;
    return base + join + "o=" + Text::percentEncode(base::Base64::encode(resultUrl)) + "&sid=" + Text::percentEncode(vid) +
           "&v=" + Text::percentEncode(base::Bundle::shortVersion());
}

std::optional<std::string> M3u8Parser::resolverProblem(const std::string& text) {
    const auto address = base::WebAddress::parse(text);
    if (!address) return base::WebAddress::problem(text);
    if (address->hasFragment()) {
        return "it has a fragment, after which the resolver's parameters would never reach it";
    }
    return std::nullopt;
}
