// The watch history and the property lists under it.
//
// BM_HistoryAdd: one PlayerHistory::add on a history of 20,000 (and 50,000) entries, as the
// player makes it when an episode closes: the whole file read, the entry moved to the top, the
// whole file written. Goal: at most 0.5 s at 20,000 entries. peak_rss_MB is the process's peak
// resident memory once the benchmark has run (each size runs in a fresh process when run alone:
// --benchmark_filter=BM_HistoryAdd/20000).
//
// BM_HistoryRead: reading a history of everyday entries from disk, binary (as the test-side
// writer makes it, no object shared) or XML, in a child process of its own: read_s is the read's
// time, read_peak_MB how far the read raised the child's peak resident memory.
//
// BM_CraftedBinaryRead: binary lists of 13 MB within the reader's bounds on values and bytes,
// one object named by every one-byte reference of one array, read the same way.
//
// BM_CraftedRead: lists made to be slow for a reader that works per entity, per repeated key or
// per hash bucket, at one and two times a size. Reading is linear when the time per byte stays
// the same at twice the size.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Files.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"
#include "player/PlayerHistory.h"
#include "store/PListHandle.h"
#include "support/BinaryPlist.h"
#include "support/HistoryEntries.h"

using nlohmann::json;
using testing_support::everydayHistoryEntry;

namespace {

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_HistoryAdd(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    json stored = json::array();
    for (int i = length - 1; i >= 0; --i) stored.push_back(PlayerHistory::dictionary(everydayHistoryEntry(i)));
    const std::string path = PListHandle::plistPath(PlayerHistory::kFile);
    if (!base::PropertyList::writeFile(path, stored)) {
        state.SkipWithError("history not written");
        return;
    }
    stored = json();
    // Episodes from all through the list come back to the top, so the length stays the same.
    int next = 0;
    for (auto _ : state) {
        PlayerHistory::add(everydayHistoryEntry(next));
        next = (next + 7919) % length;
    }
    if (PListHandle::getAllValues(PlayerHistory::kFile, -1).size() != static_cast<size_t>(length)) {
        state.SkipWithError("history did not keep its length");
    }
    state.counters["file_MB"] = static_cast<double>(base::Files::size(path)) / 1e6;
    state.counters["peak_rss_MB"] = peakMegabytes();
}

// What a child reading one file reports.
struct ChildRead {
    bool ran = false;
    bool read = false;
    double seconds = 0;
    double peakMegabytes = 0;
};

// The peak resident memory of this process's own image: unlike getrusage's, it starts afresh at
// exec, so a child does not inherit its parent's.
double imagePeakMegabytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    double kilobytes = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %lf kB", &kilobytes) == 1) break;
    }
    std::fclose(status);
    return kilobytes / 1024.0;
}

// The child's side: reads the file once and prints whether it read, the time, and how far the
// read raised the process's peak resident memory.
int readOnce(const char* path) {
    const double before = imagePeakMegabytes();
    const auto start = std::chrono::steady_clock::now();
    const auto value = base::PropertyList::readFile(path);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%d %.6f %.3f\n", value ? 1 : 0, took.count(), imagePeakMegabytes() - before);
    return 0;
}

