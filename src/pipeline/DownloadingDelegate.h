#pragma once
// Reports of a running download, on the main thread. The downloads screen is the delegate while it
// shows the unfinished list; a downloader without a delegate reports nothing and goes on.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/base/Error.h"

class VideoDownloader;

class DownloadingDelegate {
public:
    virtual ~DownloadingDelegate() = default;
    // At most every 2 seconds: the byte count of the one transfer callback that triggered the report.
    virtual void downloadDidReceiveBytes(std::shared_ptr<VideoDownloader> downloader, int64_t receiveBytes) = 0;
    // The episode is complete.
    virtual void downloadFinished(std::shared_ptr<VideoDownloader> downloader) = 0;
    // The download cannot go on by itself; errorInfo is always none. The screen pauses it.
    virtual void downloadFailed(std::shared_ptr<VideoDownloader> downloader, std::optional<base::Error> errorInfo) = 0;
};
