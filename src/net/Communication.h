#pragma once
// Communication: the one way the app talks HTTP to its backend, and the way it fetches an outside
// page, playlist or media address as plain text.
//
//   init(delegate)       a client for backend replies (needDecrypt on)
//   init()               a client without a delegate, all flags off (start-up, splash data)
//   startRequestGet      GET with the envelope query "v", "app", "deviceid", then the parameters;
//                        with webFetch the address is fetched as it is and the body kept as text
//   startRequestPost     form POST with "app" first, then the parameters; always asynchronous
//   cancelRequest        stops what this client has running; no callback follows
//   isRunning            whether a started request has not been answered (or cancelled) yet
//
// Replies (unless webFetch) are Base64 of DES-encrypted JSON {"status":..,"data":..}; they become
// an ApiResponse and reach the delegate on the main thread (a reply past 4 MiB fails unread):
//   transport failure, empty body, "status" other than 200  -> apiRequestDidFailed (no reply)
//   undecryptable or not a JSON object                       -> apiRequestDidSucceed (no reply)
//   "status" 200, or any non-empty body of a raw fetch       -> apiRequestDidSucceed (the reply)
//
// Parameter values: pass them as they are. Every key and value is percent-encoded here (GET) or
// form-encoded by the HTTP client (POST), so a caller must NOT escape them first (the search
// screens pass the typed text raw); escaping twice would send "%25E4..." to the backend.
//
// The client must be owned by a std::shared_ptr: the requests it starts call back through a
// weak reference and do nothing once it is gone. Releasing the client cancels its requests.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/RequestDelegate.h"
#include "platform/http/HttpRequest.h"

class ApiResponse;

class Communication : public std::enable_shared_from_this<Communication> {
public:
    // Parameters in the order they are sent: {{"id", videoId}, {"mp", 1}}. Text goes as it is,
    // numbers in decimal, true/false as 1/0.
    using Params = nlohmann::ordered_json;

    static std::shared_ptr<Communication> init(const std::shared_ptr<RequestDelegate>& delegate);
    static std::shared_ptr<Communication> init();
    ~Communication();

    void startRequestGet(const std::string& url, const std::optional<std::string>& requestKey,
                         const Params& params = nullptr);
    void startRequestPost(const std::string& url, const std::optional<std::string>& requestKey,
                          const Params& params = nullptr);
    void cancelRequest();
    // Whether a request this client started has not ended yet: its delegate call is still to come.
    bool isRunning() const { return !running_.empty(); }

    // Address of the last started request (with the envelope query after an envelope GET).
    const std::string& urlStr() const { return urlStr_; }
    void setUrlStr(const std::string& urlStr) { urlStr_ = urlStr; }
    // Key of the last started request that was given one. While a callback runs it is the key of
    // the request being reported, so a delegate routes by it even when a later request replaced it.
    const std::optional<std::string>& requestKey() const { return requestKey_; }
    void setRequestKey(const std::optional<std::string>& requestKey) { requestKey_ = requestKey; }
    const Params& requestParams() const { return requestParams_; }
    void setRequestParams(const Params& requestParams) { requestParams_ = requestParams; }
    const http::HttpRequest::Ptr& postRequest() const { return postRequest_; }
    void setPostRequest(http::HttpRequest::Ptr postRequest) { postRequest_ = std::move(postRequest); }
    // The last GET: callers read its error, status code, headers and body. Setting it to none
    // only drops this reference; it does not cancel.
    const http::HttpRequest::Ptr& getRequest() const { return getRequest_; }
    void setGetRequest(http::HttpRequest::Ptr getRequest) { getRequest_ = std::move(getRequest); }

    // The next GETs run on the calling thread. On the main thread the reply has been handled
    // (apiRes set, delegate called) when startRequestGet returns; on another thread the caller
    // reads getRequest() itself: no callback follows and apiRes is left as it was. Since it holds
    // its thread, such a GET fails as timed out once the HTTP client's time-out has passed since
    // its start; other requests end only when they fall under the client's rate floor.
    bool isSync() const { return isSync_; }
    void setIsSync(bool isSync) { isSync_ = isSync; }
    // Raw fetch for GETs: no envelope, a browser-like User-Agent, the body kept as text, and the
    // headers reported before the body.
    bool webFetch() const { return webFetch_; }
    void setWebFetch(bool webFetch) { webFetch_ = webFetch; }
    // Raw fetches whose body would pass this many bytes fail instead (the request's error is
    // http::HttpRequest::kErrorBodyTooLarge); 0 leaves the HTTP client's own bound.
    int64_t maxRawBodyBytes() const { return maxRawBodyBytes_; }
    void setMaxRawBodyBytes(int64_t bytes) { maxRawBodyBytes_ = bytes; }
    bool needDecrypt() const { return needDecrypt_; }
    void setNeedDecrypt(bool needDecrypt) { needDecrypt_ = needDecrypt; }
    // Reply of the last finished request; a reply whose status is not 200 stays readable here.
    const std::shared_ptr<ApiResponse>& apiRes() const { return apiRes_; }
    void setApiRes(std::shared_ptr<ApiResponse> apiRes) { apiRes_ = std::move(apiRes); }

    // The delegate is held weakly. Its owner holds this client, so an owning reference here would
    // make a cycle that only an explicit setRequestDelegate(nullptr) could break; with a weak one
    // the pair goes away together when the owner lets go, and a delegate that is gone simply
    // gets no callback. The client never clears the delegate by itself; the owner keeps it alive
    // (every delegate in the app is an object owned by a std::shared_ptr elsewhere).
    std::shared_ptr<RequestDelegate> requestDelegate() const { return requestDelegate_.lock(); }
    void setRequestDelegate(const std::shared_ptr<RequestDelegate>& delegate) { requestDelegate_ = delegate; }

    // The browser-like User-Agent of raw fetches.
    static const char* const kWebFetchUserAgent;

private:
    Communication() = default;

    // How a request was started; its reply is handled the same way even if the flags change.
    struct Mode {
        bool raw = false;
        bool decrypt = false;
    };

    std::string envelopeUrl(const std::string& url, const Params& params) const;
    void start(const http::HttpRequest::Ptr& request, Mode mode, bool sync);
    void requestFinished(http::HttpRequest& request, Mode mode);
    void requestFailed(http::HttpRequest& request);
    void responseHeaders(http::HttpRequest& request, const http::HeaderMap& headers);
    void forget(const http::HttpRequest& request);
    // Makes the request's own key the client's key for the callback about it.
    void takeKeyOf(const http::HttpRequest& request);
    // The reply record of a finished non-raw body; none when it cannot be decrypted or parsed.
    std::shared_ptr<ApiResponse> decodeReply(const std::string& body, bool decrypt) const;

    std::string urlStr_;
    std::optional<std::string> requestKey_;
    Params requestParams_;
    http::HttpRequest::Ptr postRequest_;
    http::HttpRequest::Ptr getRequest_;
    bool isSync_ = false;
    bool webFetch_ = false;
    bool needDecrypt_ = false;
    int64_t maxRawBodyBytes_ = 0;
    std::shared_ptr<ApiResponse> apiRes_;
    std::weak_ptr<RequestDelegate> requestDelegate_;

    // Every request started and not yet ended, so cancelRequest can stop an earlier GET too.
    std::vector<http::HttpRequest::Ptr> running_;
};
