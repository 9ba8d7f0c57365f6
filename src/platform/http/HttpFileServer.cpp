#include "platform/http/HttpFileServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <vector>

#include "platform/base/Text.h"

namespace http {

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunkBytes = 256 * 1024;

bool isInside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator of the root
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

}  // namespace

void HttpFileServer::exclusivePortSocketOptions(int socket) {
    int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

HttpFileServer::HttpFileServer() = default;

HttpFileServer::~HttpFileServer() { stop(); }

void HttpFileServer::setPort(int port) {
    std::lock_guard<std::mutex> lock(mutex_);
    port_ = port;
}

int HttpFileServer::port() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return port_;
}

void HttpFileServer::setType(const std::string& type) {
    std::lock_guard<std::mutex> lock(mutex_);
    type_ = type;
}

std::string HttpFileServer::type() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return type_;
}

void HttpFileServer::setDocumentRoot(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    documentRoot_ = path;
}

std::string HttpFileServer::documentRoot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return documentRoot_;
}

bool HttpFileServer::isRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return server_ && server_->is_running();
}

std::optional<base::Error> HttpFileServer::start() {
    stop();
    auto server = std::make_unique<httplib::Server>();
    server->set_tcp_nodelay(true);
    server->set_socket_options(&HttpFileServer::exclusivePortSocketOptions);
    server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        serve(request, response);
    });

    const int wanted = port();
    const int bound = wanted == 0 ? server->bind_to_any_port("127.0.0.1")
                                  : (server->bind_to_port("127.0.0.1", wanted) ? wanted : -1);
    if (bound <= 0) {
        return base::Error{"http", 1,
                           base::Text::format("Could not listen on 127.0.0.1 port %d", wanted)};
    }
    auto ended = std::make_shared<std::atomic<bool>>(false);
    httplib::Server* raw = server.get();
    std::thread thread([raw, ended] {
        raw->listen_after_bind();
        *ended = true;
    });
    // stop() only reaches a server whose loop has begun.
    while (!raw->is_running() && !*ended) std::this_thread::yield();

    std::lock_guard<std::mutex> lock(mutex_);
    port_ = bound;
    server_ = std::move(server);
    thread_ = std::move(thread);
    return std::nullopt;
}

void HttpFileServer::stop() {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        server = std::move(server_);
        thread = std::move(thread_);
    }
    if (server) server->stop();
    if (thread.joinable()) thread.join();
}

std::string HttpFileServer::contentType(const std::string& fileName) {
    static const std::pair<const char*, const char*> types[] = {
        {".m3u8", "application/vnd.apple.mpegurl"},
        {".ts", "video/mp2t"},
        {".mp4", "video/mp4"},
        {".m4v", "video/mp4"},
        {".aac", "audio/aac"},
        {".mp3", "audio/mpeg"},
        {".html", "text/html; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".json", "application/json"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".png", "image/png"},
    };
    const std::string lower = base::Text::toLower(fileName);
    for (const auto& [extension, type] : types) {
        if (base::Text::endsWith(lower, extension)) return type;
    }
    return "application/octet-stream";
}

std::optional<std::string> HttpFileServer::resolve(const std::string& urlPath) const {
    if (urlPath.empty() || urlPath[0] != '/' || urlPath.find('\0') != std::string::npos) return std::nullopt;
    fs::path relative;
    for (const std::string& segment : base::Text::split(urlPath.substr(1), "/")) {
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") return std::nullopt;
        relative /= segment;
    }
    if (relative.empty()) return std::nullopt;

    std::error_code ec;
    const fs::path root = fs::canonical(documentRoot(), ec);
    if (ec) return std::nullopt;
    // The real path, links followed, must still lie in the real root.
    const fs::path real = fs::canonical(root / relative, ec);
    if (ec || !isInside(real, root)) return std::nullopt;
    return real.string();
}

void HttpFileServer::serve(const httplib::Request& request, httplib::Response& response) const {
    const auto path = resolve(request.path);
    const int fd = path ? ::open(path->c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) ::close(fd);
        response.status = 404;
        return;
    }
    // The size is that of the file opened, so a playlist replaced meanwhile is served whole.
    const auto size = static_cast<size_t>(info.st_size);
    const std::string type = contentType(*path);
    response.set_header("Accept-Ranges", "bytes");

    bool satisfiable = !request.ranges.empty() ? size > 0 : true;
    for (const auto& [first, last] : request.ranges) {
        if (first >= 0 ? static_cast<size_t>(first) >= size : last <= 0) satisfiable = false;
        if (first >= 0 && last >= 0 && last < first) satisfiable = false;
    }
    if (!satisfiable) {
        ::close(fd);
        // The library would otherwise cut the (empty) answer to the ranges as well.
        const_cast<httplib::Request&>(request).ranges.clear();
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    // A range running past the end is cut to the file; the library would name the asked-for
    // end in Content-Range.
    for (auto& range : const_cast<httplib::Request&>(request).ranges) {
        if (range.first >= 0 && (range.second < 0 || static_cast<size_t>(range.second) >= size)) {
            range.second = static_cast<ssize_t>(size) - 1;
        }
    }
    if (size == 0) {
        ::close(fd);
        response.set_content("", type);
        return;
    }
    // Read piece by piece at the offsets asked for; the library applies the ranges.
    auto buffer = std::make_shared<std::vector<char>>(std::min(size, kChunkBytes));
    response.set_content_provider(
        size, type,
        [fd, buffer](size_t offset, size_t length, httplib::DataSink& sink) {
            const size_t want = std::min(length, buffer->size());
            const ssize_t got = ::pread(fd, buffer->data(), want, static_cast<off_t>(offset));
            if (got <= 0) return false;
            return sink.write(buffer->data(), static_cast<size_t>(got));
        },
        [fd](bool) { ::close(fd); });
}

}  // namespace http
