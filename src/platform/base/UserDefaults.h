#pragma once
// The user-defaults store: values by key, kept as a property list in Library/Preferences.
//
// A registration domain holds fallbacks that are never written to disk ("UserAgent" for web views
// lives there). Reads and writes are thread-safe; every change is written to disk at once, so
// nothing is lost when the process ends.
//
// A change that cannot be written (a value the file cannot hold, a disk that is full) is undone:
// the key keeps the value the file has, the caller is told, and later changes of other keys are
// written as before. What a run reads is what the next launch reads.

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

    // Each stores the value (a null value removes the key) and writes the file; false, and the key
    // as it was, when the file could not be written.
    bool setObject(const std::string& key, const nlohmann::json& value);
    bool setBool(const std::string& key, bool value) { return setObject(key, value); }
    bool setInteger(const std::string& key, int64_t value) { return setObject(key, value); }
    bool removeObjectForKey(const std::string& key);

    void registerDefaults(const nlohmann::json& defaults);
    // Writes the values again; false when the file could not be written.
    bool synchronize();

private:
    nlohmann::json lookup(const std::string& key) const;

    std::string path_;
    mutable std::mutex mutex_;
    // Held from a change until its write has ended, so a change is undone before the next begins.
    std::mutex writeMutex_;
    nlohmann::json values_ = nlohmann::json::object();
    nlohmann::json registered_ = nlohmann::json::object();
};

}  // namespace base
