// The request client against the sample backend over loopback: envelopes, replies, failures,
// raw fetches and cancelling.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/ApiResponse.h"
#include "net/ApiServerConfig.h"
#include "net/Communication.h"
#include "platform/base/Bundle.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Settings.h"
#include "platform/base/Text.h"
#include "platform/http/HttpRequest.h"
#include "support/SampleBackend.h"
#include "support/TestSandbox.h"

namespace {

using testing_support::SampleBackend;

// Records every callback, in order, and lets a test act from inside one.
class Recorder : public RequestDelegate {
public:
    // One entry per delegate callback. `reply` stays null for "headers" and "fail" entries.
    // `communication` is kept only to compare identity and owns nothing. `communicationKey` is a
    // copy of the client's key taken during the callback, so later starts on the same client
    // cannot change what was recorded.
    struct Event {
        std::string kind;  // "succeed", "fail", "headers"
        std::shared_ptr<ApiResponse> reply;
        Communication* communication = nullptr;
        http::HeaderMap headers;
        std::optional<std::string> communicationKey;
    };

    // Records the event before running `onEnd`, so a hook that inspects `events` or drops the
    // client already sees this success counted.
    void apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                              const std::shared_ptr<Communication>& communication) override {
        EXPECT_TRUE(base::RunLoop::isMainThread());
        events.push_back({"succeed", response, communication.get(), {}, communication->requestKey()});
        if (onEnd) onEnd(communication);
    }
    // The check on `response` pins down that a failure never carries a reply. The only way to tell
    // which request failed is the client's key, copied here.
    void apiRequestDidFailed(const std::shared_ptr<ApiResponse>& response,
                             const std::shared_ptr<Communication>& communication) override {
        EXPECT_TRUE(base::RunLoop::isMainThread());
        EXPECT_EQ(response, nullptr);
        events.push_back({"fail", response, communication.get(), {}, communication->requestKey()});
        if (onEnd) onEnd(communication);
    }
    // A header event runs `onHeaders`, not `onEnd`, and `ends()` does not count it. A raw fetch
    // that reports headers and then succeeds still counts as one end.
    void apiRequestdidReceiveResponseHeaders(const std::shared_ptr<Communication>& communication,
                                             const http::HeaderMap& responseHeaders) override {
        EXPECT_TRUE(base::RunLoop::isMainThread());
        events.push_back({"headers", nullptr, communication.get(), responseHeaders, communication->requestKey()});
        if (onHeaders) onHeaders(communication);
    }

    // Counts "succeed" and "fail" entries only. For the kinds {"headers", "succeed"} the result is
    // 1.
    size_t ends() const {
        return std::count_if(events.begin(), events.end(), [](const Event& e) { return e.kind != "headers"; });
    }
    // Returns the kinds in arrival order, both for exact comparisons and for readable failure
    // messages.
    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.kind);
        return out;
    }

    std::vector<Event> events;
    // Both hooks are optional. An empty function is skipped by the callbacks above.
    std::function<void(const std::shared_ptr<Communication>&)> onHeaders;
    std::function<void(const std::shared_ptr<Communication>&)> onEnd;
};

// Members are built in declaration order: sandbox, main loop, backend, then the delegate and
// client in SetUp. They are destroyed in reverse, so the client goes first and the sandbox last.
class CommunicationTest : public ::testing::Test {
protected:
    // Each test starts with a fresh recorder and a client bound to it, so events never leak
    // between tests.
    void SetUp() override {
        delegate = std::make_shared<Recorder>();
        client = Communication::init(delegate);
    }

    // Waits (in real time, virtual time standing still) until the delegate heard `n` ends.
    bool waitForEnds(size_t n, const std::shared_ptr<Recorder>& who = nullptr) {
        // Takes a reference to whichever shared pointer applies, so the polled lambda reads the
        // chosen recorder. Without `who`, it is the fixture's delegate.
        auto& d = who ? who : delegate;
        // Returns false if the loop gives up before the condition holds. Callers wrap it in
        // ASSERT_TRUE so a hang fails instead of reading missing events.
        return loop->waitUntil([&] { return d->ends() >= n; });
    }

    // The backend's record of the last request to `path` ("/detail.php").
    nlohmann::json lastRequestTo(const std::string& path) {
        // Stays a null JSON value when nothing matched, so callers check `is_object()` first. The
        // loop keeps overwriting, so the latest matching request wins.
        nlohmann::json found;
        for (const auto& r : backend.requests()) {
            if (r.value("path", "") == path) found = r;
        }
        return found;
    }

    // Proves that nothing more arrives for `recorder`: a second client's request to the same
    // server is answered after everything the first one could still have sent.
    // A slow path makes the probe wait as long as the requests it stands behind.
    void expectNothingMoreFor(const std::shared_ptr<Recorder>& recorder, size_t eventsSoFar,
                              const std::string& path = "channel.php") {
        // The probe gets its own recorder, so its completion is not counted against the recorder
        // being checked.
        auto probeDelegate = std::make_shared<Recorder>();
        auto probe = Communication::init(probeDelegate);
        probe->startRequestGet(backend.frontBase() + path, "probe");
        ASSERT_TRUE(waitForEnds(1, probeDelegate));
        // Drains anything already posted to the main loop before counting, so a late callback
        // queued behind the probe's would still show up.
        loop->runUntilIdle();
        // On failure, the message lists the kinds that did arrive.
        EXPECT_EQ(recorder->events.size(), eventsSoFar) << ::testing::PrintToString(recorder->kinds());
    }

