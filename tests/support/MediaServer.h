#pragma once
// A loopback media server for the download pipeline's tests and benchmark.
//
//   addMaster()          a master playlist listing variants (bandwidth, address, extra attributes)
//   addMediaPlaylist()   a media playlist of N segments of chosen sizes, each segment served too
//   addFile()            any body (an mp4, a playlist written by hand)
//   setReply()           per path: status, delay before the answer, Range support (honest or in
//                        one of the ways some servers get it wrong), validators, drop after N
//                        bytes, a redirect, a trickle, a body without end
//   requests()           what was asked, in order, with the headers the pipeline must send
//
// Bound to 127.0.0.1 on a free port; every body is kept in memory and streamed, so a Range
// request is answered from the offset it names. Safe to call from any thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace testing_support {

class MediaServer {
public:
    // Ways some servers and CDNs answer a range request, honestly or not.
    enum class RangeAnswer {
        // As asked: 206 with the rest of the body, 416 past the end.
        Honest,
        // At most rangeBytes bytes from the offset asked, the total named.
        Capped,
        // 206 and the whole body, without Content-Range; a request without Range too.
        WithoutContentRange,
        // 416 naming the offset asked as the size ("bytes */N").
        OffsetAsSize,
        // The range from the start of the rangeBytes block the offset asked lies in.
        FromBlockStart,
        // A request without Range: 206 of the whole body ("bytes 0-(size-1)/size"). Ranges honest.
        WholeAsPart,
        // Every request, with Range or without: 206 of the first rangeBytes bytes.
        FirstBlockOnly,
    };

    struct Reply {
        int status = 200;
        // Real seconds before the answer starts; a later setReply or the server's end cuts it short.
        double delaySeconds = 0;
        // Answer "Range: bytes=N-" with 206 and the rest of the body, and a range past the end with 416
        // and "Content-Range: bytes */<size>"; off means always the whole body with 200.
        bool ranges = true;
        // Closes the connection after this many body bytes of the answer (negative: never).
        int64_t dropAfterBytes = -1;
        // Holds the answer after this many body bytes until the reply changes or the server ends
        // (negative: never); a reply with a later stall point lets it on to that point and holds
        // it there again.
        int64_t stallAfterBytes = -1;
        // Answers with a redirect here (status 302 unless another 3xx is set).
        std::string location;
        // Sends the body trickleBytes at a time every so many seconds (0: at once): with one byte
        // always progress, never soon done; with more a steady slow answer.
        double trickleSeconds = 0;
        size_t trickleBytes = 1;
        // Off: the body goes chunked, its length not announced.
        bool announceLength = true;
        // Sends a body that never ends, as fast as the client reads it.
        bool endless = false;
        // How a range request is answered (with ranges on), and the bytes that answer counts in.
        RangeAnswer rangeAnswer = RangeAnswer::Honest;
        int64_t rangeBytes = 0;
        // Validators sent with the answer when set. A request whose If-Range names neither gets
        // the whole body with 200, as a changed file does.
        std::string etag;
        std::string lastModified;
    };

    struct Request {
        std::string path;
        std::string range;
        std::string userAgent;
        std::string accept;
        std::string acceptEncoding;
        std::string ifRange;
        // The client's port: requests on one connection share it.
        int remotePort = 0;
    };

    struct Variant {
        long long bandwidth = 0;
        std::string uri;
        // Attribute text before BANDWIDTH ("PROGRAM-ID=1," when empty) and after it (",RESOLUTION=...").
        std::string before = "PROGRAM-ID=1,";
        std::string after;
    };

    struct MediaOptions {
        std::string lineEnd = "\n";
        bool endList = true;
        // Segment file names: prefix + index + ".ts", relative to the playlist unless absolute is set.
        std::string segmentPrefix = "seg";
        bool absoluteUris = false;
        // "#EXTINF:" value of each segment; "10.0," when missing.
        std::vector<std::string> durations;
    };

    MediaServer();
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" + path.
    std::string url(const std::string& path) const;

    void addFile(const std::string& path, std::string body);
    void addFile(const std::string& path, std::string body, Reply reply);
    void setReply(const std::string& path, Reply reply);
    void removeFile(const std::string& path);

    // The playlist text; also served at `path`.
    std::string addMaster(const std::string& path, const std::vector<Variant>& variants,
                          const std::string& lineEnd = "\r\n");
    // Serves the playlist and its segments (each filled with a byte pattern of its index) and
    // returns the segments' absolute addresses in playlist order.
    std::vector<std::string> addMediaPlaylist(const std::string& path, const std::vector<size_t>& segmentSizes);
    std::vector<std::string> addMediaPlaylist(const std::string& path, const std::vector<size_t>& segmentSizes,
                                              const MediaOptions& options);
    // The body served at a path (empty when none).
    std::string body(const std::string& path) const;
    // A deterministic body of `size` bytes, different for each seed.
    static std::string patternBody(size_t size, int seed);
    // The generator's first state for a seed. Unsigned arithmetic: an episode of thousands of
    // segments has seeds whose product with the prime overflows int.
    static constexpr uint32_t seedState(int seed) { return 2166136261u ^ (static_cast<uint32_t>(seed) * 16777619u); }

    std::vector<Request> requests() const;
    int hits(const std::string& path) const;
    void clearRequests();

private:
    struct Entry {
        std::shared_ptr<const std::string> body;
        Reply reply;
    };
    std::string directoryOf(const std::string& path) const;

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Entry> files_;
    std::vector<Request> requests_;
};

}  // namespace testing_support
