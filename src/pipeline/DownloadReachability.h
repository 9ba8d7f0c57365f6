#pragma once
// The two network checks the download gate asks at the moment of a call: WiFi, and any internet.
//
// The process-wide source is replaceable: start-up backs it with the real network monitor,
// tests put a fixed answer in place. Until then a desktop's network counts as WiFi.

#include <memory>
#include <mutex>

class DownloadReachability {
public:
    virtual ~DownloadReachability() = default;
    virtual bool wifiReachable() const = 0;
    virtual bool internetReachable() const = 0;

    static std::shared_ptr<DownloadReachability> current();
    // None puts the default back.
    static void setCurrent(std::shared_ptr<DownloadReachability> source) {
        std::lock_guard<std::mutex> lock(mutex());
        slot() = std::move(source);
    }

    // A source with fixed answers.
    class Fixed;

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::shared_ptr<DownloadReachability>& slot() {
        static std::shared_ptr<DownloadReachability> s;
        return s;
    }
};

class DownloadReachability::Fixed : public DownloadReachability {
public:
    Fixed(bool wifi, bool internet) : wifi_(wifi), internet_(internet) {}
    bool wifiReachable() const override { return wifi_; }
    bool internetReachable() const override { return internet_; }

private:
    bool wifi_;
    bool internet_;
};

inline std::shared_ptr<DownloadReachability> DownloadReachability::current() {
    std::lock_guard<std::mutex> lock(mutex());
    auto& source = slot();
    if (!source) source = std::make_shared<Fixed>(true, true);
    return source;
}