    testing_support::TestSandbox sandbox;
    base::ScopedManualMainLoop loop;
    SampleBackend backend;
    std::shared_ptr<Recorder> delegate;
    std::shared_ptr<Communication> client;
};

// Header names are compared case-insensitively, so "connection" matches "Connection". The first
// match wins, and a missing header yields an empty string.
std::string headerValue(const nlohmann::json& headers, const std::string& name) {
    for (const auto& [key, value] : headers.items()) {
        if (base::Text::toLower(key) == base::Text::toLower(name)) return value.get<std::string>();
    }
    return {};
}

}  // namespace

// --- envelope GET ---

TEST_F(CommunicationTest, EnvelopeGetSendsVersionAppDeviceThenParametersInOrder) {
    // The expected address puts the envelope first (v, app, deviceid) and then the caller's
    // parameters in the order given. The integer `mp` 1 appears as "1".
    const std::string url = backend.frontBase() + "detail.php";
    client->startRequestGet(url, "detail", {{"id", "1001"}, {"mp", 1}});

    // The same identifier the client embeds is the one the backend must report back.
    const std::string device = base::Device::vendorIdentifier();
    EXPECT_EQ(client->urlStr(), url + "?v=" + base::Bundle::shortVersion() + "&app=" + base::Bundle::identifier() +
                                    "&deviceid=" + device + "&id=1001&mp=1");
    EXPECT_EQ(client->requestKey(), std::optional<std::string>("detail"));
    // `requestParams` keeps what the caller passed, without the envelope fields.
    EXPECT_EQ(client->requestParams()["id"], "1001");

    ASSERT_TRUE(waitForEnds(1));
    ASSERT_EQ(delegate->kinds(), std::vector<std::string>{"succeed"});
    const auto& reply = delegate->events[0].reply;
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200u);
    EXPECT_EQ(reply->requestKey, std::optional<std::string>("detail"));
    EXPECT_TRUE(reply->data.is_object());
    // The client's `apiRes` is the very object handed to the delegate, not a copy with the same
    // contents.
    EXPECT_EQ(client->apiRes(), reply);

    const auto sent = lastRequestTo("/detail.php");
    ASSERT_TRUE(sent.is_object());
    EXPECT_EQ(sent["method"], "GET");
    // `target` is the path and query exactly as received, which proves the parameter order
    // survives on the wire, not just in `urlStr`.
    EXPECT_EQ(sent["target"], "/detail.php?v=" + base::Bundle::shortVersion() + "&app=" + base::Bundle::identifier() +
                                  "&deviceid=" + device + "&id=1001&mp=1");
    EXPECT_EQ(sent["query"]["v"], base::Bundle::shortVersion());
    EXPECT_EQ(sent["query"]["app"], base::Bundle::identifier());
    EXPECT_EQ(sent["query"]["deviceid"], device);
    EXPECT_EQ(sent["query"]["id"], "1001");
    // Query values are text, so the number 1 arrives as "1".
    EXPECT_EQ(sent["query"]["mp"], "1");
    // Persistent connections are off for every request.
    EXPECT_NE(base::Text::toLower(headerValue(sent["headers"], "Connection")), "keep-alive");
}

// Each case pairs a path with the separator the envelope must use after it.
TEST_F(CommunicationTest, EnvelopeJoinsAnExistingQueryAndNeedsNoParameters) {
    struct Case {
        std::string path;
        std::string joiner;
    };
    // "channel.php" has no query and gets "?v=". "channel.php?page=2" already has one and gets
    // "&v=". Both requests run on one client, back to back.
    for (const Case& c : {Case{"channel.php", "?v="}, Case{"channel.php?page=2", "&v="}}) {
        const std::string url = backend.frontBase() + c.path;
        client->startRequestGet(url, std::nullopt);
        // Compares only the prefix up to and including the separator, since the rest varies with
        // the bundle and device.
        EXPECT_EQ(client->urlStr().substr(0, url.size() + c.joiner.size()), url + c.joiner) << c.path;
        // With no parameters, deviceid is the last field of the address.
        EXPECT_TRUE(base::Text::endsWith(client->urlStr(), "&deviceid=" + base::Device::vendorIdentifier()));
    }
    ASSERT_TRUE(waitForEnds(2));
    const auto sent = lastRequestTo("/channel.php");
    EXPECT_EQ(sent["query"]["deviceid"], base::Device::vendorIdentifier());
}

// The "hostile" value holds '&' and '=' that, sent unescaped, would add a second deviceid and an
// id. The other value is non-ASCII text with a space, a plus sign and a percent sign, all of which
// must be percent-encoded to survive.
TEST_F(CommunicationTest, HostileAndChineseValuesArriveAsOneValueEach) {
    const std::string hostile = "x&deviceid=EVIL&id=2";
    const std::string chinese = "你好 世界+100%";
    client->startRequestGet(backend.frontBase() + "search.php", "search",
                            {{"q", chinese}, {"note", hostile}, {"a=b", "c"}});
    ASSERT_TRUE(waitForEnds(1));

    const auto sent = lastRequestTo("/search.php");
    EXPECT_EQ(sent["query"]["deviceid"], base::Device::vendorIdentifier());
    EXPECT_EQ(sent["query"]["note"], hostile);
    EXPECT_EQ(sent["query"]["q"], chinese);
    EXPECT_EQ(sent["query"]["a=b"], "c");
    // No `id` key proves the "&id=2" inside the value was not split off into its own parameter.
    EXPECT_FALSE(sent["query"].contains("id"));
    // The envelope's own deviceid stays the only one in the address.
    EXPECT_FALSE(base::Text::contains(client->urlStr(), "&deviceid=EVIL"));
}

