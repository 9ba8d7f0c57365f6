#include "platform/base/Settings.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

namespace base {

namespace {
std::mutex gSettingsMutex;
std::map<std::string, std::string> gOverrides;

struct ConfigFile {
    std::string path;
    std::shared_ptr<const nlohmann::json> values;
};

// The file named by APP_CONFIG, read once per name.
ConfigFile configFile() {
    static std::mutex mutex;
    static ConfigFile cached{"", std::make_shared<const nlohmann::json>(nlohmann::json::object())};
    const char* named = std::getenv("APP_CONFIG");
    const std::string path = named ? named : "";
    std::lock_guard<std::mutex> lock(mutex);
    if (path != cached.path) {
        auto parsed = nlohmann::json::object();
        if (!path.empty()) {
            std::ifstream in(path);
            auto read = nlohmann::json::parse(in, nullptr, false);
            if (read.is_object()) parsed = std::move(read);
        }
        cached = {path, std::make_shared<const nlohmann::json>(std::move(parsed))};
    }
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
