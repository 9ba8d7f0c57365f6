#include "net/Communication.h"

#include <algorithm>
#include <exception>

#include "model/ApiResponse.h"
#include "net/NSString_DES.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Text.h"

const char* const Communication::kWebFetchUserAgent =
    "AppleCoreMedia/1.0.0.11A501 (iPhone; U; CPU OS 7_0_2 like Mac OS X; zh_cn)";

namespace {

// Far above any reply the backend sends (its DES buffer holds 200 KiB), small enough that an
// endless body ends the request long before memory runs short.
constexpr int64_t kMaxReplyBytes = 4 * 1024 * 1024;

// A parameter value as plain text: text as it is, numbers in decimal, true/false as 1/0.
std::string paramText(const nlohmann::ordered_json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::string:
        return value.get<std::string>();
    case nlohmann::json::value_t::boolean:
        return value.get<bool>() ? "1" : "0";
    case nlohmann::json::value_t::null:
        return {};
    default:
        return value.dump();
    }
}

}  // namespace

std::shared_ptr<Communication> Communication::init(const std::shared_ptr<RequestDelegate>& delegate) {
    std::shared_ptr<Communication> client(new Communication());
    client->requestDelegate_ = delegate;
    client->needDecrypt_ = true;
    return client;
}

std::shared_ptr<Communication> Communication::init() {
    return std::shared_ptr<Communication>(new Communication());
}

Communication::~Communication() {
    for (auto& request : running_) request->cancel();
}

std::string Communication::envelopeUrl(const std::string& url, const Params& params) const {
    using base::Text;
    std::string out = url;
    out += base::Text::contains(url, "?") ? "&v=" : "?v=";
    out += Text::percentEncode(base::Bundle::shortVersion());
    out += "&app=" + Text::percentEncode(base::Bundle::identifier());
    out += "&deviceid=" + Text::percentEncode(base::Device::vendorIdentifier());
    // Escaped, so a value like "x&deviceid=..." stays one value instead of adding a parameter.
    if (params.is_object()) {
        for (const auto& [key, value] : params.items()) {
            out += "&" + Text::percentEncode(key) + "=" + Text::percentEncode(paramText(value));
        }
    }
    return out;
}

void Communication::startRequestGet(const std::string& url, const std::optional<std::string>& requestKey,
                                    const Params& params) {
    urlStr_ = url;
    requestParams_ = params;
    const Mode mode{webFetch_, !webFetch_ && needDecrypt_};
    if (!mode.raw) urlStr_ = envelopeUrl(url, params);

    auto request = http::HttpRequest::make(urlStr_);
    request->setShouldAttemptPersistentConnection(false);
    // Every reply is kept in memory, its size bounded; the HTTP client ends one that trickles.
    // A synchronous GET holds its thread (the main thread at start-up, the splash queue), so it
    // also ends within the client's time-out counted from its start, however steady.
    if (isSync_) request->setDeadline(http::HttpClient::defaultTimeout());
    if (mode.raw) {
        request->addRequestHeader("User-Agent", kWebFetchUserAgent);
        request->addRequestHeader("Accept", "*/*");
        if (maxRawBodyBytes_ > 0) request->setMaxBodyBytes(maxRawBodyBytes_);
    } else {
        request->setMaxBodyBytes(kMaxReplyBytes);
    }
    getRequest_ = request;
    if (requestKey) {
        requestKey_ = requestKey;
        request->setUserInfo({{"requestKey", *requestKey}});
    }
    start(request, mode, isSync_);
}

void Communication::startRequestPost(const std::string& url, const std::optional<std::string>& requestKey,
                                     const Params& params) {
    urlStr_ = url;
    requestParams_ = params;

    auto request = http::HttpRequest::make(url);
    request->setShouldAttemptPersistentConnection(false);
    request->setMaxBodyBytes(kMaxReplyBytes);
    request->addPostValue("app", base::Bundle::identifier());
    if (params.is_object()) {
        for (const auto& [key, value] : params.items()) request->addPostValue(key, paramText(value));
    }
    postRequest_ = request;
    if (requestKey) {
        requestKey_ = requestKey;
        request->setUserInfo({{"requestKey", *requestKey}});
    }
    start(request, Mode{false, needDecrypt_}, false);
}

