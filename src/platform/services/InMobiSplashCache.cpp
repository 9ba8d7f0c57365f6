/*
 * Serves splash ads from a bounded cache of ad responses and their images. requestAd registers a
 * waiter with a time-out on the main loop, then either answers it from the cache or hands the
 * cache to the requester on a background queue; ads reach the cache through feed. answer pops the
 * oldest cached ad, or reports no fill once the request or the time-out has ended, and removes the
 * waiter so each is answered at most once. The ads and settings are guarded by mutex_, but
 * waiting_, nextId_ and pinged_ are not.
 */
#include "platform/services/InMobiSplashCache.h"

#include "platform/base/Base64.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/WebAddress.h"
#include "platform/http/HttpRequest.h"

namespace services {

namespace {

// The image address inside an ad's Base64 "pubContent", or "".
std::string imageAddress(const nlohmann::json& ad) {
    // Any step that finds the wrong shape gives "": pubContent must be a Base64 string of a JSON
    // object whose "screenshots" object holds a string "url".
    const auto content = ad.find("pubContent");
    if (content == ad.end() || !content->is_string()) return "";
    const auto decoded = base::Base64::decode(content->get<std::string>());
    if (!decoded) return "";
    const auto parsed = base::Json::parse(*decoded);
    if (!parsed.is_object()) return "";
    const auto shots = parsed.find("screenshots");
    if (shots == parsed.end() || !shots->is_object()) return "";
    const auto url = shots->find("url");
    return url != shots->end() && url->is_string() ? url->get<std::string>() : "";
}

}  // namespace

InMobiSplashCache::InMobiSplashCache() : queue_("inmobi-splash-cache") {}

InMobiSplashCache& InMobiSplashCache::shared() {
    static InMobiSplashCache instance;
    return instance;
}

void InMobiSplashCache::setup(int cacheSize, int timeoutMs, std::shared_ptr<InMobiSplashRequester> requester,
                              int logLevel) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Values of zero or less fall back to defaults; setup(0, -5, …) gives a one-ad cache and a
    // 1500 ms wait. logLevel is only written to the log.
    cacheSize_ = cacheSize > 0 ? cacheSize : 1;
    timeoutMs_ = timeoutMs > 0 ? timeoutMs : 1500;
    requester_ = std::move(requester);
    base::log("InMobi splash cache: size %d, time-out %d ms, log level %d", cacheSize_, timeoutMs_, logLevel);
}

int InMobiSplashCache::cacheSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cacheSize_;
}

int InMobiSplashCache::timeoutMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeoutMs_;
}

void InMobiSplashCache::requestAd(std::weak_ptr<InMobiSplashReceiver> receiver) {
    auto loop = base::RunLoop::main();
    if (!loop) return;
    // Posted closures refer to the waiter by this number, so once it is answered or reset they
    // find no entry and do nothing.
    const uint64_t id = nextId_++;
    Waiting entry;
    entry.receiver = std::move(receiver);
    // The time-out answers with requestEnded set, so if the cache is still empty when it fires,
    // the receiver hears no fill.
    entry.timeout = loop->postDelayed(timeoutMs() / 1000.0, [this, id] { answer(id, true); });
    waiting_[id] = std::move(entry);
    // A filled cache is answered in a later main-loop turn, not inside this call.
    if (cachedCount() > 0) {
        loop->post([this, id] { answer(id, false); });
        return;
    }
    std::shared_ptr<InMobiSplashRequester> requester;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requester = requester_;
    }
    // The requester is copied under the lock, which keeps it alive even if setup or reset replaces
    // it meanwhile. Once it returns, the waiter is answered as ended and gets whatever the cache
    // holds, or no fill.
    queue_.async([this, requester, id] {
        if (requester) requester->requestSplashData(*this);
        if (auto main = base::RunLoop::main()) main->post([this, id] { answer(id, true); });
    });
}

