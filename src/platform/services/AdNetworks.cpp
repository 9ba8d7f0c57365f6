/*
 * Keeps one process-wide registry of ads that started loading, held weakly so it never keeps an ad
 * alive, plus logs of calls and addresses. loadStarted registers an ad and, going by the ad_fill
 * setting, posts a delayed fill or failure on the main loop. Tests can instead answer by hand
 * through fill, fail, click and dismiss, which forward to the ad and ignore null.
 */
#include "platform/services/AdNetworks.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Settings.h"

namespace services {

AdNetworks& AdNetworks::shared() {
    static AdNetworks instance;
    return instance;
}

AdNetworks::Answer AdNetworks::answer() {
    // Any other value, including a missing setting, means Fill.
    const std::string mode = base::Settings::value("ad_fill", "fill");
    if (mode == "fail") return Answer::Fail;
    if (mode == "none") return Answer::None;
    return Answer::Fill;
}

// A negative delay setting is raised to 0.
double AdNetworks::answerDelay() { return std::max(0.0, base::Settings::number("ad_fill_delay", 0.5)); }

std::vector<std::shared_ptr<AdObject>> AdNetworks::ads() const {
    std::vector<std::shared_ptr<AdObject>> live;
    for (const auto& weak : ads_) {
        if (auto ad = weak.lock()) live.push_back(std::move(ad));
    }
    return live;
}

std::vector<std::shared_ptr<AdObject>> AdNetworks::waiting(AdNetwork network, AdFormat format) const {
    std::vector<std::shared_ptr<AdObject>> found;
    for (auto& ad : ads()) {
        if (ad->network() == network && ad->format() == format && ad->state() == AdObject::State::Loading)
            found.push_back(ad);
    }
    return found;
}

std::shared_ptr<AdObject> AdNetworks::last(AdNetwork network, AdFormat format) const {
    const auto live = ads();
    // ads_ is in load order, so walking backwards finds the newest match first.
    for (auto it = live.rbegin(); it != live.rend(); ++it) {
        if ((*it)->network() == network && (*it)->format() == format) return *it;
    }
    return nullptr;
}

void AdNetworks::fill(const std::shared_ptr<AdObject>& ad, const nlohmann::json& items) {
    if (ad) ad->fill(items);
}

void AdNetworks::fail(const std::shared_ptr<AdObject>& ad, const std::string& reason) {
    if (ad) ad->fail(reason);
}

void AdNetworks::click(const std::shared_ptr<AdObject>& ad) {
    if (ad) ad->click();
}

void AdNetworks::dismiss(const std::shared_ptr<AdObject>& ad) {
    if (ad) ad->dismiss();
}

std::vector<AdNetworks::Call> AdNetworks::callsNamed(const std::string& name) const {
    std::vector<Call> found;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(found), [&](const Call& c) { return c.name == name; });
    return found;
}

void AdNetworks::reset() {
    ads_.clear();
    calls_.clear();
    addresses_.clear();
}

void AdNetworks::record(const AdObject& ad, const std::string& name, nlohmann::json values) {
    calls_.push_back({ad.serial(), ad.network(), ad.format(), name, std::move(values)});
}

void AdNetworks::recordSetup(AdNetwork network, const std::string& name, nlohmann::json values) {
    // A setup call belongs to no single ad, so it carries serial 0 and the Banner format.
    calls_.push_back({0, network, AdFormat::Banner, name, std::move(values)});
}

void AdNetworks::recordAddress(const std::string& kind, const std::string& url) {
    // Nothing here leaves the machine: the address is only written down.
    base::log("ad %s (not opened): %s", kind.c_str(), url.c_str());
    addresses_.push_back({kind, url});
}

void AdNetworks::loadStarted(const std::shared_ptr<AdObject>& ad) {
    // Expired entries are pruned only here, just before the list grows, so dead ads do not pile up
    // across loads.
    ads_.erase(std::remove_if(ads_.begin(), ads_.end(), [](const auto& w) { return w.expired(); }), ads_.end());
    ads_.push_back(ad);
    const Answer mode = answer();
    if (mode == Answer::None) return;
    auto loop = base::RunLoop::main();
    // Without a main loop no answer is posted, and the ad waits as it would under "none".
    if (!loop) return;
    // The posted task holds the ad weakly, so an ad released before the delay ends gets no answer.
    // The mode is read now, so a setting change during the delay does not alter this answer.
    std::weak_ptr<AdObject> weak = ad;
    loop->postDelayed(answerDelay(), [weak, mode] {
        auto self = weak.lock();
        if (!self) return;
        if (mode == Answer::Fill) self->fill(nullptr);
        else self->fail("no fill (ad_fill setting)");
    });
}

}  // namespace services
