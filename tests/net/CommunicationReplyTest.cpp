// The request client against bodies the backend never sends on purpose, served byte for byte by
// a loopback server: replies with missing fields, cipher text of non-UTF-8 bytes, HTTP errors.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/ApiResponse.h"
#include "net/Communication.h"
#include "net/NSString_DES.h"
#include "platform/base/Base64.h"
#include "platform/base/Bundle.h"
#include "platform/base/Crypto.h"
#include "platform/base/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/TestSandbox.h"

namespace {

using testing_support::LoopbackServer;

// Logs each delegate callback in arrival order in kinds. replies gains one entry per finished
// request, the response or nullptr on failure, so a non-empty replies means the request has ended.
class Recorder : public RequestDelegate {
public:
    void apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                              const std::shared_ptr<Communication>&) override {
        kinds.push_back("succeed");
        replies.push_back(response);
    }
    void apiRequestDidFailed(const std::shared_ptr<ApiResponse>&, const std::shared_ptr<Communication>&) override {
        kinds.push_back("fail");
        replies.push_back(nullptr);
    }
    void apiRequestdidReceiveResponseHeaders(const std::shared_ptr<Communication>&,
                                             const http::HeaderMap& responseHeaders) override {
        kinds.push_back("headers");
        headers = responseHeaders;
    }
    std::vector<std::string> kinds;
    std::vector<std::shared_ptr<ApiResponse>> replies;
    http::HeaderMap headers;
};

// DES-ECB-PKCS7 of arbitrary bytes, which the app's own encryption would first make valid UTF-8.
std::string sealBytes(const std::string& bytes) {
    // Encrypts the bytes directly and Base64-encodes them, so the body can decrypt to invalid
    // UTF-8. value() throws if encryption fails.
    return base::Base64::encode(base::Crypto::desEncrypt(bytes, appDESKey()).value());
}

// Uses the app's key, so the client under test decrypts what the server sends.
std::string seal(const std::string& text) { return encryptUseDESWithkey(text, appDESKey()).value(); }

class CommunicationReplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        delegate = std::make_shared<Recorder>();
        // The delegate is made first because init takes it.
        client = Communication::init(delegate);
    }
    // The key "k" comes back as the reply's requestKey. If no callback ends the request, waitUntil
    // returns false and the test fails.
    void get(const std::string& path, const std::optional<std::string>& key = "k") {
        client->startRequestGet(server.url(path), key);
        ASSERT_TRUE(loop->waitUntil([&] { return !delegate->replies.empty(); }));
    }

    // Members are built in this order and destroyed in reverse, so the client goes before the
    // server, the loop and the sandbox.
    testing_support::TestSandbox sandbox;
    base::ScopedManualMainLoop loop;
    LoopbackServer server;
    std::shared_ptr<Recorder> delegate;
    std::shared_ptr<Communication> client;
};

// Reply is a succeed callback that carries a response. NoReply is a succeed callback with no
// response, when the body cannot be decoded. Failed is the fail callback.
enum class Outcome { Reply, NoReply, Failed };

struct BodyCase {
    const char* name;
    std::string body;
    int httpStatus;
    Outcome expected;
    uint64_t status;      // of apiRes, when it holds a reply
    nlohmann::json data;  // of apiRes, when it holds a reply
};

// Prints a case by its name rather than by its cipher body.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class ReplyBodies : public CommunicationReplyTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(ReplyBodies, DecodeAsTheTableSays) {
    const auto& c = GetParam();
    server.on("/r.php", LoopbackServer::Response{.status = c.httpStatus, .body = c.body});
    get("r.php");
    ASSERT_EQ(delegate->kinds.size(), 1u);
    switch (c.expected) {
    case Outcome::Reply:
        EXPECT_EQ(delegate->kinds[0], "succeed");
        ASSERT_TRUE(delegate->replies[0]);
        EXPECT_EQ(delegate->replies[0]->requestKey, std::optional<std::string>("k"));
        break;
    case Outcome::NoReply:
        EXPECT_EQ(delegate->kinds[0], "succeed");
        EXPECT_EQ(delegate->replies[0], nullptr);
        // The client keeps no parsed reply either.
        EXPECT_EQ(client->apiRes(), nullptr);
        break;
    case Outcome::Failed:
        EXPECT_EQ(delegate->kinds[0], "fail");
        break;
    }
    // A non-zero status means apiRes must hold the parsed envelope, even in
    // OtherStatusKeepsItsData, where the request fails.
    if (c.status) {
        ASSERT_TRUE(client->apiRes());
        EXPECT_EQ(client->apiRes()->status, c.status);
        EXPECT_EQ(client->apiRes()->data, c.data);
    }
}

