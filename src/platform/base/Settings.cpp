#include "platform/base/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/base/Files.h"
#include "platform/base/Json.h"

namespace base {

namespace {
std::mutex gSettingsMutex;
std::map<std::string, std::string> gOverrides;

struct ConfigFile {
    std::string path;
    std::shared_ptr<const nlohmann::json> values;
    // Why the file gives no values, when it should; empty otherwise.
    std::string problem;
};

// Whether text that base::Json reads as null says null itself, rather than being no JSON at all.
bool saysNull(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    return first != std::string::npos && text.compare(first, last + 1 - first, "null") == 0;
}

// A settings file is a few lines; nothing that needs more is one.
constexpr size_t kMaxConfigBytes = size_t{1} << 20;

// Reads the regular file at `path` whole into `text`, or says why not. The file is opened without
// waiting (a pipe with no writer would hold the launch for good) and judged by what was opened,
// so a device or pipe put in its place after a look at the name is never read; and no more than
// the limit is read, should the file grow meanwhile.
std::optional<std::string> readSmallFile(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Files::exists(path) ? "it cannot be read" : "there is no such file";
    std::optional<std::string> problem;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        problem = "it cannot be read";
    } else if (S_ISDIR(info.st_mode)) {
        problem = "it is a folder, not a file";
    } else if (!S_ISREG(info.st_mode)) {
        problem = "it is not a regular file";
    } else if (static_cast<uintmax_t>(info.st_size) > kMaxConfigBytes) {
        problem = "it is larger than 1 MiB";
    } else {
        text.resize(kMaxConfigBytes + 1);
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                problem = "it cannot be read";
                break;
            }
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        if (!problem && got > kMaxConfigBytes) problem = "it is larger than 1 MiB";
        text.resize(problem ? 0 : got);
    }
    ::close(fd);
    return problem;
}

// The JSON object in the file at `path`, or what keeps it from being one.
ConfigFile readConfig(const std::string& path) {
    ConfigFile config{path, std::make_shared<const nlohmann::json>(nlohmann::json::object()), ""};
    if (path.empty()) return config;
    if (Files::isDirectory(path)) {
        config.problem = "it is a folder, not a file";
        return config;
    }
    std::string text;
    if (auto problem = readSmallFile(path, text)) {
        config.problem = *problem;
        return config;
    }
    auto values = Json::parse(text);
    if (values.is_object()) {
        config.values = std::make_shared<const nlohmann::json>(std::move(values));
    } else if (values.is_null() && !saysNull(text)) {
        config.problem = "it is not JSON";
    } else {
        config.problem = "it holds JSON, but not an object";
    }
    return config;
}

// The file named by APP_CONFIG, read once per name.
ConfigFile configFile() {
    static std::mutex mutex;
    static ConfigFile cached = readConfig("");
    const char* named = std::getenv("APP_CONFIG");
    const std::string path = named ? named : "";
    std::lock_guard<std::mutex> lock(mutex);
    if (path != cached.path) cached = readConfig(path);
    return cached;
}

std::string envName(const std::string& key) {
    std::string name = "APP_";
    for (char c : key) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}
}  // namespace

std::optional<std::string> Settings::find(const std::string& key) {
    {
        std::lock_guard<std::mutex> lock(gSettingsMutex);
        if (auto it = gOverrides.find(key); it != gOverrides.end()) return it->second;
    }
    if (const char* env = std::getenv(envName(key).c_str()); env && *env) return std::string(env);
    const auto config = configFile();
    if (auto it = config.values->find(key); it != config.values->end()) {
        if (it->is_string()) return it->get<std::string>();
        return it->dump();
    }
    return std::nullopt;
}

std::string Settings::origin(const std::string& key) {
    {
        std::lock_guard<std::mutex> lock(gSettingsMutex);
        if (gOverrides.contains(key)) return key;
    }
    const std::string env = envName(key);
    if (const char* value = std::getenv(env.c_str()); value && *value) return env;
    const auto config = configFile();
    if (config.values->contains(key)) return "\"" + key + "\" in " + config.path;
    return env;
}

std::optional<Settings::FileProblem> Settings::fileProblem() {
    auto config = configFile();
    if (config.problem.empty()) return std::nullopt;
    return FileProblem{std::move(config.path), std::move(config.problem)};
}

std::string Settings::value(const std::string& key, const std::string& fallback) {
    return find(key).value_or(fallback);
}

double Settings::number(const std::string& key, double fallback) {
    auto text = find(key);
    if (!text) return fallback;
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    return end && end != text->c_str() ? value : fallback;
}

void Settings::set(const std::string& key, std::optional<std::string> value) {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    if (value) gOverrides[key] = *value;
    else gOverrides.erase(key);
}

void Settings::clearOverrides() {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    gOverrides.clear();
}

}  // namespace base
