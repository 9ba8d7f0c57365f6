// The embedded file server as the player meets it: many small requests (playlist and segment
// files) on one kept-alive connection, one large file streamed whole, and the first bytes of a
// large file asked for by range. The large-file runs also report how much the process's peak
// memory grew, which stays small only when files stream from disk instead of being read whole.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <httplib.h>

#include "platform/http/HttpFileServer.h"

namespace {

struct Fixture {
    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-files-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        std::ofstream(root + "/playlist.m3u8") << std::string(1024, '#');
        std::ofstream(root + "/segment.ts", std::ios::binary) << std::string(188 * 1000, 'G');
        {
            std::ofstream big(root + "/movie.mp4", std::ios::binary);
            big.seekp(kLargeBytes - 1);
            big.put('\0');
        }
        server.setPort(0);
        server.setDocumentRoot(root);
        if (server.start()) std::abort();
    }
    ~Fixture() {
        server.stop();
        std::filesystem::remove_all(root);
    }

    static constexpr long long kLargeBytes = 512ll << 20;
    std::string root;
    http::HttpFileServer server;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

long peakRssKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void fetchRepeatedly(benchmark::State& state, const char* path) {
    httplib::Client client("127.0.0.1", fixture().server.port());
    client.set_keep_alive(true);
    int64_t bytes = 0;
    for (auto _ : state) {
        auto answer = client.Get(path);
        if (!answer || answer->status != 200) state.SkipWithError("request failed");
        else bytes += static_cast<int64_t>(answer->body.size());
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(state.iterations());
}

void BM_SmallPlaylist(benchmark::State& state) { fetchRepeatedly(state, "/playlist.m3u8"); }
void BM_Segment188KB(benchmark::State& state) { fetchRepeatedly(state, "/segment.ts"); }

void BM_LargeFileWhole(benchmark::State& state) {
    const long before = peakRssKilobytes();
    int64_t bytes = 0;
    for (auto _ : state) {
        httplib::Client client("127.0.0.1", fixture().server.port());
        auto answer = client.Get("/movie.mp4", [&](const char*, size_t length) {
            bytes += static_cast<int64_t>(length);
            return true;
        });
        if (!answer || answer->status != 200) state.SkipWithError("request failed");
    }
    state.SetBytesProcessed(bytes);
    state.counters["peak_rss_growth_MB"] = static_cast<double>(peakRssKilobytes() - before) / 1024.0;
}

void BM_LargeFileFirstBytesByRange(benchmark::State& state) {
    httplib::Client client("127.0.0.1", fixture().server.port());
    client.set_keep_alive(true);
    const long before = peakRssKilobytes();
    for (auto _ : state) {
        auto answer = client.Get("/movie.mp4", {{"Range", "bytes=1000-1099"}});
        if (!answer || answer->status != 206 || answer->body.size() != 100) state.SkipWithError("range failed");
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["peak_rss_growth_MB"] = static_cast<double>(peakRssKilobytes() - before) / 1024.0;
}

}  // namespace

BENCHMARK(BM_SmallPlaylist)->UseRealTime();
BENCHMARK(BM_Segment188KB)->UseRealTime();
BENCHMARK(BM_LargeFileWhole)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LargeFileFirstBytesByRange)->UseRealTime();

BENCHMARK_MAIN();
