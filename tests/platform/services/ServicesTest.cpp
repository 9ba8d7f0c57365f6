#include <gtest/gtest.h>

#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Settings.h"
#include "platform/services/Analytics.h"
#include "platform/services/ChatShare.h"
#include "platform/services/PushService.h"
#include "platform/services/Reachability.h"

using services::NetworkStatus;
using services::Reachability;

// The fixture clears the simulated status in TearDown, so a later test does not inherit a forced
// status. The manual main loop lets each test decide when queued notices are delivered.
class ReachabilityTest : public ::testing::Test {
protected:
    void TearDown() override { Reachability::setSimulatedStatus(std::nullopt); }
    base::ScopedManualMainLoop main;
};

// Starting the monitor under WiFi makes WiFi the baseline. The switch to WWAN posts one notice.
// Setting WWAN again is no change, so advancing 10 seconds posts nothing. NotReachable posts a
// second notice, so the status values seen are 2 and then 0.
TEST_F(ReachabilityTest, StartedMonitorPostsOneNoticePerChangeAndNoneWhenUnchanged) {
    Reachability::setSimulatedStatus(NetworkStatus::ReachableViaWiFi);
    auto monitor = Reachability::reachabilityWithHostName("www.example.invalid");
    std::vector<int> seen;
    base::Observation observation(services::kReachabilityChangedNotification,
                                  [&](const std::string&, const nlohmann::json& info) { seen.push_back(info["status"]); });
    monitor->startNotifier();
    Reachability::setSimulatedStatus(NetworkStatus::ReachableViaWWAN);
    // A status change queues its notice on the main loop, so nothing is seen until the loop runs.
    main->runUntilIdle();
    Reachability::setSimulatedStatus(NetworkStatus::ReachableViaWWAN);
    main->advance(10);
    Reachability::setSimulatedStatus(NetworkStatus::NotReachable);
    main->runUntilIdle();
    EXPECT_EQ(seen, std::vector<int>({2, 0}));
}

// A local-WiFi monitor counts only WiFi as reachable. The same simulated mobile-data status reads
// as NotReachable there, while the internet monitor reports WWAN.
TEST_F(ReachabilityTest, LocalWiFiMonitorSeesMobileDataAsNotReachable) {
    Reachability::setSimulatedStatus(NetworkStatus::ReachableViaWWAN);
    EXPECT_EQ(Reachability::reachabilityForLocalWiFi()->currentReachabilityStatus(), NetworkStatus::NotReachable);
    EXPECT_EQ(Reachability::reachabilityForInternetConnection()->currentReachabilityStatus(),
              NetworkStatus::ReachableViaWWAN);
}

// With no simulated status set, the "network_status" setting decides the answer. The setting is
// cleared afterwards so later tests read no fixed value.
TEST_F(ReachabilityTest, SettingFixesTheStatusWhenNothingIsSimulated) {
    base::Settings::set("network_status", "wwan");
    EXPECT_EQ(Reachability::reachabilityForInternetConnection()->currentReachabilityStatus(),
              NetworkStatus::ReachableViaWWAN);
    base::Settings::set("network_status", std::nullopt);
}

// The monitor is stopped before the change. Advancing the loop by 10 seconds would run any pending
// notice, and the count must stay at zero.
TEST_F(ReachabilityTest, StoppedMonitorStaysSilent) {
    auto monitor = Reachability::reachabilityWithHostName("www.example.invalid");
    int notices = 0;
    base::Observation observation(services::kReachabilityChangedNotification,
                                  [&](const std::string&, const nlohmann::json&) { ++notices; });
    Reachability::setSimulatedStatus(NetworkStatus::ReachableViaWiFi);
    monitor->startNotifier();
    monitor->stopNotifier();
    Reachability::setSimulatedStatus(NetworkStatus::NotReachable);
    main->advance(10);
    EXPECT_EQ(notices, 0);
}

// The push service is a shared singleton, so it is reset before and after the test. Both receiver
// callbacks are queued on the main loop, which is why the token is still empty until runUntilIdle.
TEST(PushService, TokenAndPayloadReachTheReceiverOnTheMainLoop) {
    base::ScopedManualMainLoop main;
    auto& push = services::PushService::shared();
    push.reset();
    std::string token;
    nlohmann::json payload;
    push.registerForRemoteNotifications(services::PushService::Badge | services::PushService::Sound |
                                            services::PushService::Alert,
                                        {[&](const std::string& t) { token = t; },
                                         [&](const nlohmann::json& p) { payload = p; }});
    // The three type flags OR together to 7.
    EXPECT_EQ(push.registeredTypes(), 7);
    // The token is built with an explicit length of 2, so its bytes are passed as binary data and
    // not as a C string.
    push.deliverToken(std::string("\x01\xab", 2));
    push.deliverPayload({{"videoid", "42"}});
    EXPECT_TRUE(token.empty());
    main->runUntilIdle();
    EXPECT_EQ(token, std::string("\x01\xab", 2));
    EXPECT_EQ(payload["videoid"], "42");
    push.reset();
}


// callbackAddress encodes a response into an address, and handleOpenURL decodes it and hands it to
// the receiver along with the sharing app's name. An address that does not belong to the instance
// returns false and reaches no one, so the receiver ends up with exactly two entries.
TEST(ChatShare, CallbackAddressCarriesTheResultBackToTheReceiver) {
    struct Receiver : services::ChatResponseReceiver {
        std::vector<std::pair<std::string, services::ChatResponse>> got;
        void onChatResponse(const std::string& app, const services::ChatResponse& r) override { got.emplace_back(app, r); }
    } receiver;
    auto& wechat = services::ChatShare::wechat();
    wechat.reset();
    // The app is registered before any address is built or handled.
    wechat.registerApp("wx1234");
    services::ChatResponse failed;
    failed.errCode = -2;
    EXPECT_TRUE(wechat.handleOpenURL(wechat.callbackAddress(failed), &receiver));
    services::ChatResponse other;
    other.kind = services::ChatResponse::Kind::Other;
    other.statusCode = 0;
    auto& weibo = services::ChatShare::weibo();
    EXPECT_TRUE(weibo.handleOpenURL(weibo.callbackAddress(other), &receiver));
    EXPECT_FALSE(wechat.handleOpenURL("http://127.0.0.1/other", &receiver));
    ASSERT_EQ(receiver.got.size(), 2u);
    EXPECT_EQ(receiver.got[0].first, "wechat");
    EXPECT_EQ(receiver.got[0].second.errCode, -2);
    EXPECT_EQ(receiver.got[1].first, "weibo");
    EXPECT_EQ(receiver.got[1].second.kind, services::ChatResponse::Kind::Other);
}

// The event value holds bytes that are not valid UTF-8. The event must not throw, and it must
// still be kept as a record under its name.
TEST(Analytics, EventWithBytesThatAreNotUtf8IsKeptAndLoggedWithoutThrowing) {
    auto& umeng = services::Analytics::umeng();
    // The analytics instance is shared, so earlier records are cleared to make the count start
    // from zero.
    umeng.clearRecords();
    EXPECT_NO_THROW(umeng.event("APP_DID_LAUNGHED_FROM_APS", {{"videoid", std::string("\xff\xfe")}}));
    ASSERT_EQ(umeng.records().size(), 1u);
    EXPECT_EQ(umeng.records()[0].name, "APP_DID_LAUNGHED_FROM_APS");
}
