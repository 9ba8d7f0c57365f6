// The watch history and the property lists under it.
//
// BM_HistoryAdd: one PlayerHistory::add on a history of 20,000 (and 50,000) entries, as the
// player makes it when an episode closes: the whole file read, the entry moved to the top, the
// whole file written. Goal: at most 0.5 s at 20,000 entries. peak_rss_MB is the process's peak
// resident memory once the benchmark has run (each size runs in a fresh process when run alone:
// --benchmark_filter=BM_HistoryAdd/20000).
//
// BM_CraftedRead: lists made to be slow for a reader that works per entity, per repeated key or
// per hash bucket, at one and two times a size. Reading is linear when the time per byte stays
// the same at twice the size.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Files.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"
#include "player/PlayerHistory.h"
#include "store/PListHandle.h"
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
BENCHMARK(BM_CraftedRead)
    ->ArgNames({"kind", "scale"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 2}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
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
