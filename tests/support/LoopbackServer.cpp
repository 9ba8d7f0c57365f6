#include "support/LoopbackServer.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>

namespace testing_support {

namespace {

// One "bytes=N-" or "bytes=N-M" range against a body of `size` bytes: [first, last], or
// nothing when the header asks for something else or lies past the end.
std::optional<std::pair<size_t, size_t>> parseRange(const std::string& header, size_t size) {
    const std::string prefix = "bytes=";
    // Only one "bytes=" range is served; a list with commas gets nothing.
    if (header.compare(0, prefix.size(), prefix) != 0 || header.find(',') != std::string::npos) return std::nullopt;
    const std::string spec = header.substr(prefix.size());
    const auto dash = spec.find('-');
    // A suffix range such as "bytes=-500" has its dash first and is refused.
    if (dash == std::string::npos || dash == 0) return std::nullopt;
    const size_t first = std::stoull(spec.substr(0, dash));
    size_t last = size == 0 ? 0 : size - 1;
    // The end is clamped to the body. With a 100-byte body, "bytes=10-500" gives [10, 99] and
    // "bytes=100-" gives nothing.
    if (dash + 1 < spec.size()) last = std::min(last, static_cast<size_t>(std::stoull(spec.substr(dash + 1))));
    // An empty body refuses every range, because first >= 0 always holds.
    if (first >= size || first > last) return std::nullopt;
    return std::make_pair(first, last);
}

}  // namespace

LoopbackServer::Response LoopbackServer::Response::text(std::string body, int status) {
    Response response;
    response.body = std::move(body);
    response.status = status;
    return response;
}

// Each builder returns *this, so options chain onto Response::text(...).
LoopbackServer::Response& LoopbackServer::Response::withStatus(int code) {
    status = code;
    return *this;
}

LoopbackServer::Response& LoopbackServer::Response::withHeader(const std::string& name, const std::string& value) {
    headers.emplace_back(name, value);
    return *this;
}

LoopbackServer::Response& LoopbackServer::Response::withContentType(const std::string& type) {
    contentType = type;
    return *this;
}

LoopbackServer::Response& LoopbackServer::Response::withDelay(double seconds) {
    delaySeconds = seconds;
    return *this;
}

LoopbackServer::Response& LoopbackServer::Response::withRanges() {
    ranges = true;
    return *this;
}

LoopbackServer::Response& LoopbackServer::Response::droppingAfter(size_t bytes) {
    dropAfterBytes = bytes;
    return *this;
}

LoopbackServer::Response& LoopbackServer::Response::trickling(double seconds, size_t bytes) {
    trickleSeconds = seconds;
    // A size of 0 becomes 1, so every trickled piece moves the body forward.
    trickleBytes = bytes > 0 ? bytes : 1;
    return *this;
}

LoopbackServer::Response& LoopbackServer::Response::withoutLength() {
    announceLength = false;
    return *this;
}

LoopbackServer::Response& LoopbackServer::Response::withoutEnd() {
    endless = true;
    return *this;
}

LoopbackServer::Response& LoopbackServer::Response::stallingAfter(size_t bytes) {
    stallAfterBytes = bytes;
    return *this;
}

std::string LoopbackServer::Request::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {
    // TCP_NODELAY sends small trickled pieces at once instead of holding them to coalesce.
    server_->set_tcp_nodelay(true);
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { serve(request, response); };
    // The ".*" pattern sends every path of these methods to serve, which does its own matching.
    const std::string any = ".*";
    server_->Get(any, handler);
    server_->Post(any, handler);
    server_->Put(any, handler);
    server_->Delete(any, handler);
    server_->Patch(any, handler);
    server_->Options(any, handler);
    // bind_to_any_port picks a free port, and a non-positive result means the bind failed.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("LoopbackServer: cannot bind to 127.0.0.1");
    // ended lets the constructor's wait stop if listen_after_bind returns without ever running.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, ended] {
        server_->listen_after_bind();
        *ended = true;
    });
    // stop() only takes effect on a running server, so wait for the loop to be entered.
    while (!server_->is_running() && !*ended) std::this_thread::yield();
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stopping_ is set under the lock before the notify, so a waiter checking its predicate
        // cannot miss it.
        stopping_ = true;
    }
    stopped_.notify_all();
    // Ends the listen loop only after waiting replies have been released, then the thread is
    // joined.
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void LoopbackServer::on(const std::string& path, Response response) {
    // Every request gets its own copy of the stored response.
    on(path, [response](const Request&) { return response; });
}

void LoopbackServer::on(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A later registration for the same path replaces the earlier one.
    handlers_[path] = std::move(handler);
}

std::string LoopbackServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::string LoopbackServer::url(const std::string& path) const {
    // baseUrl already ends in a slash, so url("/a") and url("a") both give the same address.
    return baseUrl() + (!path.empty() && path[0] == '/' ? path.substr(1) : path);
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy taken under the lock, so callers read it without holding mutex_.
    return requests_;
}

std::vector<LoopbackServer::Request> LoopbackServer::requestsTo(const std::string& path) const {
    std::vector<Request> matching;
    for (auto& request : requests()) {
        // Matches path exactly; the query string is kept apart, in Request::query.
        if (request.path == path) matching.push_back(request);
    }
    return matching;
}

size_t LoopbackServer::requestCount(const std::string& path) const { return requestsTo(path).size(); }

