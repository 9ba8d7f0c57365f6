#pragma once
// A small HTTP server on 127.0.0.1 for tests, on a free port, answering from handlers the test
// registers per path.
//
//   using Reply = LoopbackServer::Response;
//   LoopbackServer server;                                   // listening as soon as it is made
//   server.on("/hello", Reply::text("hi"));                  // a fixed answer, for any method
//   server.on("/gone", Reply::text("no").withStatus(404).withHeader("X-Why", "moved"));
//   server.on("/echo", [](const LoopbackServer::Request& r) { return Reply::text(r.body); });
//   server.url("hello")                          // "http://127.0.0.1:PORT/hello"
//   server.requests()                            // what came in, in order of arrival
//
// Unregistered paths answer 404. A Response can wait before answering (real time, cut short
// when the server stops), answer byte ranges ("Range: bytes=N-" or "N-M") with 206, drop the
// connection after a number of body bytes, or send a number of body bytes and then nothing
// more until the server stops (a stalled transfer), send its body a byte (or a few) every so many
// seconds (a trickle: always progress, never soon done; or a steady slow reply), send it without
// announcing its length, or send a body that never ends. Without `ranges`
// a Range header is ignored and the whole body comes with the status given.
//
// Requests are recorded when they arrive, before any delay, so a test can wait for one to
// reach the server and then act (cancel it, stop the server...).

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http/HttpRequest.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace testing_support {

class LoopbackServer {
public:
    struct Request {
        std::string method;
        std::string path;    // decoded path, without the query
        std::string query;   // the query as sent, without "?"
        std::multimap<std::string, std::string> params;  // decoded query or form parameters
        http::HeaderMap headers;                          // names without regard to case
        std::string body;

        std::string header(const std::string& name) const;
    };

    struct Response {
        int status = 200;
        std::string body;
        std::string contentType = "text/plain";
        std::vector<std::pair<std::string, std::string>> headers;
        double delaySeconds = 0;
        bool ranges = false;
        std::optional<size_t> dropAfterBytes;
        std::optional<size_t> stallAfterBytes;
        double trickleSeconds = 0;
        size_t trickleBytes = 1;
        bool endless = false;
        bool announceLength = true;

        static Response text(std::string body, int status = 200);
        Response& withStatus(int code);
        Response& withHeader(const std::string& name, const std::string& value);
        Response& withContentType(const std::string& type);
        Response& withDelay(double seconds);
        Response& withRanges();
        Response& droppingAfter(size_t bytes);
        Response& stallingAfter(size_t bytes);
        // The body `bytes` at a time (its length announced) every `seconds`, until done or the
        // server stops: a trickle of one byte, or with more a steady slow reply.
        Response& trickling(double seconds, size_t bytes = 1);
        // The body chunked, its length not announced (with or without trickling).
        Response& withoutLength();
        // A chunked body of the given text repeated for as long as the client reads it.
        Response& withoutEnd();
    };

    using Handler = std::function<Response(const Request&)>;

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Answers `path` (starting with "/") for every method; a later registration replaces it.
    void on(const std::string& path, Response response);
    void on(const std::string& path, Handler handler);

    int port() const { return port_; }
    // "http://127.0.0.1:PORT/"
    std::string baseUrl() const;
    // The base address followed by `path` (with or without its leading "/").
    std::string url(const std::string& path) const;

    std::vector<Request> requests() const;
    std::vector<Request> requestsTo(const std::string& path) const;
    size_t requestCount(const std::string& path) const;

    // Stops listening and ends waiting answers early. The destructor does it too.
    void stop();

private:
    void serve(const httplib::Request& request, httplib::Response& response);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::map<std::string, Handler> handlers_;
    std::vector<Request> requests_;
};

}  // namespace testing_support
