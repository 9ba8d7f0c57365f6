// Caches one HLS episode through the download manager into a given sandbox, or resumes the one
// cached there, and prints how it ended, how long it took and the peak resident memory of the
// process. bench/big_segment.sh runs it against nginx serving a 300 MB file (a single file of
// byte ranges, and a one-entry playlist), kills it part-way and resumes it.
//
//   bench_big_segment <sandbox> <playlist address> <video id>     add the episode
//   bench_big_segment <sandbox> - <video id>                      resume it

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "CacheEpisode.h"
#include "pipeline/DownloadControl.h"
#include "pipeline/DownloadKey.h"
#include "pipeline/DownloadReachability.h"
#include "pipeline/SqliteHandle.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Sandbox.h"

namespace {

// The process's peak resident set, in MB.
double peakResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <sandbox> <playlist address or -> <video id>\n", argv[0]);
        return 2;
    }
    base::Sandbox::setRoot(argv[1]);
    base::ScopedManualMainLoop loop;
    SqliteHandle::initDatabase();
    // Loopback only: the machine's own network does not matter here.
    DownloadReachability::setCurrent(std::make_shared<DownloadReachability::Fixed>(true, true));
    const std::string videoid = argv[3];
    auto finish = std::make_shared<bench::CacheFinish>();
    const auto start = bench::Clock::now();
    auto control = DownloadControl::sharedInstance();
    if (std::strcmp(argv[2], "-") != 0) {
        auto video = std::make_shared<VideoCached>();
        video->videoid = videoid;
        video->site = "bench";
        video->number = "1";
        video->m3u8Url = argv[2];
        control->addDownload(video, finish);
    } else {
        const std::string key = DownloadKey::of(EpisodeId{.site = "bench", .videoid = videoid, .number = "1"}).text();
        control->addDownloadWithM3u8Md5(key);
        auto map = control->downloadVideos();
        if (map.count(key) == 0) {
            std::fprintf(stderr, "the resume did not start\n");
            return 1;
        }
        map[key]->setDelegate(finish);
    }
    loop->waitUntil([&] { return finish->finished || finish->failed || finish->failedAdd; }, 3600.0);
    const double seconds = bench::secondsSince(start);
    const char* outcome = finish->finished ? "finished" : (finish->failedAdd ? "refused" : "failed");
    std::printf("%s in %.2f s, peak resident memory %.1f MB\n", outcome, seconds, peakResidentMegabytes());
    control->cancelAllDownloads();
    SqliteHandle::closeDatabaseForTesting();
    return finish->finished ? 0 : 1;
}