void LoopbackServer::serve(const httplib::Request& in, httplib::Response& out) {
    // httplib would cut the body to a requested range by itself; ranges are this server's
    // choice per path, so its own parse is dropped (the request object is not const).
    const_cast<httplib::Request&>(in).ranges.clear();

    Request request;
    request.method = in.method;
    request.path = in.path;
    if (const auto mark = in.target.find('?'); mark != std::string::npos) request.query = in.target.substr(mark + 1);
    for (const auto& [name, value] : in.params) request.params.emplace(name, value);
    for (const auto& [name, value] : in.headers) request.headers.emplace(name, value);
    request.body = in.body;

    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the lookup, so requests that end in 404 are listed too.
        requests_.push_back(request);
        if (auto it = handlers_.find(request.path); it != handlers_.end()) handler = it->second;
    }
    if (!handler) {
        out.status = 404;
        return;
    }
    // The handler runs outside the lock, so it may itself call on() or requests().
    Response response = handler(request);

    if (response.delaySeconds > 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        // A delay is cut short by stop(), and the reply is then 503.
        stopped_.wait_for(lock, std::chrono::duration<double>(response.delaySeconds), [&] { return stopping_; });
        if (stopping_) {
            out.status = 503;
            return;
        }
    }

    out.status = response.status;
    for (const auto& [name, value] : response.headers) out.set_header(name, value);

    auto body = std::make_shared<std::string>(std::move(response.body));
    // Ranges apply only when the response opted in. Without a Range header, the full body goes out
    // with the response's own status.
    if (response.ranges) {
        out.set_header("Accept-Ranges", "bytes");
        const std::string rangeHeader = request.header("Range");
        if (!rangeHeader.empty()) {
            auto range = parseRange(rangeHeader, body->size());
            if (!range) {
                out.status = 416;
                out.set_header("Content-Range", "bytes */" + std::to_string(body->size()));
                return;
            }
            out.status = 206;
            out.set_header("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                std::to_string(range->second) + "/" + std::to_string(body->size()));
            // With a 100-byte body, "bytes=10-19" gives 206, "bytes 10-19/100" and ten bytes.
            body = std::make_shared<std::string>(body->substr(range->first, range->second - range->first + 1));
        }
    }

    if (response.endless) {
        // Each call writes the whole body and never calls done, so an empty body becomes 64 KiB of
        // filler to keep every round sending. The stream ends on stop or a failed write.
        if (body->empty()) *body = std::string(64 * 1024, 'e');
        out.set_chunked_content_provider(response.contentType, [this, body](size_t, httplib::DataSink& sink) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_) return false;
            }
            return sink.write(body->data(), body->size());
        });
        return;
    }
    if (response.trickleSeconds > 0 || !response.announceLength) {
        const double seconds = response.trickleSeconds;
        // The step is the trickle size, or the whole body in one chunk when only the length is
        // withheld.
        const size_t step = response.trickleSeconds > 0 ? response.trickleBytes : body->size();
        // False when the server stops first.
        auto pause = [this, seconds] {
            // Without a trickle there is no pause; otherwise the wait returns false when stop()
            // comes first.
            if (seconds <= 0) return true;
            std::unique_lock<std::mutex> lock(mutex_);
            return !stopped_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping_; });
        };
        if (response.announceLength) {
            // A known Content-Length; each call pauses, then writes up to one step from offset.
            out.set_content_provider(body->size(), response.contentType,
                                     [body, step, pause](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (!pause()) return false;
                                         return sink.write(body->data() + offset, std::min(step, body->size() - offset));
                                     });
        } else {
            out.set_chunked_content_provider(response.contentType,
                                             [body, step, pause](size_t offset, httplib::DataSink& sink) {
                                                 // The chunked stream ends with done once every byte
                                                 // has gone.
                                                 if (offset >= body->size()) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 if (!pause()) return false;
                                                 return sink.write(body->data() + offset,
                                                                   std::min(step, body->size() - offset));
                                             });
        }
        return;
    }
    if (!response.dropAfterBytes && !response.stallAfterBytes) {
        out.set_content(*body, response.contentType);
        return;
    }
    // The full length is announced, then the body stops after the given bytes: the connection
    // ends at once, or after the server has been told to stop.
    const bool stall = response.stallAfterBytes.has_value();
    // Both cut-offs are clamped to the body, and stallingAfter wins when both are set. For a
    // 1000-byte body with droppingAfter(300), Content-Length says 1000, 300 bytes are sent, then
    // returning false ends the connection.
    const size_t limit = std::min(stall ? *response.stallAfterBytes : *response.dropAfterBytes, body->size());
    out.set_content_provider(body->size(), response.contentType,
                             [this, body, limit, stall](size_t offset, size_t length, httplib::DataSink& sink) {
                                 if (offset >= limit) {
                                     if (stall) {
                                         std::unique_lock<std::mutex> lock(mutex_);
                                         // A stall holds the connection open until stop() is
                                         // called.
                                         stopped_.wait(lock, [&] { return stopping_; });
                                     }
                                     return false;
                                 }
                                 // A chunk never crosses the limit, so exactly `limit` bytes go
                                 // out.
                                 const size_t chunk = std::min(length, limit - offset);
                                 sink.write(body->data() + offset, chunk);
                                 return true;
                             });
}

}  // namespace testing_support
