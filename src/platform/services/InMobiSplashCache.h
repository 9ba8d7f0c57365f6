#pragma once
// The InMobi splash-ad cache: keeps splash ads with their images, asks its requester for more
// on its own work queue, and answers each request for an ad exactly once on the main loop:
// with an ad, or "no fill" when none is there within the time-out.
//
//   cache.setup(10, 1500, requester, 1);
//   cache.requestAd(receiver);       // later: receiver->splashAdDidFill(ad) or splashAdDidNotFill()
//   cache.feed(data);                // from the requester, on the cache's queue
//
// What it reads from fed data: a list of ads, each an object whose "pubContent" is Base64 of JSON
// with "screenshots" → "url". That image is fetched over http or https only, at most
// kMaxImageBytes within kImageTimeout from its start; other addresses give an ad without an image.
// Tracker pings are recorded and logged, never sent.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/RunLoop.h"
#include "platform/base/SerialQueue.h"

namespace services {

struct SplashAd {
    std::string responseText;                     // the ad object as JSON text
    std::map<std::string, std::string> images;    // image bytes by address
};

class InMobiSplashCache;

class InMobiSplashRequester {
public:
    virtual ~InMobiSplashRequester() = default;
    // Runs on the cache's work queue; feeds the cache (or not) before it returns.
    virtual void requestSplashData(InMobiSplashCache& cache) = 0;
};

class InMobiSplashReceiver {
public:
    virtual ~InMobiSplashReceiver() = default;
    virtual void splashAdDidFill(const SplashAd& ad) {}
    virtual void splashAdDidNotFill() {}
};

class InMobiSplashCache {
public:
    static constexpr int64_t kMaxImageBytes = 4 * 1024 * 1024;
    // Seconds an image may take, counted from its start: the queue fetches one image after
    // another, and a splash waits 1.5 s.
    static constexpr double kImageTimeout = 5;

    static InMobiSplashCache& shared();

    void setup(int cacheSize, int timeoutMs, std::shared_ptr<InMobiSplashRequester> requester, int logLevel);
    int cacheSize() const;
    int timeoutMs() const;

    // Main thread.
    void requestAd(std::weak_ptr<InMobiSplashReceiver> receiver);
    // Any thread (the requester's queue).
    void feed(const nlohmann::json& data);
    // Main thread: written down and logged.
    void pingTracker(const std::string& url);
    const std::vector<std::string>& pingedTrackers() const { return pinged_; }

    size_t cachedCount() const;
    // Waits for the queue, then forgets ads, waiting receivers, pings and the set-up (tests).
    void reset();

private:
    InMobiSplashCache();
    void answer(uint64_t id, bool requestEnded);
    // The picture at the ad's address, in the form base::WebAddress::of gives; "" when it is no
    // web address or the fetch fails.
    static std::string fetchImage(const std::string& url);

    mutable std::mutex mutex_;
    std::deque<SplashAd> ads_;
    int cacheSize_ = 10;
    int timeoutMs_ = 1500;
    std::shared_ptr<InMobiSplashRequester> requester_;

    // Main thread only.
    struct Waiting {
        std::weak_ptr<InMobiSplashReceiver> receiver;
        base::TaskId timeout = 0;
    };
    std::map<uint64_t, Waiting> waiting_;
    uint64_t nextId_ = 1;
    std::vector<std::string> pinged_;
    // Last, so that it goes first: a feed still running at exit finishes, and its thread is
    // joined, while the ads and the lock it uses are still there.
    base::SerialQueue queue_;
};

}  // namespace services
