#pragma once
// The embedded HTTP file server: serves the files under a document root to the media player
// on the loopback address.
//
//   HttpFileServer server;
//   server.setDocumentRoot(documents + "/http/");
//   if (auto error = server.start()) ...   // listening on 127.0.0.1:12345 (port 0: a free one)
//   server.stop();
//
// Files stream from disk in pieces, with byte ranges: one range (or several that overlap or
// touch) gives 206; several separate ones, a header that does not parse or another unit gives
// the whole file; 416 with "Content-Range: bytes */size" when nothing of the file is asked for.
// Nothing outside the root is ever served: ".." segments (also percent-encoded) and symbolic
// links that lead out of the root answer 404, as do folders and missing files. GET and HEAD
// only. Each connection is served on a thread of its own (the player keeps one or two), kept
// alive between requests; stop() ends them all at once, even in the middle of an answer. At most
// 64 are served at once; more wait to be accepted until one ends. A request head must arrive
// whole within 5 seconds of the connection being ready for it, or the connection is closed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/base/Error.h"

namespace http {

class HttpFileServer {
public:
    static constexpr int kDefaultPort = 12345;

    // Socket options for any loopback server of ours: SO_REUSEADDR only. SO_REUSEPORT (which
    // some server libraries set by default) would let a second server share a port silently.
    static void exclusivePortSocketOptions(int socket);

    HttpFileServer();
    ~HttpFileServer();
    HttpFileServer(const HttpFileServer&) = delete;
    HttpFileServer& operator=(const HttpFileServer&) = delete;

    // The port to listen on at the next start; 0 picks a free one. After start, the port in use.
    void setPort(int port);
    int port() const;
    // The service type the server would be announced under. Kept for the caller; nothing is
    // announced on this platform.
    void setType(const std::string& type);
    std::string type() const;
    void setDocumentRoot(const std::string& path);
    std::string documentRoot() const;
    // What is served in place of a file's bytes: called on the server's threads with the real
    // path of every file asked for; a text to serve instead (byte ranges apply to it), or none to
    // serve the file as it is. Must not wait on the main thread.
    using Rewrite = std::function<std::optional<std::string>(const std::string& realPath)>;
    void setRewrite(Rewrite rewrite);

    // Starts listening on 127.0.0.1 (stopping first if running); the error when the port cannot
    // be had. Starts and stops from several threads take turns: each sees the last one finished.
    std::optional<base::Error> start();
    void stop();
    bool isRunning() const;

    // The Content-Type for a file name, by its extension.
    static std::string contentType(const std::string& fileName);

    // What a Range header asks of a file of `size` bytes; `first` and `last` are inclusive.
    struct ByteRange {
        enum Kind { Whole, Part, Unsatisfiable } kind;
        uint64_t first = 0;
        uint64_t last = 0;
    };
    static ByteRange chooseRange(std::string_view header, uint64_t size);

private:
    void stopHoldingTurn();
    void acceptLoop(int listenFd, int wakeFd);
    void serveConnection(int fd, int wakeFd) const;
    // Answers one GET or HEAD; false when the connection cannot be used any further.
    bool answer(int fd, int wakeFd, const std::string& urlPath, const std::string& rangeHeader, bool headOnly,
                bool keepAlive, std::string& body) const;
    // The real path of the file that `urlPath` names inside the root, if there is one.
    std::optional<std::string> resolve(const std::string& urlPath) const;

    // Held through a whole start or stop, so they never interleave.
    std::mutex turn_;
    mutable std::mutex mutex_;
    int port_ = kDefaultPort;
    std::string type_;
    std::string documentRoot_;
    std::shared_ptr<const Rewrite> rewrite_;
    // While running: the listening socket and an event that, once signalled, ends every loop.
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
    std::atomic<bool> running_{false};
};

}  // namespace http
