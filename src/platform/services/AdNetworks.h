#pragma once
// The ad networks' side of every AdObject: answers loads, and lets tests drive the ads.
//
//   setting "ad_fill"        "fill" (default): every load fills after "ad_fill_delay" seconds
//                            (default 0.5); "fail": every load fails after that delay;
//                            "none": nothing answers until a test calls fill/fail
//   fill/fail/click/dismiss  what the network or the user would do to one ad
//   calls()                  every call the app made on an ad, with its values, oldest first
//   addresses()              landing pages and tracker addresses: recorded and logged, never opened
//
// Main thread only (the splash cache's tracker pings come through the main loop).

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/services/AdObject.h"

namespace services {

class AdNetworks {
public:
    struct Call {
        uint64_t serial = 0;
        AdNetwork network = AdNetwork::Google;
        AdFormat format = AdFormat::Banner;
        std::string name;
        nlohmann::json values;
    };
    struct Address {
        std::string kind;  // "landing", "tracker"
        std::string url;
    };
    enum class Answer { Fill, Fail, None };

    static AdNetworks& shared();

    // What a load gets without a test driving it, from the settings.
    static Answer answer();
    static double answerDelay();

    // Every ad that was asked to load and is still alive, oldest first.
    std::vector<std::shared_ptr<AdObject>> ads() const;
    // Those of one network and format still waiting for an answer.
    std::vector<std::shared_ptr<AdObject>> waiting(AdNetwork network, AdFormat format) const;
    // The newest live ad of that network and format, loaded or not.
    std::shared_ptr<AdObject> last(AdNetwork network, AdFormat format) const;

    void fill(const std::shared_ptr<AdObject>& ad, const nlohmann::json& items = nullptr);
    void fail(const std::shared_ptr<AdObject>& ad, const std::string& reason = "no fill");
    void click(const std::shared_ptr<AdObject>& ad);
    void dismiss(const std::shared_ptr<AdObject>& ad);

    const std::vector<Call>& calls() const { return calls_; }
    std::vector<Call> callsNamed(const std::string& name) const;
    const std::vector<Address>& addresses() const { return addresses_; }

    // Forgets every ad, call and address (tests).
    void reset();

    // --- used by the ad objects -----------------------------------------------------------------
    void record(const AdObject& ad, const std::string& name, nlohmann::json values = nullptr);
    void recordAddress(const std::string& kind, const std::string& url);
    // A call on the network itself rather than on one ad (say, its set-up with an account id).
    void recordSetup(AdNetwork network, const std::string& name, nlohmann::json values = nullptr);
    void loadStarted(const std::shared_ptr<AdObject>& ad);

private:
    AdNetworks() = default;
    std::vector<std::weak_ptr<AdObject>> ads_;
    std::vector<Call> calls_;
    std::vector<Address> addresses_;
};

}  // namespace services
