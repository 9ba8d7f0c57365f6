#pragma once
// nginx on a free loopback port with a configuration of the test's own, for answers only a real
// server gives (its validators, its If-Range and range rules, a file replaced under it).
//
//   NginxServer nginx(sandbox.root() + "/nginx");   // serves <folder>/www; running once made
//   nginx.write("film.ts", bytes);                   // a file to serve, with a fresh date
//   nginx.url("film.ts")                             // "http://127.0.0.1:PORT/film.ts"
//   nginx.requests()                                 // what it answered, from its access log
//
// One process (no master, no daemon), stopped by the destructor. Requests without a Range header
// may be slowed to a rate of their own (a slow first download that a test pauses part-way, while
// its resume, which asks for a range, comes at full speed).

#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

class NginxServer {
public:
    struct Request {
        std::string uri;
        int status = 0;
        std::string range;
        std::string ifRange;
    };

    // `plainRate` limits answers to requests without Range ("256k"; empty: no limit).
    explicit NginxServer(const std::string& folder, const std::string& plainRate = "");
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Whether nginx runs and answers; why not otherwise.
    bool isRunning() const { return pid_ > 0; }
    const std::string& failure() const { return failure_; }
    int port() const { return port_; }
    std::string url(const std::string& path) const;
    // Writes `path` under the served folder as a new file (a rename over the old one), dated
    // `secondsAgo` before now.
    void write(const std::string& path, const std::string& bytes, int secondsAgo = 0);
    std::vector<Request> requests() const;

private:
    bool start();

    std::string folder_;
    std::string plainRate_;
    int port_ = 0;
    pid_t pid_ = -1;
    std::string failure_;
};

}  // namespace testing_support
