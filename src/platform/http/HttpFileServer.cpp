#include "platform/http/HttpFileServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <list>
#include <system_error>
#include <vector>

#include "platform/base/Text.h"

namespace http {

namespace fs = std::filesystem;

namespace {

// Playlists and other small answers are read whole and leave in one write with their head;
// larger ones go from the file to the socket by sendfile, never through a buffer of ours.
constexpr uint64_t kWholeReadBytes = 64 * 1024;
constexpr size_t kSendfileBytes = 1 << 20;
// A request head larger than this is refused; the player's are a few hundred bytes.
constexpr size_t kHeadLimit = 16 * 1024;
// How long a request head may take to arrive whole, counted from when the connection is ready
// for it (so also how long a kept-alive connection may sit idle). Counting the whole head, not
// each read, keeps a client that trickles header lines from holding its slot.
constexpr auto kHeadTimeout = std::chrono::milliseconds(5000);
// How long a reader may take no bytes at all: a paused player stops reading while its
// buffer is full, so this is generous.
constexpr int kWriteTimeoutMs = 60000;
// Connections served at once; the player keeps one or two. Further ones wait in the listen
// backlog until a slot frees.
constexpr size_t kMaxConnections = 64;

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

void HttpFileServer::setRewrite(Rewrite rewrite) {
    std::lock_guard<std::mutex> lock(mutex_);
    rewrite_ = rewrite ? std::make_shared<const Rewrite>(std::move(rewrite)) : nullptr;
}

bool HttpFileServer::isRunning() const { return running_; }

std::optional<base::Error> HttpFileServer::start() {
    std::lock_guard<std::mutex> turn(turn_);
    stopHoldingTurn();
    const int wanted = port();
    const auto refused = [wanted] {
        return base::Error{"http", 1, base::Text::format("Could not listen on 127.0.0.1 port %d", wanted)};
    };
    const int listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0) return refused();
    exclusivePortSocketOptions(listenFd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(wanted));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (wanted < 0 || wanted > 65535 || ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd, SOMAXCONN) != 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listenFd);
        return refused();
    }
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        ::close(listenFd);
        return refused();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    port_ = ntohs(address.sin_port);
    listenFd_ = listenFd;
    wakeFd_ = wakeFd;
    running_ = true;
    thread_ = std::thread([this, listenFd, wakeFd] { acceptLoop(listenFd, wakeFd); });
    return std::nullopt;
}

void HttpFileServer::stop() {
    std::lock_guard<std::mutex> turn(turn_);
    stopHoldingTurn();
}

void HttpFileServer::stopHoldingTurn() {
    std::thread thread;
    int listenFd = -1, wakeFd = -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        thread = std::move(thread_);
        std::swap(listenFd, listenFd_);
        std::swap(wakeFd, wakeFd_);
    }
    if (wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
    }
    if (thread.joinable()) thread.join();
    if (listenFd >= 0) ::close(listenFd);
    if (wakeFd >= 0) ::close(wakeFd);
    running_ = false;
}

namespace {

// Waits until `fd` is ready for `events`; false on the time-out, an error or the stop event.
bool waitFor(int fd, short events, int wakeFd, int timeoutMs) {
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || fds[1].revents) return false;
        // An error or hang-up still lets a read see what is left, and a write see the error.
        return true;
    }
}

// Writes every byte of the pieces, waiting while the socket is full.
bool sendAll(int fd, int wakeFd, iovec* pieces, int count, int flags = 0) {
    msghdr message{};
    while (count > 0) {
        message.msg_iov = pieces;
        message.msg_iovlen = static_cast<size_t>(count);
        const ssize_t n = ::sendmsg(fd, &message, flags | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, wakeFd, kWriteTimeoutMs)) continue;
            return false;
        }
        auto left = static_cast<size_t>(n);
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
    return true;
}

// Sends `length` bytes of the file from `offset`; false when the connection fails or the file
// turns out shorter than it was (the answer then cannot be completed).
bool sendFile(int fd, int wakeFd, int file, off_t offset, uint64_t length) {
    while (length > 0) {
        const ssize_t n = ::sendfile(fd, file, &offset, std::min<uint64_t>(length, kSendfileBytes));
        if (n < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, wakeFd, kWriteTimeoutMs)) continue;
            return false;
        }
        if (n == 0) return false;
        length -= static_cast<uint64_t>(n);
    }
    return true;
}

