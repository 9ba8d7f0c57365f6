// Caching an HLS episode of small segments from the loopback media server, against fetching the
// same segments one at a time with a bare libcurl loop (same headers; bodies kept in memory,
// nothing written), once with a new connection per segment and once reusing one, as the
// downloader's requests do. The difference of the two bare loops is what connections cost here.
//
// The cache covers the whole road: playlist GET, local playlist, rows in the database, then every
// segment's request, file, row and playlist edit. The figure that matters is the time per segment
// at 100 and at 3,600 segments: it must not grow with the episode's length.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "model/VideoCached.h"
#include "pipeline/DownloadControl.h"
#include "pipeline/DownloadReachability.h"
#include "pipeline/SqliteHandle.h"
#include "pipeline/VideoDownloader.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Sandbox.h"
#include "support/MediaServer.h"

// The media server is a test fixture; the benchmark builds it in.
#include "support/MediaServer.cpp"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class Finish : public AddDownloadDelegate, public DownloadingDelegate, public std::enable_shared_from_this<Finish> {
public:
    void addDownloadFinished(std::shared_ptr<VideoDownloader> d, std::optional<base::Error> e) override {
        if (d) d->setDelegate(shared_from_this());
        added = true;
        preparedAt = Clock::now();
        failedAdd = e.has_value();
    }
    void downloadDidReceiveBytes(std::shared_ptr<VideoDownloader>, int64_t) override {}
    void downloadFinished(std::shared_ptr<VideoDownloader>) override { finished = true; }
    void downloadFailed(std::shared_ptr<VideoDownloader>, std::optional<base::Error>) override { failed = true; }
    bool added = false, finished = false, failed = false, failedAdd = false;
    Clock::time_point preparedAt;
};

size_t keepBody(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

double bareLoop(const std::vector<std::string>& addresses, bool reuse) {
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, (std::string("User-Agent: ") + VideoDownloader::kMediaUserAgent).c_str());
    headers = curl_slist_append(headers, "Accept: */*");
    headers = curl_slist_append(headers, "Accept-Encoding: identity");
    const auto start = Clock::now();
    for (const auto& address : addresses) {
        std::string body;
        curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, reuse ? 0L : 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keepBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        if (curl_easy_perform(easy) != CURLE_OK) std::fprintf(stderr, "bare fetch failed: %s\n", address.c_str());
    }
    const double elapsed = secondsSince(start);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    return elapsed;
}

}  // namespace

int main() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-cache-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const std::string root = pattern;
    base::Sandbox::setRoot(root);
    base::ScopedManualMainLoop loop;
    SqliteHandle::initDatabase();
    // Loopback only: the machine's own network does not matter here.
    DownloadReachability::setCurrent(std::make_shared<DownloadReachability::Fixed>(true, true));
    curl_global_init(CURL_GLOBAL_DEFAULT);
    testing_support::MediaServer server;

    const size_t segmentBytes = 2048;
    double ratio = 0;
    for (const size_t count : {size_t(100), size_t(3600)}) {
        const std::string dir = "/episode" + std::to_string(count);
        const auto addresses = server.addMediaPlaylist(dir + "/index.m3u8", std::vector<size_t>(count, segmentBytes));

        auto video = std::make_shared<VideoCached>();
        video->videoid = std::to_string(count);
        video->site = "bench";
        video->number = "1";
        video->m3u8Url = server.url(dir + "/index.m3u8");
        auto finish = std::make_shared<Finish>();
        const auto start = Clock::now();
        DownloadControl::sharedInstance()->addDownload(video, finish);
        loop->waitUntil([&] { return finish->finished || finish->failed || finish->failedAdd; }, 3600.0);
        const double cache = secondsSince(start);
        if (!finish->finished) {
            std::fprintf(stderr, "cache of %zu segments did not finish\n", count);
            return 1;
        }
        const double prepare = std::chrono::duration<double>(finish->preparedAt - start).count();
        const double bare = bareLoop(addresses, false);
        const double reused = bareLoop(addresses, true);
        ratio = cache / bare;
        std::printf("%5zu segments of %zu bytes: cache %.3f s (preparation %.3f s, %.3f ms per segment), "
                    "bare libcurl %.3f ms per segment, reusing its connection %.3f ms\n",
                    count, segmentBytes, cache, prepare, 1000.0 * cache / count, 1000.0 * bare / count,
                    1000.0 * reused / count);
    }
    DownloadControl::sharedInstance()->cancelAllDownloads();
    SqliteHandle::closeDatabaseForTesting();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::printf("cache/bare ratio at 3600 segments: %.2f\n", ratio);
    return 0;
}
