#pragma once
// Shared set-up of the downloader and manager tests: a temporary Documents folder with a real
// download database, the manual main loop, a loopback media server and a delegate that records.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/VideoCached.h"
#include "net/NSString_MD5.h"
#include "pipeline/AddDownloadDelegate.h"
#include "pipeline/DownloadControl.h"
#include "pipeline/DownloadFolder.h"
#include "pipeline/DownloadKey.h"
#include "pipeline/DownloadReachability.h"
#include "pipeline/DownloadingDelegate.h"
#include "pipeline/SqliteHandle.h"
#include "pipeline/VideoDownloader.h"
#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/http/HttpRequest.h"
#include "support/MediaServer.h"
#include "support/TestSandbox.h"

namespace downloader_test {

// Real seconds to wait for work of other threads; generous, since the database's commits wait on
// the disk and test programs run side by side. A wait ends as soon as its condition holds.
constexpr double kWait = 60.0;

// Plays the downloads screen's part: records every report; pauses on a failure when asked to.
class Recorder : public AddDownloadDelegate,
                 public DownloadingDelegate,
                 public std::enable_shared_from_this<Recorder> {
public:
    void addDownloadFinished(std::shared_ptr<VideoDownloader> downloader,
                             std::optional<base::Error> errorInfo) override {
        // Completions run on the main thread after this, so none is missed.
        if (downloader && watchOnAdd) downloader->setDelegate(shared_from_this());
        ++adds;
        added = downloader;
        error = errorInfo;
        events.push_back("add");
    }
    void downloadDidReceiveBytes(std::shared_ptr<VideoDownloader>, int64_t receiveBytes) override {
        progress.push_back(receiveBytes);
        events.push_back("bytes");
    }
    void downloadFinished(std::shared_ptr<VideoDownloader> downloader) override {
        ++finished;
        events.push_back("finished");
        if (onFinished) onFinished(downloader);
    }
    void downloadFailed(std::shared_ptr<VideoDownloader> downloader, std::optional<base::Error> errorInfo) override {
        ++failed;
        failedError = errorInfo;
        events.push_back("failed");
        if (pauseOnFailure) {
            DownloadControl::sharedInstance()->cancelDownload(downloader->videoCached()->m3u8UrlMd5.value_or(""));
        }
    }

    int adds = 0;
    int finished = 0;
    int failed = 0;
    bool pauseOnFailure = true;
    bool watchOnAdd = true;
    std::shared_ptr<VideoDownloader> added;
    std::optional<base::Error> error;
    std::optional<base::Error> failedError;
    std::vector<int64_t> progress;
    std::vector<std::string> events;
    std::function<void(std::shared_ptr<VideoDownloader>)> onFinished;
};

class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        SqliteHandle::initDatabase();
        // The machine's own network may be down (a CI container): these tests are on WiFi.
        DownloadReachability::setCurrent(onWifi());
    }
    void TearDown() override {
        auto control = DownloadControl::sharedInstance();
        control->cancelAllDownloads();
        // Preparations still queued must not outlive the main loop they report to.
        auto idle = std::make_shared<std::atomic<bool>>(false);
        control->addQueue().async([idle] { *idle = true; });
        loop->waitUntil([&] { return idle->load(); }, 10.0);
        control->cancelAllDownloads();
        DownloadReachability::setCurrent(nullptr);
        http::HttpClient::setDefaultUserAgent("");
        SqliteHandle::closeDatabaseForTesting();
    }

    static std::shared_ptr<DownloadReachability> onWifi() {
        return std::make_shared<DownloadReachability::Fixed>(true, true);
    }

    static std::shared_ptr<VideoCached> video(const std::string& videoid, const std::string& site,
                                              const std::string& number, const std::string& url, bool mp4 = false,
                                              double filesize = 0) {
        auto v = std::make_shared<VideoCached>();
        v->videoid = videoid;
        v->videoTitle = "片名";
        v->number = number;
        v->numberTitle = "第" + number + "集";
        v->site = site;
        v->m3u8Url = url;
        v->playUrl = "http://127.0.0.1/page/" + videoid;
        v->isMp4 = mp4;
        if (filesize > 0) v->filesize = filesize;
        return v;
    }

    static std::string key(const std::shared_ptr<VideoCached>& v) {
        return DownloadKey::of(*v).text();
    }
    static std::string folder(const std::shared_ptr<VideoCached>& v) {
        return DownloadControl::videoDocFilePathforSite(*v->site, *v->videoid, *v->number);
    }
    static std::string playlistText(const std::shared_ptr<VideoCached>& v) {
        return base::Files::readText(folder(v) + "/playlist.m3u8").value_or("");
    }
    static std::string segmentFile(const std::shared_ptr<VideoCached>& v, const std::string& address) {
        return folder(v) + "/" + MD5Hash(address) + ".ts";
    }
    static std::string localAddress(const std::shared_ptr<VideoCached>& v, const std::string& address) {
        return "http://127.0.0.1:12345/" + *v->site + "/" + *v->videoid + "/" + *v->number + "/" +
               MD5Hash(address) + ".ts";
    }
    static int64_t status(const std::string& key) {
        auto row = SqliteHandle::selectCachedByM3u8Md5(key);
        return row ? static_cast<int64_t>(row->status.value_or(-1)) : -1;
    }
    static int64_t pendingRows(const std::shared_ptr<VideoCached>& v) {
        return SqliteHandle::tsCountByStatus("0", *v->videoid, *v->site, *v->number);
    }
    static int64_t storedRows(const std::shared_ptr<VideoCached>& v) {
        return SqliteHandle::tsCountByStatus("1", *v->videoid, *v->site, *v->number);
    }
    std::shared_ptr<VideoDownloader> inMap(const std::string& key) {
        auto map = DownloadControl::sharedInstance()->downloadVideos();
        auto it = map.find(key);
        return it == map.end() ? nullptr : it->second;
    }

    // Adds and waits for the add result.
    void add(const std::shared_ptr<VideoCached>& v, const std::shared_ptr<Recorder>& recorder) {
        const int before = recorder->adds;
        DownloadControl::sharedInstance()->addDownload(v, recorder);
        ASSERT_TRUE(loop->waitUntil([&] { return recorder->adds > before; }, kWait));
    }
    // Caches the episode to its end, then checks each of its segments in order: stored under the
    // address its line points to, fetched once from `host` (entries that name one address share
    // one fetch), on disk as served, and the local
    // playlist pointing at that copy.
    void cacheAndCheckSegments(const std::shared_ptr<VideoCached>& v, const std::vector<std::string>& segments,
                               const testing_support::MediaServer& host) {
        auto recorder = std::make_shared<Recorder>();
        add(v, recorder);
        ASSERT_FALSE(recorder->error.has_value()) << recorder->error->description;
        ASSERT_TRUE(loop->waitUntil([&] { return recorder->finished + recorder->failed > 0; }, kWait));
        // A second fetch of one address would still be in flight when "finished" comes: the
        // fetches are counted once the downloader has ended every request and left the map.
        ASSERT_TRUE(loop->waitUntil([&] { return inMap(key(v)) == nullptr; }, kWait));
        EXPECT_EQ(recorder->finished, 1);
        EXPECT_EQ(status(key(v)), 1);
        const auto rows = SqliteHandle::tsByM3u8Md5(key(v));
        ASSERT_EQ(rows.size(), segments.size());
        const std::string local = playlistText(v);
        for (size_t i = 0; i < segments.size(); ++i) {
            const std::string path = segments[i].substr(host.url("").size());
            EXPECT_EQ(rows[i].value("url", ""), segments[i]);
            EXPECT_EQ(host.hits(path), 1) << path;
            // Compared as a truth, so that a mismatch does not print two segment bodies.
            EXPECT_TRUE(base::Files::readText(segmentFile(v, segments[i])) == host.body(path)) << path;
            EXPECT_NE(local.find(localAddress(v, segments[i])), std::string::npos) << path;
        }
    }
    // Makes the recorder the delegate of the live downloader of the key, as the downloads screen does.
    void watch(const std::string& key, const std::shared_ptr<Recorder>& recorder) {
        if (auto d = inMap(key)) d->setDelegate(recorder);
    }
    // Resumes the episode as the downloads screen does, watching it when a recorder is given.
    void resume(const std::shared_ptr<VideoCached>& v, const std::shared_ptr<Recorder>& recorder = nullptr) {
        DownloadControl::sharedInstance()->addDownloadWithM3u8Md5(key(v));
        if (recorder) watch(key(v), recorder);
    }

    testing_support::TestSandbox sandbox;
    base::ScopedManualMainLoop loop;
    testing_support::MediaServer server;
};

}  // namespace downloader_test
