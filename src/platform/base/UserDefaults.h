#pragma once
// The user-defaults store: values by key, kept as a property list in Library/Preferences.
//
// A registration domain holds fallbacks that are never written to disk ("UserAgent" for web views
// lives there). Reads and writes are thread-safe; writes reach disk on synchronize() and at once
// when autosave is on (the default), so nothing is lost when the process ends.

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace base {

class UserDefaults {
public:
    static UserDefaults& standard();
    // Forgets the loaded store so the next use reads the current sandbox (tests).
    static void resetStandardForTesting();

    explicit UserDefaults(std::string path);

    nlohmann::json objectForKey(const std::string& key) const;
    bool has(const std::string& key) const;
    std::string stringForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;

    void setObject(const std::string& key, const nlohmann::json& value);
    void setBool(const std::string& key, bool value) { setObject(key, value); }
    void setInteger(const std::string& key, int64_t value) { setObject(key, value); }
    void removeObjectForKey(const std::string& key);

    void registerDefaults(const nlohmann::json& defaults);
    bool synchronize();

private:
    nlohmann::json lookup(const std::string& key) const;

    std::string path_;
    mutable std::mutex mutex_;
    std::mutex writeMutex_;
    nlohmann::json values_ = nlohmann::json::object();
    nlohmann::json registered_ = nlohmann::json::object();
};

}  // namespace base
