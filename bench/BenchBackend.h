#pragma once
// The sample backend for a benchmark: a child process on free loopback ports that ends with the
// benchmark (its standard input closes), and its catalogue switch for one endpoint's data.
//
//   bench::Backend backend;
//   if (!backend.start()) return 1;
//   backend.setData("detail.php", series);      // answered until the process ends
//
// Header only: each benchmark is one source file.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "platform/base/Settings.h"

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The value at fraction p (0 to 1) of the sorted values; -1 for none.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5))];
}

class Backend {
public:
    std::string front, back;

    // APP_SAMPLE_BACKEND, or the binary of the same build (benchmarks live in <build>/bench/).
    static std::string binary() {
        if (const char* env = std::getenv("APP_SAMPLE_BACKEND"); env && *env) return env;
        const auto dir = std::filesystem::canonical("/proc/self/exe").parent_path();
        return (dir.parent_path() / "tools" / "sample-backend" / "sample_backend").string();
    }

    bool start() {
        const std::string path = binary();
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args = {path, "--port", "0", "--report-port", "0", "--exit-on-stdin-eof"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        if (rc != 0) {
            pid_ = -1;
            close(out[0]);
            return false;
        }
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        auto field = [&](const std::string& name) {
            const auto at = line.find(name + "=");
            if (at == std::string::npos) return std::string();
            const auto begin = at + name.size() + 1;
            return line.substr(begin, line.find(' ', begin) - begin);
        };
        front = field("front");
        back = field("back");
        return !front.empty() && !back.empty();
    }

    // Starts the backend and points the app's settings at it; says why on standard error when not.
    bool startForApp(const char* program) {
        if (!start()) {
            std::fprintf(stderr, "%s: the sample backend did not start\n", program);
            return false;
        }
        base::Settings::set("frontend_base", front);
        base::Settings::set("backend_base", back);
        return true;
    }

    // Answers `data` for an endpoint (file name such as "detail.php") from now on.
    bool setData(const std::string& endpoint, const nlohmann::json& data) {
        CURL* curl = curl_easy_init();
        if (!curl) return false;
        const std::string url = front + "__control/catalogue";
        const std::string body = nlohmann::json{{"path", endpoint}, {"data", data}}.dump();
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
        const CURLcode result = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        return result == CURLE_OK && status == 200;
    }

    // A plain GET of a content endpoint; false unless it answers 200.
    bool get(const std::string& endpoint) {
        CURL* curl = curl_easy_init();
        if (!curl) return false;
        const std::string url = front + endpoint;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
        const CURLcode result = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        return result == CURLE_OK && status == 200;
    }

    ~Backend() {
        if (toChild_ >= 0) close(toChild_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
};

// A series of `count` episodes on one site in one group, in the shape of the detail data.
inline nlohmann::json longSeries(const std::string& front, int count, const std::string& type = "anime") {
    nlohmann::json episodes = nlohmann::json::array();
    for (int n = 1; n <= count; ++n) {
        episodes.push_back({{"id", "8800" + std::to_string(n)},
                            {"title", "第" + std::to_string(n) + "集"},
                            {"number", n},
                            {"m3u8", front + "media/hls/playlist.m3u8"},
                            {"vodurl", front + "media/web/play.html?ep=" + std::to_string(n)},
                            {"vod_method", 0},
                            {"allow_download", 1}});
    }
    return {{"id", "8800"},
            {"type", type},
            {"title", "长篇连载"},
            {"poster", front + "img/poster/3001.png"},
            {"intro", "一部很长的连载，用来看一屏装不下的剧集表。"},
            {"rating", "8.0"},
            {"rating_count", "1200"},
            {"sites", {"xingguang.example"}},
            {"sitetotitle", {{"xingguang.example", "星光视频"}}},
            {"submovies", {{"xingguang.example", nlohmann::json::array({{{"min", 1}, {"max", count}, {"submovies", episodes}}})}}}};
}

}  // namespace bench
