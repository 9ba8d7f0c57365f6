#pragma once
// The two analytics services. Each keeps what it is told (for tests) and writes it to the log.

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace services {

class Analytics {
public:
    struct Record {
        std::string kind;  // "start", "version", "pageBegin", "pageEnd", "screen", "event", "exceptions"
        std::string name;
        nlohmann::json detail;
    };

    // The page-and-event service started with an app key.
    static Analytics& umeng();
    // The tracker service configured from the bundle.
    static Analytics& google();

    void startWithAppkey(const std::string& appKey);
    void setAppVersion(const std::string& version);
    void configure();
    void setReportsUncaughtExceptions(bool on);
    void beginLogPageView(const std::string& page);
    void endLogPageView(const std::string& page);
    // The tracker's screen name followed by a screen view.
    void sendScreenView(const std::string& screenName);
    void event(const std::string& name, const nlohmann::json& attributes = nullptr);

    std::vector<Record> records() const;
    void clearRecords();

private:
    explicit Analytics(std::string name);
    void keep(Record record);

    std::string name_;
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

}  // namespace services
