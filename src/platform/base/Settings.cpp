#include "platform/base/Settings.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

namespace base {

namespace {
std::mutex gSettingsMutex;
std::map<std::string, std::string> gOverrides;

const nlohmann::json& configFile() {
    static const nlohmann::json config = [] {
        const char* path = std::getenv("APP_CONFIG");
        if (!path || !*path) return nlohmann::json::object();
        std::ifstream in(path);
        auto parsed = nlohmann::json::parse(in, nullptr, false);
        return parsed.is_object() ? parsed : nlohmann::json::object();
    }();
    return config;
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
    const auto& config = configFile();
    if (auto it = config.find(key); it != config.end()) {
        if (it->is_string()) return it->get<std::string>();
        return it->dump();
    }
    return std::nullopt;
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