// Reached from the immediate post, the end of the request and the time-out. The first call that
// has an ad or an ended request cancels the time-out and removes the waiter; any call after that
// finds no entry.
void InMobiSplashCache::answer(uint64_t id, bool requestEnded) {
    const auto it = waiting_.find(id);
    if (it == waiting_.end()) return;
    std::optional<SplashAd> ad;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ads_.empty()) {
            ad = std::move(ads_.front());
            ads_.pop_front();
        }
    }
    // Before the request has ended an empty cache may still fill; the time-out ends the wait.
    if (!ad && !requestEnded) return;
    auto receiver = it->second.receiver.lock();
    if (auto loop = base::RunLoop::main()) loop->cancel(it->second.timeout);
    waiting_.erase(it);
    if (!receiver) return;
    if (ad) receiver->splashAdDidFill(*ad);
    else receiver->splashAdDidNotFill();
}

void InMobiSplashCache::feed(const nlohmann::json& data) {
    // A single object counts as a one-element list, and elements that are not objects are left
    // out.
    const nlohmann::json list = data.is_array() ? data : nlohmann::json::array({data});
    std::vector<const nlohmann::json*> kept;
    for (const auto& ad : list) {
        if (ad.is_object()) kept.push_back(&ad);
    }
    // Only the newest ads fit; the older ones would be dropped below, so their images are not
    // fetched at all.
    const size_t room = static_cast<size_t>(cacheSize());
    // With room for 3 and five objects, the first two are dropped and the last three kept in
    // order.
    if (kept.size() > room) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(room));
    std::vector<SplashAd> fresh;
    for (const nlohmann::json* found : kept) {
        const nlohmann::json& ad = *found;
        SplashAd entry;
        // An ad whose image address is empty, or whose image fetch fails, is still cached, just
        // with no image in its map.
        entry.responseText = ad.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        const std::string url = imageAddress(ad);
        if (!url.empty()) {
            // The image is fetched synchronously, outside the lock, on the calling thread.
            std::string bytes = fetchImage(url);
            if (!bytes.empty()) entry.images[url] = std::move(bytes);
        }
        fresh.push_back(std::move(entry));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The oldest entries go until the cache fits cacheSize_; for example, 8 cached plus 4 new with
    // a size of 10 drops the 2 oldest.
    for (auto& entry : fresh) ads_.push_back(std::move(entry));
    while (static_cast<int>(ads_.size()) > cacheSize_) ads_.pop_front();
}

std::string InMobiSplashCache::fetchImage(const std::string& url) {
    // An address that WebAddress::of refuses is never requested. kImageTimeout serves as both the
    // timeout and the deadline, and any error or status other than 200 gives "".
    const auto address = base::WebAddress::of(url);
    if (!address) {
        base::log("InMobi splash cache: image address refused: %s", url.c_str());
        return "";
    }
    auto request = http::HttpRequest::make(*address);
    request->setTimeout(kImageTimeout);
    request->setDeadline(kImageTimeout);
    request->setMaxBodyBytes(kMaxImageBytes);
    request->startSynchronous();
    if (request->error() || request->responseStatusCode() != 200) {
        base::log("InMobi splash cache: image not loaded: %s", url.c_str());
        return "";
    }
    return request->responseData();
}

// A tracker address is logged and kept in pinged_; no request is made.
void InMobiSplashCache::pingTracker(const std::string& url) {
    base::log("InMobi tracker (not sent): %s", url.c_str());
    pinged_.push_back(url);
}

size_t InMobiSplashCache::cachedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ads_.size();
}

void InMobiSplashCache::reset() {
    // The empty sync task waits until queued requests have finished; their later answers then find
    // no waiter.
    queue_.sync([] {});
    auto loop = base::RunLoop::main();
    for (auto& [id, entry] : waiting_) {
        if (loop) loop->cancel(entry.timeout);
    }
    waiting_.clear();
    pinged_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    ads_.clear();
    requester_.reset();
    // Back to a 10-ad cache and a 1500 ms time-out.
    cacheSize_ = 10;
    timeoutMs_ = 1500;
}

}  // namespace services