void Communication::start(const http::HttpRequest::Ptr& request, Mode mode, bool sync) {
    // A synchronous request off the main thread is over when it returns, and its caller reads the
    // request object itself. Its events would only reach the main loop later, where handling them
    // would replace apiRes (and call the delegate) while that caller may still be reading: it gets
    // no callbacks at all, and is not kept for cancelling, since running_ belongs to the main thread.
    if (sync && !base::RunLoop::isMainThread()) {
        request->startSynchronous();
        return;
    }

    std::weak_ptr<Communication> weak = weak_from_this();
    request->setOnFinished([weak, mode](http::HttpRequest& r) {
        if (auto self = weak.lock()) self->requestFinished(r, mode);
    });
    request->setOnFailed([weak](http::HttpRequest& r) {
        if (auto self = weak.lock()) self->requestFailed(r);
    });
    if (mode.raw) {
        request->setOnHeaders([weak](http::HttpRequest& r, const http::HeaderMap& headers) {
            if (auto self = weak.lock()) self->responseHeaders(r, headers);
        });
    }
    running_.push_back(request);
    if (sync) request->startSynchronous();
    else request->startAsynchronous();
}

void Communication::cancelRequest() {
    // Every request still running, not only the last GET and POST: a screen that cancels on
    // leaving must hear nothing more, also from a GET it started before the last one.
    auto running = std::move(running_);
    running_.clear();
    if (getRequest_) getRequest_->cancel();
    if (postRequest_) postRequest_->cancel();
    for (auto& request : running) request->cancel();
}

void Communication::takeKeyOf(const http::HttpRequest& request) {
    const auto& info = request.userInfo();
    if (info.is_object() && info.contains("requestKey") && info["requestKey"].is_string()) {
        requestKey_ = info["requestKey"].get<std::string>();
    }
}

void Communication::forget(const http::HttpRequest& request) {
    running_.erase(std::remove_if(running_.begin(), running_.end(),
                                  [&](const http::HttpRequest::Ptr& r) { return r.get() == &request; }),
                   running_.end());
}

std::shared_ptr<ApiResponse> Communication::decodeReply(const std::string& body, bool decrypt) const {
    try {
        std::optional<std::string> text = body;
        if (decrypt) text = decryptUseDESWithkey(body, appDESKey());
        if (!text) return nullptr;
        return ApiResponse::initWithJson(*text);
    } catch (const std::exception& e) {
        base::log("Communication: reply not readable (%s)", e.what());
        return nullptr;
    }
}

void Communication::requestFinished(http::HttpRequest& request, Mode mode) {
    // The delegate may drop its client from inside a callback; keep it alive until done here.
    auto self = shared_from_this();
    forget(request);

    apiRes_ = std::make_shared<ApiResponse>();
    const std::optional<std::string> body = request.responseString();
    bool succeeded = false;
    if (body && !body->empty()) {
        if (mode.raw) apiRes_->data = *body;
        else apiRes_ = decodeReply(*body, mode.decrypt);
        if (apiRes_ && request.userInfo().is_object() && request.userInfo().contains("requestKey")) {
            apiRes_->requestKey = request.userInfo()["requestKey"].get<std::string>();
        }
        succeeded = !apiRes_ || apiRes_->status == 200 || mode.raw;
    }

    auto delegate = requestDelegate_.lock();
    if (!delegate) return;
    takeKeyOf(request);
    // The receiver gets its own reference: a request it starts from inside the callback replaces
    // apiRes_, and the reply it is still reading must not change or go away under it.
    const std::shared_ptr<ApiResponse> reply = apiRes_;
    if (succeeded) delegate->apiRequestDidSucceed(reply, self);
    else delegate->apiRequestDidFailed(nullptr, self);
}

void Communication::requestFailed(http::HttpRequest& request) {
    auto self = shared_from_this();
    forget(request);
    takeKeyOf(request);
    if (auto delegate = requestDelegate_.lock()) delegate->apiRequestDidFailed(nullptr, self);
}

void Communication::responseHeaders(http::HttpRequest& request, const http::HeaderMap& headers) {
    auto self = shared_from_this();
    takeKeyOf(request);
    if (auto delegate = requestDelegate_.lock()) delegate->apiRequestdidReceiveResponseHeaders(self, headers);
}
