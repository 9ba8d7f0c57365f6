#pragma once
// The download folder layout: where a cached episode lives and how its files are named and served.
//
//   Documents/http/<site>/<videoid>/<number>/playlist.m3u8     local playlist (HLS)
//                                            <md5>.ts           one stored segment (md5 of its address)
//                                            <md5>.ts.download.ts     partial segment
//                                            <md5>.ts.download.ts.resume   what it began with
//                                            <key>.mp4          whole mp4
//                                            <key>.mp4.download.mp4   partial mp4
//                                            <key>.mp4.download.mp4.resume
//   served by the local server as http://127.0.0.1:12345/<site>/<videoid>/<number>/<file>, each
//   level percent-encoded
//
// Site key, video id and number come from the backend and become folder names unchanged, so a
// caller checks them with isSafeEpisode before writing anything; removeEpisodeFolder refuses any
// path that does not lie under the download root.

#include <cstdint>
#include <string>

class DownloadFolder {
public:
    static constexpr const char* kPlaylistFileName = "playlist.m3u8";
    static constexpr const char* kLocalServerBase = "http://127.0.0.1:12345";
    static constexpr int kLocalServerPort = 12345;

    // Documents/http.
    static std::string root();
    // Documents/http/site/videoid/number; nothing is created.
    static std::string episodePath(const std::string& site, const std::string& videoid, const std::string& number);
    // The same path, every missing level created. Empty when an argument is unsafe.
    static std::string createEpisodePath(const std::string& site, const std::string& videoid,
                                         const std::string& number);

    // A name that stays one folder level: not empty, not "." and without "..", "/", "\" or a
    // control character (NUL, line feed, ..., DEL, and the C1 controls U+0080 to U+009F).
    static bool isSafePathComponent(const std::string& component);
    static bool isSafeEpisode(const std::string& site, const std::string& videoid, const std::string& number);

    // md5 + ".ts".
    static std::string segmentFileName(const std::string& tsUrlMd5);
    // folder + "/" + md5 + ".ts" + ".download.ts": a segment's body as it arrives, kept across a
    // pause or a kill so that the next request continues it with a range. Not a temporary file
    // of a write, so removeStaleTemporaryFiles leaves it alone. The HTTP client keeps its record
    // beside it (http::PartialFile).
    static std::string segmentDownloadFilePath(const std::string& folder, const std::string& tsUrlMd5);
    // Deletes the partial segments of a folder and their records (an episode forced complete
    // keeps none).
    static void removeSegmentDownloadFiles(const std::string& folder);
    // folder + "/" + key + ".mp4".
    static std::string mp4FilePath(const std::string& folder, const std::string& m3u8Md5);
    // folder + "/" + key + ".mp4" + ".download.mp4".
    static std::string mp4DownloadFilePath(const std::string& folder, const std::string& m3u8Md5);
    // Byte size of the episode's final (completed) or partial mp4 file; 0 when it is missing.
    static int64_t mp4CompletedSize(const std::string& site, const std::string& videoId, const std::string& number,
                                    bool completed);

    // http://127.0.0.1:12345/site/videoid/number/file, each level percent-encoded; the one form of
    // a local address, for the player and the downloader alike.
    static std::string localAddress(const std::string& site, const std::string& videoid, const std::string& number,
                                    const std::string& file);
    // http://127.0.0.1:12345/site/videoid/number/md5.ts
    static std::string localSegmentAddress(const std::string& site, const std::string& videoid,
                                           const std::string& number, const std::string& tsUrlMd5);
    // http://127.0.0.1:12345/site/videoid/number/playlist.m3u8
    static std::string localPlaylistAddress(const std::string& site, const std::string& videoid,
                                            const std::string& number);

    // Removes the temporary files ("<name>.tmp-<pid>-<n>") that a process killed in the middle of
    // a write left in the folder (those of a running process, this one included, stay), and
    // partials' records whose partial is gone.
    static void removeStaleTemporaryFiles(const std::string& folder);

    // True when the path lies strictly inside the download root.
    static bool isInsideRoot(const std::string& path);
    // Deletes the episode folder with everything in it; the site and video folders stay.
    // Refuses (false) unsafe components and any path outside the download root.
    static bool removeEpisodeFolder(const std::string& site, const std::string& videoid, const std::string& number);
};
