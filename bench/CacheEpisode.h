#pragma once
// Caches one HLS episode through the download manager and times it, from the add to the
// finished report. Shared by the cache benchmarks; expects a sandbox, a manual main loop and an
// open database.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "model/VideoCached.h"
#include "pipeline/DownloadControl.h"
#include "pipeline/VideoDownloader.h"
#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct CacheTimes {
    double total = 0;
    double preparation = 0;
};

class CacheFinish : public AddDownloadDelegate,
                    public DownloadingDelegate,
                    public std::enable_shared_from_this<CacheFinish> {
public:
    void addDownloadFinished(std::shared_ptr<VideoDownloader> d, std::optional<base::Error> e) override {
        if (d) d->setDelegate(shared_from_this());
        preparedAt = Clock::now();
        failedAdd = e.has_value();
    }
    void downloadDidReceiveBytes(std::shared_ptr<VideoDownloader>, int64_t) override {}
    void downloadFinished(std::shared_ptr<VideoDownloader>) override { finished = true; }
    void downloadFailed(std::shared_ptr<VideoDownloader>, std::optional<base::Error>) override { failed = true; }
    bool finished = false, failed = false, failedAdd = false;
    Clock::time_point preparedAt;
};

// Microseconds to write and rename one small file in `folder`, as a segment is stored. On a file
// system that skips inodes freed in the last minutes (ext4 without a journal), this grows with
// what other programs deleted lately, and the cache's time with it.
inline double fileCreationMicros(const std::string& folder, int count = 300) {
    const std::string dir = folder + "/file-creation-probe";
    base::Files::createDirectories(dir);
    const std::string bytes(3400, 'x');
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        base::Files::writeAtomically(dir + "/" + std::to_string(i) + ".ts", bytes, base::Files::Sync::No);
    }
    const double elapsed = secondsSince(start);
    base::Files::removeAll(dir);
    return 1e6 * elapsed / count;
}

// Nothing when the episode did not finish.
inline std::optional<CacheTimes> cacheEpisode(base::ScopedManualMainLoop& loop, const std::string& playlistUrl,
                                              const std::string& videoid) {
    auto video = std::make_shared<VideoCached>();
    video->videoid = videoid;
    video->site = "bench";
    video->number = "1";
    video->m3u8Url = playlistUrl;
    auto finish = std::make_shared<CacheFinish>();
    const auto start = Clock::now();
    DownloadControl::sharedInstance()->addDownload(video, finish);
    loop->waitUntil([&] { return finish->finished || finish->failed || finish->failedAdd; }, 3600.0);
    if (!finish->finished) return std::nullopt;
    CacheTimes times;
    times.total = secondsSince(start);
    times.preparation = std::chrono::duration<double>(finish->preparedAt - start).count();
    return times;
}

}  // namespace bench
