#include "pipeline/DownloadControl.h"

#include "pipeline/DownloadFolder.h"
#include "pipeline/DownloadReachability.h"
#include "pipeline/LocalPlaylist.h"
#include "pipeline/SqliteHandle.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/PartialFile.h"
#include "store/PListHandle.h"

DownloadControl::DownloadControl() = default;

std::shared_ptr<DownloadControl> DownloadControl::sharedInstance() {
    static const std::shared_ptr<DownloadControl> instance = [] {
        std::shared_ptr<DownloadControl> made(new DownloadControl());
        base::addWorkerStop([weak = std::weak_ptr<DownloadControl>(made)] {
            if (auto self = weak.lock()) self->stopPreparations();
        });
        return made;
    }();
    return instance;
}

void DownloadControl::stopPreparations() {
    // Cancelled here, whichever of the workers' stops runs first: the drain must not wait on a
    // server. The tasks behind it are work from before the stop: they start no transfer and wait
    // on no main loop.
    http::HttpClient::cancelSynchronousTransfers();
    addQueue_.drain();
}

bool DownloadControl::canPlayDownloadByNetworkConfigure() {
    bool allowed = false;
    const nlohmann::json values = PListHandle::getAllValues(kWifi3GConfigFile, -1);
    if (values.is_array() && !values.empty()) {
        const auto& first = values[0];
        if (first.is_boolean()) allowed = first.get<bool>();
        else if (first.is_number()) allowed = first.get<double>() != 0;
    }
    const auto reachability = DownloadReachability::current();
    if (reachability->wifiReachable()) return true;
    return allowed && reachability->internetReachable();
}

std::string DownloadControl::videoDocFilePathforSite(const std::string& site, const std::string& videoid,
                                                     const std::string& number) {
    return DownloadFolder::episodePath(site, videoid, number);
}

void DownloadControl::addDownload(std::shared_ptr<VideoCached> video, std::weak_ptr<AddDownloadDelegate> delegate) {
    if (!video) return;
    const DownloadKey key = DownloadKey::of(*video);
    auto row = SqliteHandle::selectCachedByM3u8Md5(key);
    if (row && row->status.value_or(0) == 0) {
        if (auto d = delegate.lock()) d->addDownloadFinished(nullptr, base::Error{VideoDownloader::kErrorDomain, 1, kErrorDownloading});
        return;
    }
    cancelDownload(key);
    auto downloader = VideoDownloader::init(host());
    downloader->setVideoCached(std::move(video));
    downloader->setAddDelegate(std::move(delegate));
    {
        std::lock_guard<std::mutex> lock(mapMutex_);
        preparing_.push_back(downloader);
    }
    // The queue's work never outlives the manager: the workers' stop runs it dry before the
    // process ends, and the queue, the manager's last member, goes first.
    addQueue_.async([this, downloader] {
        downloader->main();
        std::lock_guard<std::mutex> lock(mapMutex_);
        std::erase(preparing_, downloader);
    });
}

std::weak_ptr<DownloaderHost> DownloadControl::host() {
    // The manager lives as long as the process; its one instance is the host of every downloader.
    return std::static_pointer_cast<DownloaderHost>(sharedInstance());
}

bool DownloadControl::canDownload() { return canPlayDownloadByNetworkConfigure(); }

void DownloadControl::addDownloadWithM3u8Md5(const std::string& m3u8Md5) {
    const DownloadKey key = DownloadKey::stored(m3u8Md5);
    stopDownload(key);
    auto downloader = VideoDownloader::initWithM3u8Md5(key, host());
    downloader->download(key);
    // The active download resumed and refused (the gate, nothing left to fetch): the next goes on.
    startNextWhenIdle();
}

std::shared_ptr<VideoDownloader> DownloadControl::take(const DownloadKey& key, const VideoDownloader* only) {
    std::lock_guard<std::mutex> lock(mapMutex_);
    auto it = downloadVideos_.find(key.text());
    if (it == downloadVideos_.end() || (only && it->second.get() != only)) return nullptr;
    auto downloader = std::move(it->second);
    downloadVideos_.erase(it);
    return downloader;
}

void DownloadControl::cancelDownload(const std::string& m3u8Md5) { cancelDownload(DownloadKey::stored(m3u8Md5)); }

void DownloadControl::cancelDownload(const DownloadKey& key) {
    stopDownload(key);
    startNextWhenIdle();
}

void DownloadControl::stopDownload(const DownloadKey& key) {
    if (auto downloader = take(key)) downloader->cancelDownload();
}

void DownloadControl::removeDownloader(const DownloadKey& key, const VideoDownloader* downloader) {
    if (auto taken = take(key, downloader)) taken->cancelDownload();
    startNextWhenIdle();
}

bool DownloadControl::claimActive(const DownloadKey& key, const std::shared_ptr<VideoDownloader>& downloader) {
    // The same episode prepared twice (two adds before the first was recorded, or a resume while
    // an add prepares): the later downloader takes the place and the earlier one stops, as on add
    // and resume. Left running outside the map it would go on transferring, into the same files.
    std::shared_ptr<VideoDownloader> replaced;
    bool active = true;
    {
        std::lock_guard<std::mutex> lock(mapMutex_);
        auto it = downloadVideos_.find(key.text());
        if (it != downloadVideos_.end() && it->second != downloader) {
            replaced = std::move(it->second);
            downloadVideos_.erase(it);
        }
        for (const auto& [key, other] : downloadVideos_) {
            if (other != downloader && !other->isWaiting()) {
                active = false;
                break;
            }
        }
        downloader->setIsWaiting(!active);
        downloadVideos_[key.text()] = downloader;
    }
    if (replaced) replaced->cancelDownload();
    return active;
}

