#include "platform/http/HttpFileServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <vector>

#include "platform/base/Text.h"

namespace http {

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunkBytes = 256 * 1024;
// Playlists and other small files are read whole: the answer then needs no streaming machinery.
constexpr uint64_t kWholeReadBytes = 64 * 1024;

bool isInside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator of the root
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

// A number of at most 18 digits (more cannot name a byte of any file); false for anything else.
bool readNumber(std::string_view text, uint64_t& out) {
    if (text.empty() || text.size() > 18) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

HttpFileServer::ByteRange HttpFileServer::chooseRange(std::string_view header, uint64_t size) {
    const ByteRange whole{ByteRange::Whole};
    const auto equals = header.find('=');
    if (header.empty() || equals == std::string_view::npos ||
        base::Text::toLower(std::string(trimmed(header.substr(0, equals)))) != "bytes") {
        return whole;
    }
    std::vector<std::pair<uint64_t, uint64_t>> pieces;
    bool any = false;
    std::string_view rest = header.substr(equals + 1);
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view spec = trimmed(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (spec.empty()) continue;
        any = true;
        const auto dash = spec.find('-');
        if (dash == std::string_view::npos) return whole;
        const std::string_view from = spec.substr(0, dash), to = spec.substr(dash + 1);
        uint64_t first = 0, last = 0;
        if (from.empty()) {
            // The last `to` bytes.
            if (!readNumber(to, last)) return whole;
            if (last == 0 || size == 0) continue;
            pieces.emplace_back(size > last ? size - last : 0, size - 1);
            continue;
        }
        if (!readNumber(from, first)) return whole;
        if (to.empty()) {
            last = UINT64_MAX;
        } else if (!readNumber(to, last) || last < first) {
            return whole;
        }
        if (first >= size) continue;
        pieces.emplace_back(first, std::min(last, size - 1));
    }
    if (!any) return whole;
    if (pieces.empty()) return {ByteRange::Unsatisfiable};
    // Pieces that overlap or touch are one; several separate ones get the whole file, which
    // answers any range request and costs no multipart framing.
    std::sort(pieces.begin(), pieces.end());
    ByteRange merged{ByteRange::Part, pieces[0].first, pieces[0].second};
    for (size_t i = 1; i < pieces.size(); ++i) {
        if (pieces[i].first > merged.last + 1) return whole;
        merged.last = std::max(merged.last, pieces[i].second);
    }
    return merged;
}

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
    // The player keeps one connection for a whole episode's playlist and segments.
    server->set_keep_alive_max_count(kKeepAliveRequests);
    // Served before routing: GET and HEAD need no route, and the route's pattern match costs
    // time on every small request.
    server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        if (request.method != "GET" && request.method != "HEAD") return httplib::Server::HandlerResponse::Unhandled;
        serve(request, response);
        return httplib::Server::HandlerResponse::Handled;
    });
    // The library answers a Range header it cannot read with a bare 416 before any handler runs;
    // such a header is ignored instead and the request served as usual.
    server->set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request& request, httplib::Response& response) {
            if (response.status != 416 || response.has_header("Content-Range") ||
                (request.method != "GET" && request.method != "HEAD")) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            serve(request, response);
            return httplib::Server::HandlerResponse::Handled;
        }));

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
    // The ranges are answered here; the library would apply its own reading of them again.
    const_cast<httplib::Request&>(request).ranges.clear();
    const auto path = resolve(request.path);
    const int fd = path ? ::open(path->c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) ::close(fd);
        response.status = 404;
        return;
    }
    // The size is that of the file opened, so a playlist replaced meanwhile is served whole.
    const auto size = static_cast<uint64_t>(info.st_size);
    const std::string type = contentType(*path);
    response.set_header("Accept-Ranges", "bytes");

    const ByteRange range = chooseRange(request.get_header_value("Range"), size);
    if (range.kind == ByteRange::Unsatisfiable) {
        ::close(fd);
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    uint64_t start = 0;
    uint64_t length = size;
    response.status = 200;
    if (range.kind == ByteRange::Part) {
        start = range.first;
        length = range.last - range.first + 1;
        response.status = 206;
        response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                 std::to_string(range.last) + "/" + std::to_string(size));
    }
    if (length == 0) {
        ::close(fd);
        response.set_content("", type);
        return;
    }
    // (Parts always stream: the library may compress a text body, which a byte range must not be.)
    if (length <= kWholeReadBytes && range.kind == ByteRange::Whole) {
        std::string body(length, '\0');
        const ssize_t got = ::pread(fd, body.data(), length, static_cast<off_t>(start));
        ::close(fd);
        if (got != static_cast<ssize_t>(length)) {
            response.status = 500;
            return;
        }
        response.set_content(body.data(), body.size(), type);
        return;
    }
    // Read piece by piece at the offsets asked for.
    // Not zeroed: every byte sent is read into it first.
    const size_t capacity = std::min<uint64_t>(length, kChunkBytes);
    std::shared_ptr<char[]> buffer(new char[capacity]);
    response.set_content_provider(
        length, type,
        [fd, buffer, capacity, start](size_t offset, size_t want, httplib::DataSink& sink) {
            const ssize_t got = ::pread(fd, buffer.get(), std::min(want, capacity), static_cast<off_t>(start + offset));
            if (got <= 0) return false;
            return sink.write(buffer.get(), static_cast<size_t>(got));
        },
        [fd](bool) { ::close(fd); });
}

}  // namespace http
