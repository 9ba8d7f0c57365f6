#pragma once
// The two loopback servers of the sample backend.
//
// Front: the content endpoints (enveloped replies from the catalogue), pictures under /img/,
// media under /media/, and the control endpoints under /__control/ (plain JSON).
// Back: the report endpoints, each answered {"status":200,"data":null} enveloped, and the resolver
// endpoint "m3u8".
// Both record every request but the control ones; failure switches apply to both.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Catalogue.h"
#include "Envelope.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

class Server {
public:
    Server(Catalogue catalogue, Envelope envelope);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds both on 127.0.0.1 (port 0 picks a free one); false with a message when one fails.
    bool bind(int frontPort, int backPort, std::string& error);
    // Puts the bound addresses into the catalogue and starts answering.
    void start();
    // Stops both, wakes slow answers and waits for the serving threads.
    void stop();

    std::string frontBase() const;
    std::string backBase() const;

private:
    enum class Side { Front, Back };

    struct Switch {
        std::string mode;
        int status = 500;      // "status"
        double seconds = 3;    // "slow", "trickle" (per step)
        int bytes = 1;         // "trickle": bytes per step
        int code = 404;        // "http"
        int remaining = -1;    // requests left; -1 until cleared
        std::string key;       // the path the switch was set for
    };

    void handle(Side side, const httplib::Request& req, httplib::Response& res);
    void handleControl(const httplib::Request& req, httplib::Response& res);
    // The override key of an ad slot's own sources: "adv_config_v3.php#type:position", or "".
    static std::string slotKey(const std::string& name, const Catalogue::Params& fields);
    void answer(Side side, const std::string& name, const Catalogue::Params& fields,
                const httplib::Request& req, httplib::Response& res);
    void record(Side side, const httplib::Request& req);
    std::optional<Switch> takeSwitch(const std::string& path);
    // Waits up to the given time; returns early when "ok" clears the switch's path, and early with
    // false when the server stops.
    bool pause(double seconds, const std::string& key);
    // "trickle": the answer already in res goes out `bytes` at a time every so many seconds.
    void trickle(httplib::Response& res, double seconds, size_t bytes);
    // "endless": a body that never ends.
    void endlessBody(httplib::Response& res);

    Catalogue catalogue_;
    Envelope envelope_;
    std::unique_ptr<httplib::Server> front_, back_;
    int frontPort_ = 0, backPort_ = 0;
    std::thread frontThread_, backThread_;
    std::atomic<int> loopsEnded_{0};

    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::map<std::string, Switch> switches_;
    // How often "ok" cleared each path: a slow answer held under that path ends when it changes.
    std::map<std::string, uint64_t> cleared_;
    std::map<std::string, nlohmann::ordered_json> overrides_;
    nlohmann::ordered_json requests_ = nlohmann::ordered_json::array();
};