std::shared_ptr<VideoDownloader> DownloadControl::nextDownloader() {
    std::lock_guard<std::mutex> lock(mapMutex_);
    for (const auto& [key, downloader] : downloadVideos_) {
        if (downloader->isWaiting()) return downloader;
    }
    return nullptr;
}

bool DownloadControl::startNextWhenIdle() {
    if (startingNext_) return false;
    startingNext_ = true;
    bool started = false;
    bool changed = false;
    while (!started) {
        std::string next;
        {
            std::lock_guard<std::mutex> lock(mapMutex_);
            bool active = false;
            for (const auto& [key, downloader] : downloadVideos_) {
                if (!downloader->isWaiting()) {
                    active = true;
                    break;
                }
                if (next.empty()) next = key;
            }
            if (active) break;
        }
        if (next.empty()) break;
        // The waiting downloader is replaced by a fresh one built from the database; a refused one
        // leaves the map, so the loop moves on to the next.
        addDownloadWithM3u8Md5(next);
        changed = true;
        std::lock_guard<std::mutex> lock(mapMutex_);
        auto it = downloadVideos_.find(next);
        started = it != downloadVideos_.end() && !it->second->isWaiting();
    }
    startingNext_ = false;
    if (changed) postDownloadsChanged();
    return started;
}

void DownloadControl::postDownloadsChanged() {
    // On a later turn: the caller may be a screen in the middle of changing its own table.
    base::postToMain([] { base::NotificationCenter::defaultCenter().post(kDownloadsChangedNotification); });
}

size_t DownloadControl::cancelAllDownloads() {
    std::vector<std::string> keys;
    std::vector<std::shared_ptr<VideoDownloader>> preparing;
    {
        std::lock_guard<std::mutex> lock(mapMutex_);
        for (const auto& entry : downloadVideos_) keys.push_back(entry.first);
        preparing = preparing_;
    }
    // A download still fetching its playlist is in no map yet: it is told now and stays out of it.
    for (const auto& downloader : preparing) downloader->stopPreparation();
    // Nothing restarts: every unfinished episode is paused until the user resumes it.
    for (const auto& key : keys) stopDownload(DownloadKey::stored(key));
    if (!keys.empty() || !preparing.empty()) postDownloadsChanged();
    return keys.size();
}

void DownloadControl::removeVideoBySite(const std::string& site, const std::string& videoid,
                                        const std::string& number) {
    const DownloadKey key = DownloadKey::of(EpisodeId{.site = site, .videoid = videoid, .number = number});
    stopDownload(key);
    // Only a folder that lies under the download root is ever deleted.
    if (!DownloadFolder::removeEpisodeFolder(site, videoid, number)) {
        base::log("DownloadControl: episode folder not removed");
    }
    SqliteHandle::removeVideoBySite(key);
    startNextWhenIdle();
}

void DownloadControl::completedBySite(const std::string& site, const std::string& videoid,
                                      const std::string& number) {
    const DownloadKey key = DownloadKey::of(EpisodeId{.site = site, .videoid = videoid, .number = number});
    stopDownload(key);
    SqliteHandle::completedBySite(key);
    if (DownloadFolder::isSafeEpisode(site, videoid, number)) {
        const std::string folder = videoDocFilePathforSite(site, videoid, number);
        LocalPlaylist::completeFile(folder + "/" + DownloadFolder::kPlaylistFileName);
        // The segments left pending are never fetched now: their partial files would only hold space.
        DownloadFolder::removeSegmentDownloadFiles(folder);
    }
    startNextWhenIdle();
}

void DownloadControl::completedMp4BySite(const std::string& site, const std::string& videoid,
                                         const std::string& number) {
    completeMp4(site, videoid, number);
    startNextWhenIdle();
}

void DownloadControl::completeMp4(const std::string& site, const std::string& videoid, const std::string& number) {
    const DownloadKey key = DownloadKey::of(EpisodeId{.site = site, .videoid = videoid, .number = number});
    if (auto downloader = take(key)) {
        downloader->cancelDownload();
        // The transfer lets go of the partial file a moment after the cancel; its size is read after.
        if (!downloader->waitUntilStopped(kStopWait)) base::log("DownloadControl: the mp4 transfer did not stop");
    }
    if (!DownloadFolder::isSafeEpisode(site, videoid, number)) return;
    const std::string folder = videoDocFilePathforSite(site, videoid, number);
    const std::string final = DownloadFolder::mp4FilePath(folder, key.text());
    const std::string partial = DownloadFolder::mp4DownloadFilePath(folder, key.text());
    const int64_t size = std::max<int64_t>(base::Files::size(partial), 0);
    // A move onto an existing final file would replace it; that counts as a failed move.
    if (!base::Files::exists(partial) || base::Files::exists(final)) return;
    // The record first: one left beside no partial would describe the next download's bytes.
    http::PartialFile::removeRecord(partial);
    if (!base::Files::move(partial, final)) return;
    SqliteHandle::completedMp4(key, size);
}

int64_t DownloadControl::mp4CompletedSize(const std::string& site, const std::string& videoId,
                                          const std::string& number, bool isCpmpleted) {
    return DownloadFolder::mp4CompletedSize(site, videoId, number, isCpmpleted);
}

std::map<std::string, std::shared_ptr<VideoDownloader>> DownloadControl::downloadVideos() const {
    std::lock_guard<std::mutex> lock(mapMutex_);
    return downloadVideos_;
}