// On the main thread a synchronous start returns only after the reply is parsed, so `apiRes` can
// be read right away with no loop run.
TEST_F(CommunicationTest, SynchronousGetOnTheMainThreadIsHandledBeforeItReturns) {
    // The start-up's way: a client without a delegate, made synchronous and decrypting.
    auto startup = Communication::init();
    // A client made without a delegate starts with decryption, synchronous mode and raw fetch all
    // off.
    EXPECT_FALSE(startup->needDecrypt());
    EXPECT_FALSE(startup->isSync());
    EXPECT_FALSE(startup->webFetch());
    startup->setIsSync(true);
    startup->setNeedDecrypt(true);
    startup->startRequestGet(backend.frontBase() + "init.php", std::nullopt, {{"id", "0"}, {"t", 1}, {"p", 0}});
    ASSERT_TRUE(startup->apiRes());
    EXPECT_EQ(startup->apiRes()->status, 200u);
    EXPECT_TRUE(startup->apiRes()->data.is_object());
    // A start without a key yields a reply whose key is empty.
    EXPECT_EQ(startup->apiRes()->requestKey, std::nullopt);

    // With a delegate, the callback has run too.
    client->setIsSync(true);
    client->startRequestGet(backend.frontBase() + "channel.php", "channel");
    EXPECT_EQ(delegate->kinds(), std::vector<std::string>{"succeed"});
}

// Off the main thread the caller reads the finished transfer from `getRequest()` after joining the
// worker thread.
TEST_F(CommunicationTest, SynchronousGetOffTheMainThreadLeavesTheRequestToTheCaller) {
    // The splash-data way: plain JSON, read from the request object after the call.
    auto splash = Communication::init();
    splash->setIsSync(true);
    std::thread worker([&] { splash->startRequestGet(backend.frontBase() + "inmobi_splash_request.php", std::nullopt); });
    worker.join();
    ASSERT_TRUE(splash->getRequest());
    EXPECT_FALSE(splash->getRequest()->error().has_value());
    EXPECT_EQ(splash->getRequest()->responseStatusCode(), 200);
    // Parsing with exceptions off turns a bad or missing body into a discarded value, so
    // `is_object()` fails instead of throwing. A missing body becomes "".
    auto body = nlohmann::json::parse(splash->getRequest()->responseString().value_or(""), nullptr, false);
    EXPECT_TRUE(body.is_object());
    // Runs the loop so anything posted during the transfer is handled inside this test, not during
    // teardown.
    loop->runUntilIdle();
}

TEST_F(CommunicationTest, SynchronousGetOffTheMainThreadSendsNothingToTheMainThread) {
    // Whatever the client's set-up, the main thread must not touch apiRes or call the delegate
    // later: the other thread may be reading the client while the main loop runs.
    struct Case {
        // Each case combines a mode (envelope with decryption, plain JSON, raw fetch) with an
        // endpoint that serves that kind of body.
        const char* name;
        bool raw;
        bool decrypt;
        const char* path;
    };
    for (const Case& c : {Case{"envelope", false, true, "channel.php"},
                          Case{"plain json", false, false, "inmobi_splash_request.php"},
                          Case{"raw fetch", true, false, "detail.php"}}) {
        // A fresh recorder and client per case, so one case's events cannot be mistaken for
        // another's.
        auto recorder = std::make_shared<Recorder>();
        auto offMain = Communication::init(recorder);
        offMain->setIsSync(true);
        offMain->setWebFetch(c.raw);
        offMain->setNeedDecrypt(c.decrypt);
        // The worker captures `c` and `offMain` by reference. Both outlive it because it is joined
        // on the next line.
        std::thread worker([&] { offMain->startRequestGet(backend.frontBase() + c.path, "k"); });
        worker.join();
        ASSERT_TRUE(offMain->getRequest()) << c.name;
        EXPECT_EQ(offMain->getRequest()->responseStatusCode(), 200) << c.name;
        EXPECT_TRUE(offMain->getRequest()->responseString().has_value()) << c.name;

        // The transfer's events were posted while it ran; running the loop delivers any that were.
        loop->runUntilIdle();
        // After the loop has run, the client still holds no parsed reply and its delegate has
        // heard nothing, in every mode.
        EXPECT_EQ(offMain->apiRes(), nullptr) << c.name;
        EXPECT_EQ(recorder->events.size(), 0u) << c.name << ": " << ::testing::PrintToString(recorder->kinds());
    }
}

// With decryption off, the body is parsed as plain JSON. This endpoint's reply is an array, not
// the envelope's object.
TEST_F(CommunicationTest, PlainJsonClientReadsUnencryptedReplies) {
    client->setNeedDecrypt(false);
    client->startRequestGet(backend.frontBase() + "inmobi_splash_request.php", "splash");
    ASSERT_TRUE(waitForEnds(1));
    ASSERT_EQ(delegate->kinds(), std::vector<std::string>{"succeed"});
    ASSERT_TRUE(delegate->events[0].reply);
    EXPECT_EQ(delegate->events[0].reply->status, 200u);
    EXPECT_TRUE(delegate->events[0].reply->data.is_array());
}

// --- POST ---

