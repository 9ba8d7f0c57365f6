#pragma once
// DownloaderHost: what a downloader needs of the manager that made it, handed over at its
// construction, so the downloader never reaches for the manager's single instance.

#include <memory>

#include "pipeline/DownloadKey.h"

class VideoDownloader;

class DownloaderHost {
public:
    virtual ~DownloaderHost() = default;

    // The network gate: may caching use the network now.
    virtual bool canDownload() = 0;
    // The single-active rule, checked and applied at once: the downloader enters the map as the
    // active one (true) or, when another is active, as waiting (false). Main thread.
    virtual bool claimActive(const DownloadKey& key, const std::shared_ptr<VideoDownloader>& downloader) = 0;
    // The downloader is done: it leaves the map, if the map still holds this very downloader.
    virtual void removeDownloader(const DownloadKey& key, const VideoDownloader* downloader) = 0;
};
