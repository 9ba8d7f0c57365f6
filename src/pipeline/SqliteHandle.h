#pragma once
// The download database: class-level access to "database.sqlite3" in Documents.
//
// Sections:
//   start-up          zvxDatabaseFileHandle (one-time copy from Caches), initDatabase (open, create, migrate)
//   episode rows      selectCachedByM3u8Md5, cachedVideo, updateVideos, completedBySite, completedMp4,
//                     removeVideoBySite
//   segment rows      cachedTs, tsByM3u8Md5, updateTs, tsCountByStatus, completedByVideo
//   sizes and lists   videoFileSize, videoFileCompletedSize, allDownloadVideos
//
// One process-wide connection, opened in serialized mode, is shared by the main thread and the
// download preparation thread. Every operation holds the class's own lock for its whole run and
// every operation of several statements runs in one transaction, so statements of two operations
// never interleave. Values always reach SQL through bound parameters.
//
// Tables:
//   VIDEOS  (m3u8UrlMd5 PK, videoid, videoTitle, number, numberTitle, site, m3u8Url, playUrl,
//            lastUpdateTime, status, VIDEO_IS_MP4, VIDEO_SIZE)
//   TSFILES (tsUrlMd5, m3u8UrlMd5, tsUrl, tsFileSize, startedTime, finishedTime, status),
//           keyed by (m3u8UrlMd5, tsUrlMd5), indexed by (m3u8UrlMd5, status)
// Times are texts like "2024-05-01 12:34:56 +0000" (UTC), which sort in time order.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "pipeline/DownloadKey.h"

struct sqlite3;
class VideoCached;

class SqliteHandle {
public:
    // What allDownloadVideos gives: the rows, their number and the sum of their stored KB.
    struct DownloadList {
        std::vector<std::shared_ptr<VideoCached>> videos;  // "videos", newest lastUpdateTime first
        int64_t videocount = 0;                            // "videocount"
        int64_t videofilesize = 0;                         // "videofilesize", in KB
    };

    // Bytes of an unfinished HLS episode on disk that its rows do not count yet, as its running
    // download knows them: segments whole whose rows wait for their commit, and the partial file
    // of the segment in flight.
    struct UnrecordedBytes {
        int64_t wholeBytes = 0;
        int64_t wholeSegments = 0;  // each one a pending row
        bool inFlight = false;      // a segment's request runs (one more pending row)
        int64_t partialBytes = 0;   // its partial file so far, the continued part included
        int64_t expectedBytes = -1; // its whole size as its answer names it; -1 when unknown
    };
    // An HLS episode's fetched bytes and estimated total: the stored rows' bytes and the average
    // stored row for each pending one, the bytes of a running download added. The segment in flight
    // counts what it holds and, for the total, the size its answer names (else the average, or
    // what it holds when more). The total is never below the fetched bytes; sums saturate.
    struct EpisodeSizes {
        int64_t completed = 0;
        int64_t total = 0;
    };
    static EpisodeSizes episodeSizes(int64_t storedBytes, int64_t storedRows, int64_t pendingRows,
                                     const UnrecordedBytes& running);

    // Start-up, before initDatabase: copies Caches/database.sqlite3 to Documents once, guarded by
    // the user-defaults flag "zavixDatabaseFlag". An existing Documents copy is never overwritten.
    static void zvxDatabaseFileHandle();
    // Opens the connection, creates both tables, rekeys a TSFILES of an earlier version per episode
    // and adds VIDEO_IS_MP4 and VIDEO_SIZE when missing.
    static void initDatabase();

    // The designed operations take keys and hashes as texts and episodes as three texts; each is
    // a thin wrapper of the typed form below it. Writes answer whether they took effect.

    // The episode row of a download key, or none. m3u8UrlMd5 is left for the caller to set.
    static std::shared_ptr<VideoCached> selectCachedByM3u8Md5(const std::string& m3u8Md5);
    static std::shared_ptr<VideoCached> selectCachedByM3u8Md5(const DownloadKey& key);
    // Number of segment rows of the episode with status "0" or "1"; 0 when nothing is read.
    static int64_t tsCountByStatus(const std::string& status, const std::string& videoId, const std::string& site,
                                   const std::string& number);
    static int64_t tsCountByStatus(const std::string& status, const DownloadKey& key);
    // True when the episode has no pending segment row. A failed query answers false.
    static bool completedByVideo(const std::string& videoId, const std::string& site, const std::string& number);
    static bool completedByVideo(const DownloadKey& key);
    // Forced HLS completion: pending segment rows deleted, episode row finished now.
    static void completedBySite(const std::string& site, const std::string& videoid, const std::string& number);
    static bool completedBySite(const DownloadKey& key);
    // Forced mp4 completion: episode row finished with that size, its one segment row stored.
    static void completedMp4(const std::string& m3u8Md5, int64_t fileSize);
    static bool completedMp4(const DownloadKey& key, int64_t fileSize);
    // Deletes the episode's segment rows and its episode row.
    static void removeVideoBySite(const std::string& site, const std::string& videoid, const std::string& number);
    static bool removeVideoBySite(const DownloadKey& key);
    // Inserts or replaces the episode row (unfinished, now). The key is computed from the record's
    // videoid, site and number, not taken from its m3u8UrlMd5.
    static bool cachedVideo(const VideoCached& video);
    // Inserts or replaces the episode's pending row of each address, all in one transaction.
    static bool cachedTs(const std::vector<std::string>& tsUrls, const std::string& m3u8Md5);
    static bool cachedTs(const std::vector<std::string>& tsUrls, const DownloadKey& key);
    // The episode's segment rows in stored order: a JSON array of {"url": text, "status": 0 or 1}.
    static nlohmann::json tsByM3u8Md5(const std::string& m3u8Md5);
    static nlohmann::json tsByM3u8Md5(const DownloadKey& key);
    // Marks the episode's row of one segment stored with its byte count, now. False when no row
    // took it. Another episode's row of the same address is left alone: only this one's file exists.
    static bool updateTs(const DownloadKey& key, const SegmentHash& segment, int64_t contentLength);
    // Several segments of the episode in one commit: every row is marked stored, or none is.
    static bool updateTs(const DownloadKey& key, const std::vector<std::pair<SegmentHash, int64_t>>& segments);
    // Marks the episode row finished, now. False when no row took it.
    static bool updateVideos(const std::string& m3u8Md5);
    static bool updateVideos(const DownloadKey& key);

    // Estimated total bytes of an HLS episode: stored + (stored / stored count) * pending.
    static int64_t videoFileSize(const std::string& m3u8Md5);
    // Sum of tsFileSize over the episode's rows with that status text.
    static int64_t videoFileCompletedSize(const std::string& m3u8Md5, const std::string& status);
    // The finished (true) or unfinished (false) list, newest lastUpdateTime first. An HLS row of a
    // key in `running` counts those bytes too (episodeSizes).
    static DownloadList allDownloadVideos(bool completed, const std::map<std::string, UnrecordedBytes>& running = {});

    // Documents/database.sqlite3.
    static std::string dataFilePath();
    static sqlite3* database();
    // Replaces the connection. The previous one is closed.
    static void setDatabase(sqlite3* database);

    // Closes the connection so the next test can open a database in its own sandbox.
    static void closeDatabaseForTesting();
};