TEST_F(CommunicationTest, PostSendsAppFirstThenFieldsInOrderAndIsNeverSynchronous) {
    // The sync flag is set before the POST to show that it is ignored for this method.
    client->setIsSync(true);
    // Values mix text and numbers. The integer id 1001 must arrive as the text "1001", and the '&'
    // and '=' inside `bid` must stay inside its value.
    client->startRequestPost(backend.backBase() + "add_fav_dovenkar.php", "fav",
                             {{"v", "3.2.1"}, {"dt", "令牌+/="}, {"a", "add"}, {"id", 1001}, {"bid", "中文 标题&x=y"}});
    // Asynchronous whatever isSync says: nothing has arrived yet.
    EXPECT_TRUE(delegate->events.empty());
    // A POST keeps the bare address: no envelope query is added.
    EXPECT_EQ(client->urlStr(), backend.backBase() + "add_fav_dovenkar.php");
    // The POST request object exists as soon as the start returns, before any reply.
    ASSERT_TRUE(client->postRequest());

    ASSERT_TRUE(waitForEnds(1));
    ASSERT_EQ(delegate->kinds(), std::vector<std::string>{"succeed"});
    EXPECT_EQ(client->apiRes()->requestKey, std::optional<std::string>("fav"));

    const auto sent = lastRequestTo("/add_fav_dovenkar.php");
    // The backend records which of its two bases received the request. A POST to `backBase()` must
    // reach the "back" one.
    EXPECT_EQ(sent["server"], "back");
    EXPECT_EQ(sent["method"], "POST");
    // `app` is added first. The caller's own `v` is sent as given and does not come from the
    // bundle.
    const nlohmann::json order = nlohmann::json::array({{"app", base::Bundle::identifier()}, {"v", "3.2.1"},
                                                        {"dt", "令牌+/="}, {"a", "add"}, {"id", "1001"},
                                                        {"bid", "中文 标题&x=y"}});
    EXPECT_EQ(sent["formOrder"], order);
    // A POST sends no deviceid, in the query or anywhere checked here.
    EXPECT_FALSE(sent["query"].contains("deviceid"));
}

// --- replies and failures ---

enum class Outcome { Reply, NoReply, Failed };

// One row of the failure table. It says how the backend is made to misbehave, whether the request
// is a raw fetch, and what the delegate and `apiRes` must show afterwards.
struct FailureCase {
    const char* name;
    // Tested by its first character. An empty string leaves the endpoint answering normally.
    const char* mode;  // the backend's switch; "" for none
    // Extra settings passed to the backend with the mode, such as a status code.
    std::map<std::string, std::string> extra;
    bool raw;
    Outcome expected;
    // Checked only when non-zero, so raw-fetch rows, whose reply status is 0, leave it at 0.
    uint64_t apiResStatus;  // status left in apiRes (0: none or not checked)
};

// Lets gtest print a row by its name instead of dumping the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CommunicationFailureTable : public CommunicationTest, public ::testing::WithParamInterface<FailureCase> {};

// Runs one row: configure the backend, start a GET, wait for exactly one end, then check the last
// event. For a raw fetch, a headers event can come before it.
TEST_P(CommunicationFailureTable, ReportsAsTheTableSays) {
    const auto& c = GetParam();
    if (*c.mode) backend.fail("detail.php", c.mode, c.extra);
    client->setWebFetch(c.raw);
    client->startRequestGet(backend.frontBase() + "detail.php", "detail", {{"id", "1001"}});
    ASSERT_TRUE(waitForEnds(1));

    const auto& last = delegate->events.back();
    switch (c.expected) {
    case Outcome::Reply:
        ASSERT_EQ(last.kind, "succeed");
        ASSERT_TRUE(last.reply);
        EXPECT_EQ(last.reply->requestKey, std::optional<std::string>("detail"));
        break;
    // A body that arrives but cannot be decoded or parsed is reported as a success with a null
    // reply, and the client keeps no `apiRes`.
    case Outcome::NoReply:
        EXPECT_EQ(last.kind, "succeed");
        EXPECT_EQ(last.reply, nullptr);
        EXPECT_EQ(client->apiRes(), nullptr);
        break;
    case Outcome::Failed:
        EXPECT_EQ(last.kind, "fail");
        break;
    }
    // For status rows, a failure still leaves the parsed reply in `apiRes`, with the backend's
    // status.
    if (c.apiResStatus) {
        ASSERT_TRUE(client->apiRes());
        EXPECT_EQ(client->apiRes()->status, c.apiResStatus);
    }
    // Whatever the outcome, the delegate hears exactly one success or failure.
    EXPECT_EQ(delegate->ends(), 1u);
}

