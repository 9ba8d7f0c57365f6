// The embedded file server as the player meets it: many small requests (playlist and segment
// files) on one kept-alive connection, one large file streamed whole, and the first bytes of a
// large file asked for by range. The large-file runs also report how much the process's peak
// memory grew, which stays small only when files stream from disk instead of being read whole.
//
// Then, when nginx is installed, the same files are served by nginx in the same run and the
// last two lines compare requests per second on one kept-alive connection, for a 1 KiB file and
// for a 2 MiB one: "fileserver/nginx req/s ratio: X.XX (1 KiB)". Both servers meet the same
// client: one connection, one request at a time. nginx runs one worker process; the file server
// serves a connection on one thread of its own, so each side has one worker busy. The two take
// turns in short rounds and the best round of each counts, which keeps a busy machine's noise
// out of the ratio.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <httplib.h>

#include "platform/http/HttpFileServer.h"

namespace {

struct Fixture {
    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-files-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        std::ofstream(root + "/playlist.m3u8") << std::string(1024, '#');
        std::ofstream(root + "/segment.ts", std::ios::binary) << std::string(188 * 1000, 'G');
        std::ofstream(root + "/small.bin", std::ios::binary) << std::string(kSmallBytes, 's');
        std::ofstream(root + "/medium.ts", std::ios::binary) << std::string(kMediumBytes, 'm');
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
    static constexpr size_t kSmallBytes = 1024;
    static constexpr size_t kMediumBytes = 2 << 20;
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

// ---- The same files from nginx ---------------------------------------------------------------

std::optional<std::string> nginxPath() {
    for (const char* path : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"}) {
        if (::access(path, X_OK) == 0) return std::string(path);
    }
    return std::nullopt;
}

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// One nginx worker in the foreground serving the fixture's root, set up as a static file server
// should be (sendfile, no access log, keep-alive without a request limit).
class Nginx {
public:
    Nginx(const std::string& binary, const std::string& root) : port_(freePort()) {
        namespace fs = std::filesystem;
        prefix_ = root + "-nginx";
        fs::create_directories(prefix_ + "/logs");
        std::ofstream(prefix_ + "/nginx.conf")
            << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
            << "error_log " << prefix_ << "/logs/error.log;\npid " << prefix_ << "/nginx.pid;\n"
            << "events { worker_connections 64; }\n"
            << "http {\n access_log off;\n sendfile on;\n tcp_nopush on;\n tcp_nodelay on;\n"
            << " keepalive_requests 1000000;\n default_type application/octet-stream;\n"
            << " client_body_temp_path " << prefix_ << "/body;\n proxy_temp_path " << prefix_ << "/proxy;\n"
            << " fastcgi_temp_path " << prefix_ << "/fastcgi;\n uwsgi_temp_path " << prefix_ << "/uwsgi;\n"
            << " scgi_temp_path " << prefix_ << "/scgi;\n"
            << " server { listen 127.0.0.1:" << port_ << "; root " << root << "; }\n}\n";
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string conf = prefix_ + "/nginx.conf";
            const std::string errors = prefix_ + "/logs/error.log";
            ::execl(binary.c_str(), binary.c_str(), "-p", prefix_.c_str(), "-e", errors.c_str(), "-c", conf.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 200 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Nginx() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::filesystem::remove_all(prefix_);
    }
    bool ready() const {
        httplib::Client client("127.0.0.1", port_);
        auto answer = client.Get("/small.bin");
        return answer && answer->status == 200;
    }
    int port() const { return port_; }

private:
    int port_;
    pid_t pid_ = -1;
    std::string prefix_;
};

// Requests per second for one file on one kept-alive connection, over about `seconds`.
double requestsPerSecond(int port, const char* path, size_t expectedBytes, double seconds) {
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::duration<double>(seconds);
    long requests = 0;
    while (std::chrono::steady_clock::now() < until) {
        // Bodies are counted, not kept: a 2 MiB string per answer would measure the allocator
        // (whose thresholds move with the process's history) more than the servers.
        size_t received = 0;
        auto answer = client.Get(path, [&](const char*, size_t length) {
            received += length;
            return true;
        });
        if (!answer || answer->status != 200 || received != expectedBytes) return 0;
        ++requests;
    }
    return requests / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ours against nginx, taking turns so both see the same machine; the best round of each counts.
constexpr int kRounds = 8;
constexpr double kRoundSeconds = 0.5;

void compareWithNginx() {
    const auto binary = nginxPath();
    struct Size {
        const char* path;
        size_t bytes;
        const char* name;
    } sizes[] = {{"/small.bin", Fixture::kSmallBytes, "1 KiB"}, {"/medium.ts", Fixture::kMediumBytes, "2 MiB"}};
    if (!binary) {
        for (const auto& size : sizes) std::printf("fileserver/nginx req/s ratio: n/a (%s; nginx not installed)\n", size.name);
        return;
    }
    Nginx nginx(*binary, fixture().root);
    if (!nginx.ready()) {
        for (const auto& size : sizes) std::printf("fileserver/nginx req/s ratio: n/a (%s; nginx did not start)\n", size.name);
        return;
    }
    std::printf("one kept-alive connection each; nginx: 1 worker process; fileserver: 1 thread per connection\n");
    std::string lines;
    for (const auto& size : sizes) {
        double ours = 0, theirs = 0;
        for (int round = 0; round < kRounds; ++round) {
            // Who goes first alternates, so neither always meets a warmer or colder machine.
            const auto oursNow = [&] {
                ours = std::max(ours, requestsPerSecond(fixture().server.port(), size.path, size.bytes, kRoundSeconds));
            };
            const auto theirsNow = [&] {
                theirs = std::max(theirs, requestsPerSecond(nginx.port(), size.path, size.bytes, kRoundSeconds));
            };
            if (round % 2 == 0) {
                oursNow();
                theirsNow();
            } else {
                theirsNow();
                oursNow();
            }
        }
        std::printf("%s: fileserver %.0f req/s, nginx %.0f req/s (best of %d rounds)\n", size.name, ours, theirs,
                    kRounds);
        char line[128];
        std::snprintf(line, sizeof line, "fileserver/nginx req/s ratio: %.2f (%s)\n", theirs > 0 ? ours / theirs : 0.0,
                      size.name);
        lines += line;
    }
    std::fputs(lines.c_str(), stdout);
}

}  // namespace

BENCHMARK(BM_SmallPlaylist)->UseRealTime();
BENCHMARK(BM_Segment188KB)->UseRealTime();
BENCHMARK(BM_LargeFileWhole)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LargeFileFirstBytesByRange)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    compareWithNginx();
    return 0;
}
