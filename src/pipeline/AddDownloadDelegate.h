#pragma once
// Told once per add whether the episode was queued: the downloader after its preparation, or the
// manager (with no downloader) when it refuses the add. On the main thread.

#include <memory>
#include <optional>

#include "platform/base/Error.h"

class VideoDownloader;

class AddDownloadDelegate {
public:
    virtual ~AddDownloadDelegate() = default;
    // No error: the episode transfers or waits. Code 1: already cached or being cached;
    // code 2: the resource is unusable.
    virtual void addDownloadFinished(std::shared_ptr<VideoDownloader> downloader,
                                     std::optional<base::Error> errorInfo) = 0;
};
