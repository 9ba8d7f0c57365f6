#pragma once
// The process-wide download manager and the network gate.
//
//   sharedInstance()            made once, from any thread
//   addDownload / addDownloadWithM3u8Md5 / cancelDownload / nextDownloader / cancelAllDownloads
//   removeVideoBySite / completedBySite / completedMp4BySite / mp4CompletedSize
//   canPlayDownloadByNetworkConfigure()   may playing or caching use the network now
//
// The map of live downloaders (the active one and the waiting ones) is read by the main thread
// and by the preparation queue; a mutex guards every access and is never held while a downloader
// or a delegate is called, or while anything waits on the main thread.
//
// Whenever a download leaves the map (finished, failed, paused, deleted, force-completed) and no
// other is active, the manager starts the next waiting one itself, whoever is watching: a queue
// that waits on a screen stalls for good when that screen is not there. Only cancelAllDownloads
// (a network change) leaves everything paused. A start the manager made by itself, and a
// cancelAllDownloads, are announced with kDownloadsChangedNotification on a later main-loop turn.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/VideoCached.h"
#include "pipeline/AddDownloadDelegate.h"
#include "pipeline/DownloadKey.h"
#include "pipeline/DownloaderHost.h"
#include "pipeline/VideoDownloader.h"
#include "platform/base/SerialQueue.h"

class DownloadControl : public DownloaderHost {
public:
    static constexpr const char* kErrorDownloading = "该资源正在缓存！";
    static constexpr const char* kWifi3GConfigFile = "Wifi3GConfig.plist";
    // Seconds a forced mp4 completion waits for its cancelled transfer to let go of the file.
    static constexpr double kStopWait = 5.0;
    // Posted on the main thread, on a later turn, after the manager changed which downloads run
    // without being asked for that one download (the next waiting one started, all cancelled).
    static constexpr const char* kDownloadsChangedNotification = "DownloadControlDownloadsChanged";

    static std::shared_ptr<DownloadControl> sharedInstance();

    // WiFi: yes. Otherwise only when "Wifi3GConfig.plist" allows it and the internet is reachable.
    static bool canPlayDownloadByNetworkConfigure();
    // Documents/http/site/videoid/number; nothing is created.
    static std::string videoDocFilePathforSite(const std::string& site, const std::string& videoid,
                                               const std::string& number);

    // Main thread.
    void addDownload(std::shared_ptr<VideoCached> video, std::weak_ptr<AddDownloadDelegate> delegate);
    void addDownloadWithM3u8Md5(const std::string& m3u8Md5);
    void cancelDownload(const std::string& m3u8Md5);
    void cancelDownload(const DownloadKey& key);
    std::shared_ptr<VideoDownloader> nextDownloader();
    // When no download is active: restarts the waiting ones in turn until one is active or none
    // waits (a restart the gate refuses, or that finds nothing to fetch, leaves its episode paused).
    // True when a download was restarted. The operations that take a download out of the map
    // call it themselves.
    bool startNextWhenIdle();
    // Also stops the new downloads still preparing: they never become active or waiting.
    size_t cancelAllDownloads();
    void removeVideoBySite(const std::string& site, const std::string& videoid, const std::string& number);
    void completedBySite(const std::string& site, const std::string& videoid, const std::string& number);
    void completedMp4BySite(const std::string& site, const std::string& videoid, const std::string& number);
    int64_t mp4CompletedSize(const std::string& site, const std::string& videoId, const std::string& number,
                             bool isCpmpleted);

    // A copy of the map, taken under its lock.
    std::map<std::string, std::shared_ptr<VideoDownloader>> downloadVideos() const;
    base::SerialQueue& addQueue() { return addQueue_; }
    // The preparation queue's part of base::stopWorkers(), where it is registered: the running
    // preparation's playlist transfer is cancelled and the queue run dry, so no preparation goes
    // on past the stop, nor past the manager at exit. Main thread.
    void stopPreparations();

    // --- the downloaders' host ---
    // canPlayDownloadByNetworkConfigure().
    bool canDownload() override;
    // Checked and applied under one lock. A different downloader of the same key is taken out and
    // cancelled. Main thread.
    bool claimActive(const DownloadKey& key, const std::shared_ptr<VideoDownloader>& downloader) override;
    // cancelDownload of the key, only while the map still holds this very downloader for it.
    void removeDownloader(const DownloadKey& key, const VideoDownloader* downloader) override;

private:
    DownloadControl();
    std::shared_ptr<VideoDownloader> take(const DownloadKey& key, const VideoDownloader* only = nullptr);
    std::weak_ptr<DownloaderHost> host();
    // Cancels the key's downloader without starting the next one: the caller puts one in its place.
    void stopDownload(const DownloadKey& key);
    void completeMp4(const std::string& site, const std::string& videoid, const std::string& number);
    void postDownloadsChanged();

    mutable std::mutex mapMutex_;
    std::map<std::string, std::shared_ptr<VideoDownloader>> downloadVideos_;
    // New downloads between their queuing and the end of their preparation (guarded by mapMutex_).
    std::vector<std::shared_ptr<VideoDownloader>> preparing_;
    bool startingNext_ = false;
    base::SerialQueue addQueue_{"download.add"};
};