// The path of a request target: up to its query, percent-decoded ("%" without two hexadecimal
// digits stays as it is). A "+" is itself in a path, not a space as in a form.
std::string decodedPath(std::string_view target) {
    target = target.substr(0, target.find_first_of("?#"));
    std::string escaped;
    escaped.reserve(target.size());
    for (char c : target) {
        if (c == '+') {
            escaped += "%2B";
        } else {
            escaped += c;
        }
    }
    return base::Text::percentDecode(escaped);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

// One request's head, as far as a file server reads it.
struct RequestHead {
    bool valid = false;
    std::string method;
    std::string path;
    bool http10 = false;
    std::string range;
    std::string connection;
    bool hasBody = false;
};

RequestHead parseHead(std::string_view head) {
    RequestHead request;
    auto nextLine = [&head]() {
        const auto end = head.find('\n');
        std::string_view line = head.substr(0, end);
        head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };
    const std::string_view requestLine = nextLine();
    const auto firstSpace = requestLine.find(' ');
    const auto lastSpace = requestLine.rfind(' ');
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace) return request;
    const std::string_view target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = requestLine.substr(lastSpace + 1);
    if (firstSpace == 0 || target.empty() || target.find(' ') != std::string_view::npos) return request;
    if (version == "HTTP/1.0") {
        request.http10 = true;
    } else if (version != "HTTP/1.1") {
        return request;
    }
    request.method = std::string(requestLine.substr(0, firstSpace));
    request.path = decodedPath(target);
    bool rangeSeen = false;
    while (!head.empty()) {
        const std::string_view line = nextLine();
        if (line.empty()) break;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return request;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "Range")) {
            // The first one counts, as with any header given twice.
            if (!rangeSeen) request.range = std::string(value);
            rangeSeen = true;
        } else if (equalsIgnoringCase(name, "Connection")) {
            request.connection = base::Text::toLower(std::string(value));
        } else if (equalsIgnoringCase(name, "Transfer-Encoding") ||
                   (equalsIgnoringCase(name, "Content-Length") && value != "0")) {
            request.hasBody = true;
        }
    }
    request.valid = true;
    return request;
}

// The end of a request head in `buffer` (past its empty line), searching from `from`.
size_t headEnd(const std::string& buffer, size_t from) {
    for (size_t i = from; (i = buffer.find('\n', i)) != std::string::npos; ++i) {
        if (i + 1 < buffer.size() && buffer[i + 1] == '\n') return i + 2;
        if (i + 2 < buffer.size() && buffer[i + 1] == '\r' && buffer[i + 2] == '\n') return i + 3;
    }
    return std::string::npos;
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 416: return "Range Not Satisfiable";
        case 431: return "Request Header Fields Too Large";
        default: return "Internal Server Error";
    }
}

std::string statusLine(int status) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
}

// An answer without a body of its own (errors, refusals).
bool sendBare(int fd, int wakeFd, int status, bool keepAlive, const std::string& headers = "") {
    std::string head = statusLine(status) + headers + "Content-Length: 0\r\n";
    if (!keepAlive) head += "Connection: close\r\n";
    head += "\r\n";
    iovec piece{head.data(), head.size()};
    return sendAll(fd, wakeFd, &piece, 1);
}

// Closes a connection so that an answer just written reaches the peer: bytes it sent that were
// never read would otherwise turn the close into a reset, which can discard the answer.
void closeGently(int fd) {
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
        pollfd in{fd, POLLIN, 0};
        if (::poll(&in, 1, 50) <= 0) break;
        if (::recv(fd, sink, sizeof sink, 0) <= 0) break;
    }
    ::close(fd);
}

}  // namespace

