#pragma once
// Queues episodes of the sample backend's cache playlists through the real download manager,
// the way the detail screen does, and cleans the pipeline up after a test.
//
//   testing_support::DownloadQueue queue(loop);
//   auto ep1 = queue.episode(backend.frontBase(), 1);   // media/cache/ep1.m3u8
//   queue.add(ep1);                                     // waits for the add result
//   ...
//   queue.stop();                                       // in TearDown, before the loop goes
//
// Header-only: it needs the app's pipeline, which the support library does not link.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/VideoCached.h"
#include "pipeline/AddDownloadDelegate.h"
#include "pipeline/DownloadControl.h"
#include "pipeline/DownloadReachability.h"
#include "pipeline/SqliteHandle.h"
#include "pipeline/VideoDownloader.h"
#include "platform/base/RunLoop.h"
#include "platform/http/HttpRequest.h"
#include "util/CommonFunction.h"

namespace testing_support {

class DownloadQueue {
public:
    // Real seconds to wait for the pipeline's threads (database commits, loopback transfers).
    static constexpr double kWait = 60.0;

    class Adds : public AddDownloadDelegate {
    public:
        void addDownloadFinished(std::shared_ptr<VideoDownloader> downloader,
                                 std::optional<base::Error> errorInfo) override {
            ++count;
            last = downloader;
            error = errorInfo;
        }
        int count = 0;
        std::shared_ptr<VideoDownloader> last;
        std::optional<base::Error> error;
    };

    // Opens the download database of the current sandbox and puts the pipeline on WiFi.
    explicit DownloadQueue(base::ManualRunLoop& loop) : loop_(loop) {
        SqliteHandle::initDatabase();
        DownloadReachability::setCurrent(std::make_shared<DownloadReachability::Fixed>(true, true));
    }
    ~DownloadQueue() { stop(); }

    // Episode n of the series "2001" on "xingguang.example", cached from media/cache/ep<n>.m3u8,
    // whose three segments have addresses of their own.
    static std::shared_ptr<VideoCached> episode(const std::string& frontBase, int n) {
        auto v = std::make_shared<VideoCached>();
        v->videoid = "2001";
        v->videoTitle = "江湖小馆";
        v->number = std::to_string(n);
        v->numberTitle = "第" + std::to_string(n) + "集";
        v->site = "xingguang.example";
        v->m3u8Url = frontBase + "media/cache/ep" + std::to_string(n) + ".m3u8";
        v->playUrl = frontBase + "media/web/play.html?ep=2001100" + std::to_string(n);
        v->isMp4 = false;
        return v;
    }
    static std::string key(const std::shared_ptr<VideoCached>& v) {
        return CommonFunction::m3u8MD5(v->videoid.value_or(""), v->site.value_or(""), v->number.value_or(""));
    }
    static std::string folder(const std::shared_ptr<VideoCached>& v) {
        return DownloadControl::videoDocFilePathforSite(v->site.value_or(""), v->videoid.value_or(""),
                                                        v->number.value_or(""));
    }
    // The VIDEOS status of the episode, -1 when it has no row.
    static int status(const std::shared_ptr<VideoCached>& v) {
        auto row = SqliteHandle::selectCachedByM3u8Md5(key(v));
        return row ? static_cast<int>(row->status.value_or(-1)) : -1;
    }
    static int64_t storedSegments(const std::shared_ptr<VideoCached>& v) {
        return SqliteHandle::tsCountByStatus("1", v->videoid.value_or(""), v->site.value_or(""), v->number.value_or(""));
    }
    // The live downloader of the episode, or none.
    static std::shared_ptr<VideoDownloader> live(const std::shared_ptr<VideoCached>& v) {
        const auto map = DownloadControl::sharedInstance()->downloadVideos();
        auto it = map.find(key(v));
        return it == map.end() ? nullptr : it->second;
    }

    // Queues the episode and waits for its add result; false when none came.
    bool add(const std::shared_ptr<VideoCached>& v) {
        const int before = adds_->count;
        DownloadControl::sharedInstance()->addDownload(v, adds_);
        return loop_.waitUntil([&] { return adds_->count > before; }, kWait);
    }
    const Adds& adds() const { return *adds_; }

    // Stops every download and lets queued preparations finish before the loop they report to goes.
    void stop() {
        if (stopped_) return;
        stopped_ = true;
        drain(loop_);
        SqliteHandle::closeDatabaseForTesting();
    }

    // The same for a test whose downloads the app itself queued: every download stopped, the
    // preparation queue run dry, the network gate and the default User-Agent put back.
    static void drain(base::ManualRunLoop& loop) {
        auto control = DownloadControl::sharedInstance();
        control->cancelAllDownloads();
        auto idle = std::make_shared<std::atomic<bool>>(false);
        control->addQueue().async([idle] { *idle = true; });
        loop.waitUntil([&] { return idle->load(); }, 10.0);
        control->cancelAllDownloads();
        DownloadReachability::setCurrent(nullptr);
        http::HttpClient::setDefaultUserAgent("");
    }

private:
    base::ManualRunLoop& loop_;
    std::shared_ptr<Adds> adds_ = std::make_shared<Adds>();
    bool stopped_ = false;
};

}  // namespace testing_support