// Only the decoded body decides the outcome. A body that decodes but is not a status object, or
// text that is not strict Base64 such as the line break inserted at offset 8, gives a success with
// no reply, while an empty body fails. The lambda turns each case name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Communication, ReplyBodies,
    ::testing::Values(
        BodyCase{"StatusWithoutData", seal(R"({"status":200})"), 200, Outcome::Reply, 200, nullptr},
        BodyCase{"ChineseData", seal(R"({"status":200,"data":{"title":"你好"}})"), 200, Outcome::Reply, 200,
                 {{"title", "你好"}}},
        // The HTTP status is not looked at; the reply decides.
        BodyCase{"GoodReplyUnderHttp500", seal(R"({"status":200,"data":1})"), 500, Outcome::Reply, 200, 1},
        BodyCase{"OtherStatusKeepsItsData", seal(R"({"status":404,"data":{"message":"无"}})"), 200,
                 Outcome::Failed, 404, {{"message", "无"}}},
        BodyCase{"JsonArray", seal("[1,2]"), 200, Outcome::NoReply, 0, nullptr},
        BodyCase{"TruncatedJson", seal(R"({"status":200,"data":)"), 200, Outcome::NoReply, 0, nullptr},
        BodyCase{"NotUtf8", sealBytes("{\"status\":200,\"data\":\"\xff\xfe\"}"), 200, Outcome::NoReply, 0, nullptr},
        BodyCase{"PlainJsonWhereCipherIsExpected", R"({"status":200})", 200, Outcome::NoReply, 0, nullptr},
        BodyCase{"CipherWithLineBreak", seal(R"({"status":200,"data":"abcdefghijklmnop"})").insert(8, "\n"), 200,
                 Outcome::NoReply, 0, nullptr},
        BodyCase{"EmptyBody", "", 200, Outcome::Failed, 0, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommunicationReplyTest, EnvelopeQueryIsSentInOrderAndEscaped) {
    server.on("/q.php", LoopbackServer::Response{.body = seal(R"({"status":200})")});
    client->startRequestGet(server.url("q.php"), "k",
                            {{"q", "你 好"}, {"note", "x&deviceid=EVIL"}, {"n", 12}, {"f", 0.5}, {"b", true}});
    ASSERT_TRUE(loop->waitUntil([&] { return !delegate->kinds.empty(); }));
    const auto requests = server.requestsTo("/q.php");
    ASSERT_EQ(requests.size(), 1u);
    // The three fixed fields come first, then the given parameters in order. Values are
    // percent-encoded UTF-8 with space as %20, numbers are written plainly and true is written as
    // 1.
    EXPECT_EQ(requests[0].query, "v=" + base::Bundle::shortVersion() + "&app=" + base::Bundle::identifier() +
                                     "&deviceid=" + base::Device::vendorIdentifier() +
                                     "&q=%E4%BD%A0%20%E5%A5%BD&note=x%26deviceid%3DEVIL&n=12&f=0.5&b=1");
    // Escaping "&" and "=" keeps the note's text from adding a second deviceid.
    EXPECT_EQ(requests[0].params.count("deviceid"), 1u);
}

TEST_F(CommunicationReplyTest, RawFetchReportsHeadersAndKeepsAnErrorPage) {
    server.on("/page.html", LoopbackServer::Response{
                                .status = 404,
                                .body = "<html>没有</html>",
                                .contentType = "text/html; charset=utf-8",
                                .headers = {{"X-Probe", "1"}},
                            });
    // A raw fetch skips decryption and the envelope. The headers callback comes first, and the
    // body becomes data with status 0, even under HTTP 404.
    client->setWebFetch(true);
    get("page.html");
    ASSERT_EQ(delegate->kinds, (std::vector<std::string>{"headers", "succeed"}));
    // Header lookups succeed with either lower or capitalised names. Content-Length is the body's
    // UTF-8 byte count.
    EXPECT_EQ(delegate->headers["content-type"], "text/html; charset=utf-8");
    EXPECT_EQ(delegate->headers["x-probe"], "1");
    EXPECT_EQ(delegate->headers["Content-Length"], std::to_string(std::string("<html>没有</html>").size()));
    ASSERT_TRUE(delegate->replies[0]);
    EXPECT_EQ(delegate->replies[0]->data, "<html>没有</html>");
    EXPECT_EQ(delegate->replies[0]->status, 0u);
}

TEST_F(CommunicationReplyTest, FlagsSetAfterStartDoNotChangeHowItsReplyIsRead) {
    server.on("/r.php", LoopbackServer::Response{.body = seal(R"({"status":200,"data":"x"})")});
    client->startRequestGet(server.url("r.php"), "k");
    // Flags changed after the start do not reach the running request: its body is still decrypted
    // and read as an envelope.
    client->setWebFetch(true);
    client->setNeedDecrypt(false);
    ASSERT_TRUE(loop->waitUntil([&] { return !delegate->replies.empty(); }));
    ASSERT_EQ(delegate->kinds, std::vector<std::string>{"succeed"});
    ASSERT_TRUE(delegate->replies[0]);
    EXPECT_EQ(delegate->replies[0]->data, "x");
}

}  // namespace
