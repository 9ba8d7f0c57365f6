#pragma once
// The two network checks the download gate asks at the moment of a call: WiFi, and any internet.
//
// By default they ask the platform's network monitor, as the app's own checks do
// (CommonFunction::wifiReachable and internetReachable). Tests put a source with fixed answers in place.

#include <memory>
#include <mutex>

class DownloadReachability {
public:
    virtual ~DownloadReachability() = default;
    virtual bool wifiReachable() const = 0;
    virtual bool internetReachable() const = 0;

    // The source in force: the one set last, or the platform's.
    static std::shared_ptr<DownloadReachability> current();
    // None puts the platform's source back.
    static void setCurrent(std::shared_ptr<DownloadReachability> source);

    // A source with fixed answers.
    class Fixed;

private:
    static std::mutex& mutex();
    static std::shared_ptr<DownloadReachability>& slot();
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