// The name generator turns each row's name into the test name, so the names must be unique and
// contain only letters, digits and underscores. The "status" mode answers 500 unless `extra` gives
// another code, as in the 403 row.
INSTANTIATE_TEST_SUITE_P(
    Communication, CommunicationFailureTable,
    ::testing::Values(
        FailureCase{"Ok", "", {}, false, Outcome::Reply, 200},
        FailureCase{"Status500KeepsTheReply", "status", {}, false, Outcome::Failed, 500},
        FailureCase{"Status403KeepsTheReply", "status", {{"status", "403"}}, false, Outcome::Failed, 403},
        FailureCase{"EmptyBody", "empty", {}, false, Outcome::Failed, 0},
        FailureCase{"BadBase64", "badbase64", {}, false, Outcome::NoReply, 0},
        FailureCase{"Undecryptable", "undecryptable", {}, false, Outcome::NoReply, 0},
        FailureCase{"NotJson", "notjson", {}, false, Outcome::NoReply, 0},
        // The HTTP status is not looked at: an HTML error page is just an undecryptable body.
        FailureCase{"HttpErrorPage", "http", {}, false, Outcome::NoReply, 0},
        FailureCase{"DroppedConnection", "drop", {}, false, Outcome::Failed, 0},
        FailureCase{"RawFetchOfAnErrorPage", "http", {{"code", "404"}}, true, Outcome::Reply, 0},
        FailureCase{"RawFetchOfAnEmptyBody", "empty", {}, true, Outcome::Failed, 0},
        FailureCase{"RawFetchDropped", "drop", {}, true, Outcome::Failed, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A non-200 status is reported through the failure callback, yet `apiRes` keeps the parsed body,
// including its message and the request's key.
TEST_F(CommunicationTest, StatusOtherThan200KeepsItsDataInApiRes) {
    backend.fail("detail.php", "status", {{"status", "500"}});
    client->startRequestGet(backend.frontBase() + "detail.php", "detail");
    ASSERT_TRUE(waitForEnds(1));
    ASSERT_EQ(delegate->kinds(), std::vector<std::string>{"fail"});
    ASSERT_TRUE(client->apiRes());
    EXPECT_EQ(client->apiRes()->status, 500u);
    EXPECT_TRUE(client->apiRes()->data.contains("message"));
    EXPECT_EQ(client->apiRes()->requestKey, std::optional<std::string>("detail"));
}

// The previous time-out is saved and restored before any ASSERT, because an ASSERT returns early
// and would otherwise leave 0.5 s as the default for later tests.
TEST_F(CommunicationTest, TimeOutFails) {
    const double previous = http::HttpClient::defaultTimeout();
    http::HttpClient::setDefaultTimeout(0.5);
    // The backend waits 5 s against a 0.5 s time-out, so the request ends by timing out.
    backend.fail("detail.php", "slow", {{"seconds", "5"}});
    client->startRequestGet(backend.frontBase() + "detail.php", "detail");
    const bool ended = waitForEnds(1);
    http::HttpClient::setDefaultTimeout(previous);
    ASSERT_TRUE(ended);
    EXPECT_EQ(delegate->kinds(), std::vector<std::string>{"fail"});
}

// A reply that trickles (a byte every 0.3 s: never a pause, the whole would take minutes) fails at
// about the client's time-out, whatever the request; one that comes steadily above the rate floor
// is read however long it takes, unless a synchronous GET holds its thread past the time-out
// counted from its start.
TEST_F(CommunicationTest, ATricklingReplyFailsASteadySlowOneIsReadUnlessItHoldsItsThread) {
    // `steady` picks the backend's rate. `fails` is the expected end: a time-out error rather than
    // a success.
    struct Case {
        const char* name;
        const char* endpoint;
        bool post;
        bool sync;
        bool raw;
        bool steady;
        bool fails;
    };
    // Restores the process-wide time-out in its destructor, so an ASSERT that leaves the test
    // early cannot leak the 1 s value.
    struct ShortTimeOut {
        double previous = http::HttpClient::defaultTimeout();
        ShortTimeOut() { http::HttpClient::setDefaultTimeout(1); }
        ~ShortTimeOut() { http::HttpClient::setDefaultTimeout(previous); }
    } shortTimeOut;
    // About 12 KB enveloped: some 4 s at 3 KB/s, four time-outs.
    nlohmann::json big = nlohmann::json::array();
    // 150 entries, each with a 40-character title whose letter cycles through 'a' to 'z'. Only
    // detail.php gets this data; the other endpoints serve their own.
    for (int i = 0; i < 150; ++i) big.push_back({{"id", i}, {"title", std::string(40, 'a' + i % 26)}});
    backend.setData("detail.php", {{"list", big}});
    for (const Case& c : {Case{"synchronous get", "init.php", false, true, false, false, true},
                          Case{"get", "detail.php", false, false, false, false, true},
                          Case{"raw fetch", "detail.php", false, false, true, false, true},
                          Case{"post", "add_fav_dovenkar.php", true, false, false, false, true},
                          Case{"get, steady", "detail.php", false, false, false, true, false},
                          Case{"raw fetch, steady", "detail.php", false, false, true, true, false},
                          Case{"synchronous get, steady", "detail.php", false, true, false, true, true}}) {
        SCOPED_TRACE(c.name);
        // Steady sends 300 bytes every 0.1 s, about 3,000 bytes a second. The other setting sends
        // one byte every 0.3 s.
        if (c.steady) backend.fail(c.endpoint, "trickle", {{"seconds", "0.1"}, {"bytes", "300"}});
        else backend.fail(c.endpoint, "trickle", {{"seconds", "0.3"}});
        client->setIsSync(c.sync);
        client->setWebFetch(c.raw);
        // The same client is reused across cases, so the wait counts ends beyond those already
        // heard.
        const size_t before = delegate->ends();
        if (c.post) client->startRequestPost(backend.backBase() + c.endpoint, "key", {{"id", "1"}});
        else client->startRequestGet(backend.frontBase() + c.endpoint, "key");
        ASSERT_TRUE(waitForEnds(before + 1));
        // The time-out error is read from the request object of whichever method the case used.
        const auto& request = c.post ? client->postRequest() : client->getRequest();
        if (c.fails) {
            EXPECT_EQ(delegate->kinds().back(), "fail");
            ASSERT_TRUE(request->error());
            EXPECT_EQ(request->error()->code, http::HttpRequest::kErrorTimedOut);
            // Bytes were read, so the request did not fail before any data; it timed out while
            // data was still trickling.
            EXPECT_GT(request->totalBytesRead(), 0) << "ended by a stall, not by its rate or deadline";
        } else {
            EXPECT_EQ(delegate->kinds().back(), "succeed") << (request->error() ? request->error()->description : "");
            // More than 9,000 bytes shows most of the roughly 12 KB reply arrived before success
            // was reported.
            EXPECT_GT(request->totalBytesRead(), 9000);
        }
        // Puts the endpoint back to normal, so the next case and the follow-up request start
        // clean.
        backend.fail(c.endpoint, "ok");
    }
    // The client goes on with its next request.
    client->setIsSync(false);
    client->setWebFetch(false);
    const size_t before = delegate->ends();
    client->startRequestGet(backend.frontBase() + "detail.php", "key");
    ASSERT_TRUE(waitForEnds(before + 1));
    EXPECT_EQ(delegate->kinds().back(), "succeed");
}

TEST_F(CommunicationTest, EndlessReplyFailsAtTheSizeCap) {
    struct Case {
        const char* name;
        bool post;
        bool sync;
    };
    for (const Case& c : {Case{"get", false, false}, Case{"post", true, false}, Case{"sync get", false, true}}) {
        SCOPED_TRACE(c.name);
        // Makes whichever endpoint this case calls stream without end.
        backend.fail(c.post ? "add_fav_dovenkar.php" : "detail.php", "endless");
        client->setIsSync(c.sync);
        const size_t before = delegate->ends();
        if (c.post) client->startRequestPost(backend.backBase() + "add_fav_dovenkar.php", "fav", {{"id", "1"}});
        else client->startRequestGet(backend.frontBase() + "detail.php", "detail");
        ASSERT_TRUE(waitForEnds(before + 1));
        EXPECT_EQ(delegate->kinds().back(), "fail");
        // The size error is read from the request object of the method used.
        const auto& request = c.post ? client->postRequest() : client->getRequest();
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code, http::HttpRequest::kErrorBodyTooLarge);
        // The body kept is at most 4 MiB, 4,194,304 bytes, however much the backend sent.
        EXPECT_LE(request->responseData().size(), 4u * 1024 * 1024);
    }
}

TEST_F(CommunicationTest, ReplyLargerThanTheOldCipherBufferSucceeds) {
    // About 600 KB of JSON, far past the 204,800 bytes the cipher once allowed.
    nlohmann::json episodes = nlohmann::json::array();
    for (int i = 0; i < 4000; ++i) {
        // Each entry carries a long non-ASCII title and a media address, so 4000 of them build a
        // reply of several hundred kilobytes.
        episodes.push_back({{"id", std::to_string(500000 + i)}, {"title", "第" + std::to_string(i + 1) + "集 很长的标题文字"},
                            {"number", i + 1}, {"m3u8", "http://127.0.0.1/media/" + std::to_string(i) + ".m3u8"}});
    }
    backend.setData("detail.php", {{"episodes", episodes}});
    client->startRequestGet(backend.frontBase() + "detail.php", "detail");
    ASSERT_TRUE(waitForEnds(1));
    ASSERT_EQ(delegate->kinds(), std::vector<std::string>{"succeed"});
    ASSERT_TRUE(delegate->events[0].reply);
    // The raw body is compared against 204800 * 4 / 3, which is 273,066 in integer arithmetic.
    EXPECT_GT(client->getRequest()->responseData().size(), 204800u * 4 / 3);
    // All 4000 entries survive decoding and parsing.
    EXPECT_EQ(delegate->events[0].reply->data["episodes"].size(), 4000u);
}

// --- raw fetch ---

TEST_F(CommunicationTest, RawFetchKeepsTheAddressSendsItsHeadersAndReportsHeadersFirst) {
    // Raw fetch is turned on, and the address already carries a query.
    client->setWebFetch(true);
    const std::string url = backend.frontBase() + "detail.php?id=7";
    // The extra parameter is passed to show that a raw fetch ignores parameters.
    client->startRequestGet(url, "page", {{"ignored", "1"}});
    // A raw fetch sends the address exactly as given, with no envelope and without the ignored
    // parameter.
    EXPECT_EQ(client->urlStr(), url);
    ASSERT_TRUE(waitForEnds(1));

    // A raw fetch reports the response headers before its single success.
    ASSERT_EQ(delegate->kinds(), (std::vector<std::string>{"headers", "succeed"}));
    EXPECT_FALSE(delegate->events[0].headers.empty());
    const auto& reply = delegate->events[1].reply;
    ASSERT_TRUE(reply);
    // A raw reply has status 0 and holds the body text as a string, without decryption.
    EXPECT_EQ(reply->status, 0u);
    EXPECT_EQ(reply->requestKey, std::optional<std::string>("page"));
    // The body as it came: the enveloped text, not decrypted.
    EXPECT_EQ(reply->data, client->getRequest()->responseString().value());

    const auto sent = lastRequestTo("/detail.php");
    // Only the address's own `id` reached the backend, with no envelope fields and no ignored
    // parameter.
    EXPECT_EQ(sent["query"], nlohmann::json({{"id", "7"}}));
    // A raw fetch sends the client's fixed user agent and accepts any content type.
    EXPECT_EQ(headerValue(sent["headers"], "User-Agent"), Communication::kWebFetchUserAgent);
    EXPECT_EQ(headerValue(sent["headers"], "Accept"), "*/*");
}

// Only raw fetches report headers. An envelope request yields a single success event.
TEST_F(CommunicationTest, EnvelopeRequestsReportNoHeaders) {
    client->startRequestGet(backend.frontBase() + "channel.php", "channel");
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(delegate->kinds(), std::vector<std::string>{"succeed"});
}

// The header callback cancels the transfer. The 512 KiB body keeps it running when the headers
// arrive, so the cancel lands mid-transfer.
TEST_F(CommunicationTest, CancelFromInsideTheHeaderEventStopsEverything) {
    client->setWebFetch(true);
    delegate->onHeaders = [](const std::shared_ptr<Communication>& c) { c->cancelRequest(); };
    backend.setData("detail.php", {{"filler", std::string(512 * 1024, 'x')}});
    client->startRequestGet(backend.frontBase() + "detail.php", "media");
    // Waits for the first event, the headers, before proving that nothing follows.
    ASSERT_TRUE(loop->waitUntil([&] { return !delegate->events.empty(); }));
    expectNothingMoreFor(delegate, 1);
    // The headers remain the only event: no success or failure arrives after the cancel.
    EXPECT_EQ(delegate->kinds(), std::vector<std::string>{"headers"});
}

// --- several requests, cancel, release ---

TEST_F(CommunicationTest, TwoGetsBackToBackBothReportWithTheirOwnKeys) {
    // Two starts on one client without waiting between them.
    client->startRequestGet(backend.frontBase() + "index_focus.php", "focus");
    client->startRequestGet(backend.frontBase() + "index_lists.php", "lists");
    // The client's key reflects the latest start.
    EXPECT_EQ(client->requestKey(), std::optional<std::string>("lists"));
    ASSERT_TRUE(waitForEnds(2));

    // A set is used because the two replies may finish in either order.
    std::set<std::string> keys;
    for (const auto& e : delegate->events) {
        ASSERT_EQ(e.kind, "succeed");
        ASSERT_TRUE(e.reply);
        keys.insert(e.reply->requestKey.value_or(""));
        // While its callback runs, the client's key is the reported request's own.
        EXPECT_EQ(e.communicationKey, e.reply->requestKey);
    }
    EXPECT_EQ(keys, (std::set<std::string>{"focus", "lists"}));
}

// A failure carries no reply: the client's key is the only way to tell which request failed, and
// a later request on the same client (a favourite POST during a probe) must not hide it.
TEST_F(CommunicationTest, AFailureIsReportedUnderTheFailingRequestsOwnKey) {
    // The GET's connection is dropped, so it fails while the POST started after it succeeds.
    backend.fail("detail.php", "drop");
    client->setWebFetch(true);
    client->startRequestGet(backend.frontBase() + "detail.php", "check_type");
    client->startRequestPost(backend.backBase() + "add_fav_dovenkar.php", "favourite", {{"id", "1"}});
    // The key has already moved on to the POST when the GET fails.
    EXPECT_EQ(client->requestKey(), std::optional<std::string>("favourite"));
    ASSERT_TRUE(waitForEnds(2));
    std::map<std::string, std::string> keyByKind;
    // Each kind occurs once here, so the map holds the key seen during the one failure and the one
    // success.
    for (const auto& e : delegate->events) {
        if (e.kind != "headers") keyByKind[e.kind] = e.communicationKey.value_or("");
    }
    EXPECT_EQ(keyByKind["fail"], "check_type");
    EXPECT_EQ(keyByKind["succeed"], "favourite");
}

// The body is 512 KiB against a raw limit of 64 KiB, so the fetch fails with the size error.
TEST_F(CommunicationTest, RawFetchPastTheBodyLimitFailsWithItsOwnError) {
    backend.setData("detail.php", {{"filler", std::string(512 * 1024, 'x')}});
    client->setWebFetch(true);
    client->setMaxRawBodyBytes(64 * 1024);
    client->startRequestGet(backend.frontBase() + "detail.php", "big");
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(delegate->kinds().back(), "fail");
    ASSERT_TRUE(client->getRequest()->error());
    EXPECT_EQ(client->getRequest()->error()->code, http::HttpRequest::kErrorBodyTooLarge);

    // Under the limit the body arrives whole.
    client->setMaxRawBodyBytes(1024 * 1024);
    client->startRequestGet(backend.frontBase() + "detail.php", "big");
    ASSERT_TRUE(waitForEnds(2));
    EXPECT_EQ(delegate->kinds().back(), "succeed");
    // The raw reply is the body text, longer than 524,288 bytes of filler.
    EXPECT_GT(delegate->events.back().reply->data.get<std::string>().size(), 512u * 1024);
}

// The first request finishes before the second starts, so the two replies cannot be confused.
TEST_F(CommunicationTest, StartWithoutKeyKeepsThePreviousKeyButTheReplyHasNone) {
    client->startRequestGet(backend.frontBase() + "channel.php", "first");
    ASSERT_TRUE(waitForEnds(1));
    client->startRequestGet(backend.frontBase() + "channel.php", std::nullopt);
    // Starting without a key leaves the client's previous key in place.
    EXPECT_EQ(client->requestKey(), std::optional<std::string>("first"));
    ASSERT_TRUE(waitForEnds(2));
    ASSERT_TRUE(delegate->events[1].reply);
    // The reply still records that this start had no key.
    EXPECT_EQ(delegate->events[1].reply->requestKey, std::nullopt);
}

// Two slow GETs and a POST are started, then cancelled together before any of them can answer.
TEST_F(CommunicationTest, CancelSilencesEveryRunningRequest) {
    backend.fail("detail.php", "slow", {{"seconds", "1"}});
    backend.fail("ac.php", "slow", {{"seconds", "1"}});
    client->startRequestGet(backend.frontBase() + "detail.php", "earlier");
    client->startRequestGet(backend.frontBase() + "ac.php", "later");
    client->startRequestPost(backend.backBase() + "add_device_dovenkar.php", "post", {{"v", "1"}});
    client->cancelRequest();
    // The probe goes to ac.php, one of the slow endpoints, so it waits as long as the cancelled
    // requests would have.
    expectNothingMoreFor(delegate, 0, "ac.php");
}

// The client is released while its slow request is still running.
TEST_F(CommunicationTest, ReleasingTheClientSilencesItsRequests) {
    backend.fail("detail.php", "slow", {{"seconds", "1"}});
    client->startRequestGet(backend.frontBase() + "detail.php", "detail");
    client.reset();
    expectNothingMoreFor(delegate, 0, "detail.php");
}

// With the delegate cleared, the request still runs and fills `apiRes`. It just tells no one.
TEST_F(CommunicationTest, ClearedOrGoneDelegateHearsNothingAndNothingBreaks) {
    client->setRequestDelegate(nullptr);
    client->startRequestGet(backend.frontBase() + "channel.php", "channel");
    // Waits on `apiRes` because no callback will arrive to signal the end.
    ASSERT_TRUE(loop->waitUntil([&] { return client->apiRes() != nullptr; }));
    EXPECT_TRUE(delegate->events.empty());

    // A delegate that is released while its request runs.
    auto shortLived = std::make_shared<Recorder>();
    client->setRequestDelegate(shortLived);
    client->startRequestGet(backend.frontBase() + "detail.php", "detail");
    // The only strong reference to the new delegate is dropped while its request is in flight.
    shortLived.reset();
    // The request still completes into `apiRes` under its own key.
    ASSERT_TRUE(loop->waitUntil([&] { return client->apiRes() && client->apiRes()->requestKey == "detail"; }));
}

// A weak pointer watches the client's lifetime without keeping it alive.
TEST_F(CommunicationTest, DelegateMayDropItsClientFromInsideTheCallback) {
    std::weak_ptr<Communication> weak = client;
    // The hook drops the fixture's reference from inside the callback. The callback's own argument
    // still holds the client until the callback returns.
    delegate->onEnd = [&](const std::shared_ptr<Communication>&) { client.reset(); };
    client->startRequestGet(backend.frontBase() + "channel.php", "channel");
    ASSERT_TRUE(waitForEnds(1));
    loop->runUntilIdle();
    // Once the loop settles, nothing else owns the client.
    EXPECT_TRUE(weak.expired());
}

TEST_F(CommunicationTest, TheReplyHandedToTheDelegateStaysItsOwnWhileTheClientMovesOn) {
    // A receiver that starts the next request (here a synchronous one) from inside the callback
    // and then goes on reading the reply it was given.
    class Chaining : public RequestDelegate {
    public:
        // The second request is synchronous on the main thread, so its success callback runs
        // inside `startRequestGet`. The `nested` flag makes that inner call return at once.
        void apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                                  const std::shared_ptr<Communication>& communication) override {
            if (nested) return;
            nested = true;
            communication->setIsSync(true);
            communication->startRequestGet(next, "second");
            // The reply given for the first request is read after the second has finished. A null
            // reply records "(none)", so the wait below still ends.
            keyAfterNext = response ? response->requestKey : std::optional<std::string>("(none)");
        }
        std::string next;
        bool nested = false;
        std::optional<std::string> keyAfterNext;
    };
    auto chaining = std::make_shared<Chaining>();
    chaining->next = backend.frontBase() + "ac.php";
    // A separate client bound to the chaining delegate, not the fixture's.
    auto chained = Communication::init(chaining);
    chained->startRequestGet(backend.frontBase() + "channel.php", "first");
    ASSERT_TRUE(loop->waitUntil([&] { return chaining->keyAfterNext.has_value(); }));
    // The first reply still carries its own key after the client has handled a second request.
    EXPECT_EQ(chaining->keyAfterNext, std::optional<std::string>("first"));
    ASSERT_TRUE(chained->apiRes());
    // The client's `apiRes` has moved on to the second reply.
    EXPECT_EQ(chained->apiRes()->requestKey, std::optional<std::string>("second"));
}

TEST_F(CommunicationTest, EndpointsOfTheSharedConfigurationReachTheBackend) {
    // Points both configured bases at the sample backend. `resetForTesting` lets the shared
    // configuration pick up the new values.
    base::Settings::set("frontend_base", backend.frontBase());
    base::Settings::set("backend_base", backend.backBase());
    ApiServerConfig::resetForTesting();
    auto& config = ApiServerConfig::sharedInstance();
    client->startRequestGet(config.API_Movie_View_Send(), "view", {{"id", "1001"}, {"action", "play"}});
    client->startRequestPost(config.API_Token_Send(), "token", {{"v", "1"}, {"dt", "abc"}, {"bid", "x"}});
    // The result is saved so the settings and configuration are restored before any ASSERT can
    // return early.
    const bool ended = waitForEnds(2);
    base::Settings::set("frontend_base", std::nullopt);
    base::Settings::set("backend_base", std::nullopt);
    ApiServerConfig::resetForTesting();
    ASSERT_TRUE(ended);
    EXPECT_EQ(delegate->kinds(), (std::vector<std::string>{"succeed", "succeed"}));
    // The view-send endpoint is reached on the backend's "back" base.
    EXPECT_EQ(lastRequestTo("/movieview.php")["server"], "back");
    // The token POST lands on /add_device_dovenkar.php with its dt field intact.
    EXPECT_EQ(lastRequestTo("/add_device_dovenkar.php")["form"]["dt"], "abc");
}