void HttpFileServer::acceptLoop(int listenFd, int wakeFd) {
    struct Connection {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::list<Connection> connections;
    // Each connection that ends says so here, so a full server takes the next one at once.
    const int endedFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const auto reap = [&connections] {
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->done) {
                it->thread.join();
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    };
    for (;;) {
        reap();
        // While every slot is taken the listening socket is not watched: new connections wait
        // in its backlog instead of being accepted and dropped.
        const bool full = connections.size() >= kMaxConnections;
        pollfd fds[3] = {{full ? -1 : listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}, {endedFd, POLLIN, 0}};
        const int ready = ::poll(fds, 3, endedFd >= 0 ? -1 : 1000);
        if (ready < 0 && errno != EINTR) {
            // Cannot go on listening: end the connections too, as a stop would.
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
            break;
        }
        if (fds[1].revents) break;
        if (ready > 0 && fds[2].revents) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(endedFd, &count, sizeof count);
        }
        if (ready <= 0 || !(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: let connections end before trying again.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            continue;
        }
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Connection& connection = connections.emplace_back();
        try {
            connection.thread = std::thread([this, fd, wakeFd, endedFd, &connection] {
                // A peer gone in the middle of a sendfile raises SIGPIPE in this thread; the
                // call's EPIPE says the same, so the signal stays blocked here.
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
                serveConnection(fd, wakeFd);
                connection.done = true;
                if (endedFd >= 0) {
                    const uint64_t one = 1;
                    [[maybe_unused]] const ssize_t written = ::write(endedFd, &one, sizeof one);
                }
            });
        } catch (const std::system_error&) {
            connections.pop_back();
            ::close(fd);
        }
    }
    // The stop event is set, so every connection is on its way out.
    for (auto& connection : connections) connection.thread.join();
    if (endedFd >= 0) ::close(endedFd);
    running_ = false;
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

void HttpFileServer::serveConnection(int fd, int wakeFd) const {
    std::string buffer;
    std::string body;
    for (;;) {
        // One request head; what follows it (a pipelined request) stays in the buffer.
        const auto deadline = std::chrono::steady_clock::now() + kHeadTimeout;
        size_t end = headEnd(buffer, 0);
        while (end == std::string::npos) {
            if (buffer.size() > kHeadLimit) {
                sendBare(fd, wakeFd, 431, false);
                closeGently(fd);
                return;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !waitFor(fd, POLLIN, wakeFd, static_cast<int>(left.count()))) {
                ::close(fd);
                return;
            }
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (n <= 0) {
                ::close(fd);
                return;
            }
            const size_t searched = buffer.size() > 2 ? buffer.size() - 2 : 0;
            buffer.append(chunk, static_cast<size_t>(n));
            end = headEnd(buffer, searched);
        }
        const RequestHead request = parseHead(std::string_view(buffer).substr(0, end));
        buffer.erase(0, end);
        if (!request.valid) {
            sendBare(fd, wakeFd, 400, false);
            closeGently(fd);
            return;
        }
        // A body is never read, so the connection cannot carry another request after it.
        const bool keepAlive = !request.hasBody && (request.http10 ? request.connection == "keep-alive"
                                                                   : request.connection != "close");
        bool sent = false;
        if (request.method != "GET" && request.method != "HEAD") {
            sent = sendBare(fd, wakeFd, 405, keepAlive, "Allow: GET, HEAD\r\n");
        } else {
            sent = answer(fd, wakeFd, request.path, request.range, request.method == "HEAD", keepAlive, body);
        }
        if (!sent) {
            ::close(fd);
            return;
        }
        if (!keepAlive) {
            closeGently(fd);
            return;
        }
    }
}

bool HttpFileServer::answer(int fd, int wakeFd, const std::string& urlPath, const std::string& rangeHeader,
                            bool headOnly, bool keepAlive, std::string& body) const {
    const auto path = resolve(urlPath);
    int file = path ? ::open(path->c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat info {};
    if (file < 0 || ::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (file >= 0) ::close(file);
        return sendBare(fd, wakeFd, 404, keepAlive);
    }
    std::shared_ptr<const Rewrite> rewrite;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rewrite = rewrite_;
    }
    std::optional<std::string> replaced;
    if (rewrite) replaced = (*rewrite)(*path);
    if (replaced) {
        ::close(file);
        file = -1;
    }
    // The size is that of the file opened, so a playlist replaced meanwhile is served whole.
    const auto size = replaced ? static_cast<uint64_t>(replaced->size()) : static_cast<uint64_t>(info.st_size);
    const ByteRange range = chooseRange(rangeHeader, size);
    if (range.kind == ByteRange::Unsatisfiable) {
        if (file >= 0) ::close(file);
        return sendBare(fd, wakeFd, 416, keepAlive,
                        "Accept-Ranges: bytes\r\nContent-Range: bytes */" + std::to_string(size) + "\r\n");
    }
    uint64_t start = 0;
    uint64_t length = size;
    std::string head;
    head.reserve(256);
    if (range.kind == ByteRange::Part) {
        start = range.first;
        length = range.last - range.first + 1;
        head = statusLine(206);
        head += "Content-Range: bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                std::to_string(size) + "\r\n";
    } else {
        head = statusLine(200);
    }
    head += "Accept-Ranges: bytes\r\nContent-Length: " + std::to_string(length) + "\r\nContent-Type: " +
            contentType(*path) + "\r\n";
    if (!keepAlive) head += "Connection: close\r\n";
    head += "\r\n";

    bool sent = false;
    if (headOnly || length == 0) {
        iovec piece{head.data(), head.size()};
        sent = sendAll(fd, wakeFd, &piece, 1);
    } else if (replaced) {
        body.assign(*replaced, static_cast<size_t>(start), static_cast<size_t>(length));
        iovec pieces[2] = {{head.data(), head.size()}, {body.data(), body.size()}};
        sent = sendAll(fd, wakeFd, pieces, 2);
    } else if (length <= kWholeReadBytes) {
        body.resize(length);
        const ssize_t got = ::pread(file, body.data(), length, static_cast<off_t>(start));
        if (got != static_cast<ssize_t>(length)) {
            // The file shrank after its size was read: nothing was sent yet, so say so.
            ::close(file);
            sendBare(fd, wakeFd, 500, false);
            return false;
        }
        iovec pieces[2] = {{head.data(), head.size()}, {body.data(), body.size()}};
        sent = sendAll(fd, wakeFd, pieces, 2);
    } else {
        // The head waits for the first bytes of the body, so both leave in one packet.
        iovec piece{head.data(), head.size()};
        sent = sendAll(fd, wakeFd, &piece, 1, 0) &&
               sendFile(fd, wakeFd, file, static_cast<off_t>(start), length);
    }
    if (file >= 0) ::close(file);
    return sent;
}

}  // namespace http