ChildRead readInChild(const std::string& path) {
    int pipeFds[2];
    ChildRead result;
    if (::pipe(pipeFds) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char self[] = "/proc/self/exe";
    char flag[] = "--read-once";
    std::string pathCopy = path;
    char* argv[] = {self, flag, pathCopy.data(), nullptr};
    pid_t child = 0;
    const bool spawned = posix_spawn(&child, self, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    if (!spawned) return result;
    int status = 0;
    ::waitpid(child, &status, 0);
    int read = 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
        std::sscanf(out.c_str(), "%d %lf %lf", &read, &result.seconds, &result.peakMegabytes) == 3) {
        result.ran = true;
        result.read = read != 0;
    }
    return result;
}

void reportChildReads(benchmark::State& state, const std::string& path, bool shouldRead) {
    double peak = 0;
    for (auto _ : state) {
        const ChildRead read = readInChild(path);
        if (!read.ran) {
            state.SkipWithError("the reading child did not report");
            return;
        }
        if (read.read != shouldRead) state.SkipWithError(shouldRead ? "did not read" : "read");
        state.SetIterationTime(read.seconds);
        peak = std::max(peak, read.peakMegabytes);
    }
    state.counters["file_MB"] = static_cast<double>(base::Files::size(path)) / 1e6;
    state.counters["read_peak_MB"] = peak;
}

// 14,600 everyday entries make a binary history of about 9.4 MB.
void BM_HistoryRead(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const bool binary = state.range(1) == 0;
    json history = json::array();
    for (int i = length - 1; i >= 0; --i) history.push_back(PlayerHistory::dictionary(everydayHistoryEntry(i)));
    const std::string path = base::Sandbox::documents() + (binary ? "/binary.plist" : "/xml.plist");
    const std::string bytes =
        binary ? testing_support::binaryPlistOf(history) : base::PropertyList::serialize(history).value_or("");
    history = json();
    if (bytes.empty() || !base::Files::writeAtomically(path, bytes)) {
        state.SkipWithError("history not written");
        return;
    }
    reportChildReads(state, path, true);
}

void BM_CraftedBinaryRead(benchmark::State& state) {
    using namespace testing_support::bplist;
    const std::string leaves[] = {boolean(true), ascii("x"), dict({}, {})};
    const std::string path = base::Sandbox::documents() + "/crafted.plist";
    if (!base::Files::writeAtomically(path, testing_support::sharedLeafArray(13'000'000, leaves[state.range(0)]))) {
        state.SkipWithError("list not written");
        return;
    }
    double peak = 0;
    bool read = false;
    for (auto _ : state) {
        const ChildRead child = readInChild(path);
        if (!child.ran) {
            state.SkipWithError("the reading child did not report");
            return;
        }
        state.SetIterationTime(child.seconds);
        peak = std::max(peak, child.peakMegabytes);
        read = child.read;
    }
    state.counters["file_MB"] = static_cast<double>(base::Files::size(path)) / 1e6;
    state.counters["read_peak_MB"] = peak;
    state.counters["read"] = read ? 1 : 0;
}

std::string xmlPlist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

std::string repeated(const std::string& unit, size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// The crafted lists, `scale` times the size that was slow before.
std::string crafted(int kind, int scale) {
    const size_t n = static_cast<size_t>(scale);
    switch (kind) {
    case 0:  // one string of &lt;
        return xmlPlist("<string>" + repeated("&lt;", 1'048'560 * n) + "</string>");
    case 1: {  // 16,000 keys, then 16,000 repeats of the last
        std::string body = "<dict>";
        for (size_t i = 0; i < 16'000 * n; ++i) body += "<key>k" + std::to_string(i) + "</key><true/>";
        for (size_t i = 0; i < 16'000 * n; ++i) body += "<key>k" + std::to_string(16'000 * n - 1) + "</key><true/>";
        return xmlPlist(body + "</dict>");
    }
    case 2: {  // 32,000 keys alike under libplist's key hash
        std::string body = "<dict>";
        for (size_t i = 0; i < 32'000 * n; ++i) {
            body += "<key>";
            for (int bit = 0; bit < 16; ++bit) body += (i >> bit) & 1 ? "B9" : "AZ";
            body += "</key><true/>";
        }
        return xmlPlist(body + "</dict>");
    }
    default:  // 1 MB of >, as the writer writes it back
        return xmlPlist("<string>" + repeated("&gt;", (1u << 20) * n) + "</string>");
    }
}

void BM_CraftedRead(benchmark::State& state) {
    const std::string bytes = crafted(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        auto value = base::PropertyList::parse(bytes);
        if (!value) state.SkipWithError("crafted list did not read");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}

}  // namespace

BENCHMARK(BM_HistoryAdd)->Arg(20'000)->Arg(50'000)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HistoryRead)
    ->ArgNames({"entries", "xml"})
    ->ArgsProduct({{14'600}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_CraftedBinaryRead)
    ->ArgName("leaf")
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_CraftedRead)
    ->ArgNames({"kind", "scale"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 2}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--read-once") == 0) return readOnce(argv[2]);
    char root[] = "/tmp/bench-history-XXXXXX";
    if (!mkdtemp(root)) return 1;
    base::Sandbox::setRoot(root);
    base::Clock::setFixedNow(1714570200.0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(root);
    return 0;
}
