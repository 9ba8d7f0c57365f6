/*
 * Gives the ad tests a screen fixture and a delegate that records what it hears. SetUp sets the
 * "ad_fill" setting to "none" and resets the shared AdNetworks, so no network answers until a test
 * drives it. TearDown undoes both and also clears the random source. A test builds a slot with
 * slot(), which attaches the shared SlotOwner, and then calls loadList() to fetch the backend's
 * list and take it. SlotOwner appends each delegate callback to events in call order, keeps the
 * errors it is given, and holds the latest native object and data.
 */
#pragma once
// Ad tests: a screen fixture whose networks answer only when a test drives them, and an owner
// that writes down what its slot tells it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/AdHandle.h"
#include "util/CommonFunction.h"
#include "platform/base/Settings.h"
#include "platform/services/AdNetworks.h"
#include "support/ScreenFixture.h"

// Only the ad and native load results go through note(), so onEvent hears those but not "config",
// "click" or "close", which are pushed to events directly.
struct SlotOwner : AdHandleDelegate {
    std::vector<std::string> events;
    std::vector<base::Error> errors;
    // Returned to the slot from loadAdConfigCompleted; false unless a test sets it.
    bool takesConfig = false;
    std::shared_ptr<services::AdNativeLoader> nativeObject;
    nlohmann::json nativeData;
    std::function<void(const std::string&)> onEvent;

    void note(const std::string& event) {
        events.push_back(event);
        if (onEvent) onEvent(event);
    }

    bool loadAdConfigCompleted(AdHandle&, const std::optional<base::Error>&) override {
        events.push_back("config");
        return takesConfig;
    }
    void loadAdCompleted(AdHandle&, const std::optional<base::Error>& error) override {
        note(error ? "ad error" : "ad");
        if (error) errors.push_back(*error);
    }
    void loadNativeAdCompleted(AdHandle&, const std::shared_ptr<services::AdNativeLoader>& object,
                               const nlohmann::json& data, const std::optional<base::Error>& error) override {
        // A native result with no error and no object is written down apart from a filled one, so
        // a test can tell the two apart.
        note(error ? "native error" : object ? "native" : "native without object");
        if (error) errors.push_back(*error);
        // Overwritten on every native callback, failed ones included, so these fields hold only
        // the latest result.
        nativeObject = object;
        nativeData = data;
    }
    void adViewDidClick(AdHandle&) override { events.push_back("click"); }
    void adViewDidClose(AdHandle&) override { events.push_back("close"); }
};

class AdSlotFixture : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        base::Settings::set("ad_fill", "none");
        // Reset before the owner exists, so no ad object left over from an earlier test can reach
        // this test's delegate.
        services::AdNetworks::shared().reset();
        owner = std::make_shared<SlotOwner>();
    }
    void TearDown() override {
        // Clears any fixed random source a test set through CommonFunction, so it does not carry
        // over into later tests.
        CommonFunction::setRandomSource({});
        services::AdNetworks::shared().reset();
        base::Settings::set("ad_fill", std::nullopt);
        ScreenFixture::TearDown();
    }

    // One source of the backend's list.
    static nlohmann::json source(int id, bool native = false, int count = 0, int closeSize = 0, bool clickClose = false) {
        // appkey and placeid are built from id: for example, id 7 gives "key-7" and "place-7".
        // position is always 0.
        return {{"id", id},         {"appkey", "key-" + std::to_string(id)}, {"placeid", "place-" + std::to_string(id)},
                {"count", count},   {"position", 0},                          {"native", native},
                {"close_size", closeSize}, {"click_close", clickClose}};
    }

    std::shared_ptr<AdHandle> slot(const std::string& type, uint64_t position, bool autoNext = true) {
        auto ad = AdHandle::initWithConfig(type, position);
        ad->setDelegate(owner);
        ad->setAutoNext(autoNext);
        return ad;
    }

    // Requests the list and waits until the slot holds it and has started its first load.
    void loadList(const std::shared_ptr<AdHandle>& ad) {
        ad->loadAdConfig();
        // Fails instead of hanging if the reply never comes. A cancelled slot may keep an empty
        // list, and the next check accepts that.
        ASSERT_TRUE(waitFor([&] { return !ad->isWaitingForReply(); })) << "the slot's list was never answered";
        ASSERT_TRUE(!ad->adConfigArr().empty() || ad->isCancelled()) << "the slot took no list";
        // Lets the slot start its first load before the test goes on.
        idle();
    }

    std::shared_ptr<services::AdObject> last(services::AdNetwork network, services::AdFormat format) {
        return services::AdNetworks::shared().last(network, format);
    }

    std::shared_ptr<SlotOwner> owner;
};
