#pragma once
// How much of a cached HLS episode that is still downloading can be played: its local playlist
// read back through the local server, its entries summed.
//
//   auto text = LocalDurationReader::read(playlistAddress);          // none when it cannot be read
//   auto lengths = LocalDurationReader::lengths(*text, pendingMd5s);  // none unless "#EXTM3U"
//
// The playlist is read with the pipeline's LocalPlaylist. Live entries count towards the playable
// length up to the first entry whose segment is still pending in the download database. An entry left commented out that the downloader never fetches
// (a sub-second segment) is skipped, not a cut: otherwise the length would freeze there for good.
// The full length sums every entry, commented ones included.

#include <optional>
#include <set>
#include <string>

class LocalDurationReader {
public:
    // A playlist larger than this is not read (a local playlist of ten hours is under 3 MB).
    static constexpr long long kMaxBytes = 8ll * 1024 * 1024;
    // The read runs on the main thread: never wait long for our own server.
    static constexpr double kTimeoutSeconds = 2;

    struct Lengths {
        double playable = 0;
        double full = 0;
    };

    static std::optional<std::string> read(const std::string& url);
    // `pending`: the md5 names of the segments not stored yet. Complete copies pass none.
    static std::optional<Lengths> lengths(const std::string& text, const std::set<std::string>& pending);
    // The md5 names of the episode's pending segments, from the download database.
    static std::set<std::string> pendingSegments(const std::string& m3u8Md5);
};
