#pragma once
// The sample backend (tools/sample-backend) as a child process for one test.
//
// Starts the binary named by APP_SAMPLE_BACKEND (else the one of the same build) on free
// loopback ports and stops it when the object goes. Talks to its control endpoints with plain libcurl, never with the app's HTTP
// client, so a fault in the code under test cannot hide behind the fixture.
//
//   testing_support::SampleBackend backend;
//   base::Settings::set("frontend_base", backend.frontBase());
//   backend.fail("detail.php", "status", {{"status", "404"}, {"times", "1"}});
//   backend.setData("init.php", {{"inreview", true}});
//   auto sent = backend.requests();   // [{"server":"front","method":"GET","path":"/init.php",...}]

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

class SampleBackend {
public:
    // Extra arguments follow the port options, for example {"--catalogue", dir} or {"--key", k}.
    // Throws std::runtime_error when the binary is missing or does not come up.
    explicit SampleBackend(const std::vector<std::string>& extraArgs = {});
    ~SampleBackend();
    SampleBackend(const SampleBackend&) = delete;
    SampleBackend& operator=(const SampleBackend&) = delete;

    // Base addresses, each ending in "/": content endpoints, pictures and media on the front,
    // report endpoints on the back.
    const std::string& frontBase() const { return front_; }
    const std::string& backBase() const { return back_; }

    // Switches a failure on for an endpoint file name ("detail.php") or "*". Modes: "status",
    // "empty", "badbase64", "undecryptable", "notjson", "slow", "drop", "http", "trickle" (the
    // usual answer, one byte every "seconds"), "endless" (a body that never ends), and "ok" to clear
    // (which also ends the slow answers of that path held at the moment).
    // Extra fields: "status" (code inside the reply), "seconds" (slow, trickle), "code" (http), "times".
    void fail(const std::string& path, const std::string& mode,
              const std::map<std::string, std::string>& extra = {});
    // Clears every switch, every data override and the recorded requests.
    void reset();
    // Every request both servers received since the last reset, oldest first.
    nlohmann::json requests();
    // The requests whose path is "/" + name (say "detail.php"), oldest first.
    nlohmann::json requestsTo(const std::string& name);
    // Answers the given data for an endpoint until the next reset.
    void setData(const std::string& path, const nlohmann::json& data);
    // Answers these ad sources to the slot of that type and position ("t" and "p" of the ad-list
    // request) until the next reset; other slots keep theirs.
    void setSlotData(const std::string& type, uint64_t position, const nlohmann::json& sources);

    pid_t pid() const { return pid_; }
    // The binary this helper starts.
    static std::string binaryPath();

private:
    void stop();
    std::string control(const std::string& method, const std::string& action, const std::string& body,
                        const std::string& contentType);

    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    std::string front_;
    std::string back_;
};

}  // namespace testing_support
