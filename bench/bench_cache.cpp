// Caching an HLS episode of small segments from the loopback media server, against fetching the
// same segments one at a time with a bare libcurl loop (same headers; bodies kept in memory,
// nothing written), once with a new connection per segment and once reusing one, as the
// downloader's requests do. The difference of the two bare loops is what connections cost here.
// The ratios printed are against the loop that reuses its connection.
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

#include "CacheEpisode.h"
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

using bench::Clock;
using bench::secondsSince;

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
    std::printf("writing a segment file in the sandbox: %.0f us; load average: ", bench::fileCreationMicros(root));
    std::fflush(stdout);
    std::system("cut -d' ' -f1-3 /proc/loadavg");

    // 512 KB segments first (transfer-bound), then the small ones whose cost is all per-segment work.
    struct Run {
        size_t count;
        size_t segmentBytes;
    };
    const Run runs[] = {{100, 512 * 1024}, {100, 2048}, {3600, 2048}};
    double ratio = 0;
    int episode = 0;
    for (const auto& run : runs) {
        const size_t count = run.count;
        const size_t segmentBytes = run.segmentBytes;
        const std::string dir = "/episode" + std::to_string(++episode);
        const auto addresses = server.addMediaPlaylist(dir + "/index.m3u8", std::vector<size_t>(count, segmentBytes));

        const auto times = bench::cacheEpisode(loop, server.url(dir + "/index.m3u8"), std::to_string(episode));
        if (!times) {
            std::fprintf(stderr, "cache of %zu segments did not finish\n", count);
            return 1;
        }
        const double cache = times->total;
        const double prepare = times->preparation;
        const double bare = bareLoop(addresses, false);
        const double reused = bareLoop(addresses, true);
        // The downloader reuses its connection, so the loop that does too is the one to match.
        ratio = cache / reused;
        std::printf("%5zu segments of %zu bytes: cache %.3f s (preparation %.3f s, %.3f ms per segment), "
                    "bare libcurl %.3f ms per segment, reusing its connection %.3f ms\n",
                    count, segmentBytes, cache, prepare, 1000.0 * cache / count, 1000.0 * bare / count,
                    1000.0 * reused / count);
        if (count == 100)
            std::printf("cache/bare ratio at 100 segments of %zu bytes: %.2f\n", segmentBytes, ratio);
    }
    DownloadControl::sharedInstance()->cancelAllDownloads();
    SqliteHandle::closeDatabaseForTesting();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::printf("cache/bare ratio at 3600 segments: %.2f\n", ratio);
    return 0;
}
