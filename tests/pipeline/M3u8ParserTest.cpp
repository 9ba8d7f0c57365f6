// The page resolver's logic on a scripted web view and the manual run loop; the probes go to a
// loopback server through the real request client.

#include <gtest/gtest.h>

#include <map>


#include <optional>
#include <random>
#include <string>
#include <vector>

#include "net/Communication.h"
#include "pipeline/M3u8Parser.h"
#include "platform/base/Base64.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Settings.h"
#include "platform/base/Text.h"
#include "platform/base/Timer.h"
#include "platform/base/UserDefaults.h"
#include "support/LoopbackServer.h"
#include "support/ScriptedWebView.h"
#include "support/TestSandbox.h"

using testing_support::LoopbackServer;
using testing_support::ScriptedWebView;

namespace {

struct RecordingParserDelegate : M3u8ParserDelegate {
    struct End {
        std::optional<std::string> error;
        std::optional<std::string> resultUrl;
        double time;
    };
    int starts = 0;
    std::vector<End> ends;

    void m3u8ParseWillStartParse(M3u8Parser&) override { ++starts; }
    void m3u8ParseDidCompleted(M3u8Parser& parser, const std::optional<std::string>& errorInfo) override {
        ends.push_back({errorInfo, parser.resultUrl(), base::RunLoop::main()->now()});
    }
};

LoopbackServer::Response reply(std::string body, int status = 200) {
    LoopbackServer::Response response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

LoopbackServer::Response stalled(std::string body, size_t afterBytes) {
    auto response = reply(std::move(body));
    response.stallAfterBytes = afterBytes;
    return response;
}

LoopbackServer::Response delayed(std::string body, double seconds) {
    auto response = reply(std::move(body));
    response.delaySeconds = seconds;
    return response;
}

std::string playlist(size_t length) {
    std::string text = "#EXTM3U\n#EXTINF:2,\nseg0.ts\n";
    text.resize(length, '#');
    return text;
}

class M3u8ParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        parser->setDelegate(delegate);
        parser->setPageUrl("http://127.0.0.1:9/episode.html");
        M3u8Parser::setAppBlackList(std::nullopt);
    }
    void TearDown() override {
        M3u8Parser::setAppBlackList(std::nullopt);
        base::Settings::clearOverrides();
    }

    bool ended() const { return !delegate->ends.empty(); }

    // Waits in real time until the resolver polls again or has ended (a probe or page fetch is
    // answered); the virtual clock stands still meanwhile.
    void settle() {
        ASSERT_TRUE(main->waitUntil([&] { return ended() || parser->fetchTimer(); }, 10));
    }

    // Runs the parse second by second until it ends or `seconds` have passed.
    void run(int seconds = 40) {
        for (int i = 0; i < seconds && !ended(); ++i) {
            settle();
            if (ended()) break;
            main->advance(1.0);
            main->runUntilIdle();
        }
        if (!ended()) settle();
    }

    testing_support::TestSandbox sandbox;
    base::ScopedManualMainLoop main;
    testing_support::ScopedScriptedWebViews views;
    LoopbackServer server;
    std::shared_ptr<M3u8Parser> parser = M3u8Parser::init();
    std::shared_ptr<RecordingParserDelegate> delegate = std::make_shared<RecordingParserDelegate>();
};

TEST_F(M3u8ParserTest, WithoutACandidateThe32ndTickEndsAfter31Evaluations) {
    parser->startParse();
    ASSERT_EQ(delegate->starts, 1);
    ASSERT_EQ(views.made.size(), 1u);
    auto view = views.last();
    EXPECT_EQ(view->loadedUrls, std::vector<std::string>{"http://127.0.0.1:9/episode.html"});
    EXPECT_TRUE(view->mediaPlaybackRequiresUserAction());
    EXPECT_FALSE(view->allowsInlineMediaPlayback());

    run();
    ASSERT_EQ(delegate->ends.size(), 1u);
    EXPECT_EQ(delegate->ends[0].error, std::optional<std::string>("fetch error!"));
    EXPECT_DOUBLE_EQ(delegate->ends[0].time, 32.0);
    ASSERT_EQ(view->evaluations.size(), 31u);
    for (size_t i = 0; i < view->evaluations.size(); ++i) {
        EXPECT_DOUBLE_EQ(view->evaluations[i].time, i + 1.0);
        EXPECT_EQ(view->evaluations[i].script, M3u8Parser::kDefaultScript);
    }
    // The end drops the view and leaves nothing running.
    EXPECT_FALSE(parser->webview());
    EXPECT_EQ(view->stopCount, 1);
    EXPECT_FALSE(view->delegate());
    main->advance(10);
    EXPECT_EQ(delegate->ends.size(), 1u);
    EXPECT_EQ(view->evaluations.size(), 31u);
}

TEST_F(M3u8ParserTest, ProbesByHeadersOrByBody) {
    struct Case {
        const char* name;
        LoopbackServer::Response response;
        bool passes;
    };
    const Case cases[] = {
        // Judged at the headers: the body is never waited for (it stalls after a few bytes).
        {"length 101 at the headers", stalled(std::string(101, 'x'), 0), true},
        {"large file at the headers", stalled(std::string(200000, 'x'), 10), true},
        {"length 100 without a playlist", reply(std::string(100, 'x')), false},
        {"51-character playlist", reply(playlist(51)), true},
        {"50-character playlist", reply(playlist(50)), false},
        {"#EXTINF without a following line", reply("#EXTM3U\n#EXTINF:2,\n\n" + std::string(40, '#')), false},
        {"not found page, small", reply("<html>missing</html>", 404), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/media/") + std::to_string(&c - cases) + "/index.m3u8";
        server.on(path, c.response);
        const std::string candidate = server.url(path) + "?token=a%20b&x=1";
        views.answer = [&](const std::string&) { return candidate; };
        delegate->ends.clear();
        const double started = main->now();

        parser->startParse();
        run();
        ASSERT_EQ(delegate->ends.size(), 1u);
        if (c.passes) {
            EXPECT_EQ(delegate->ends[0].error, std::nullopt);
            EXPECT_EQ(parser->resultUrl(), std::optional<std::string>(candidate));
            EXPECT_DOUBLE_EQ(delegate->ends[0].time - started, 1.0);
            EXPECT_EQ(server.requestCount(path), 1u);
        } else {
            // Every tick finds the candidate again and probes it: the budget still holds at 31.
            EXPECT_EQ(delegate->ends[0].error, std::optional<std::string>("fetch error!"));
            EXPECT_EQ(views.last()->evaluations.size(), 31u);
            EXPECT_EQ(server.requestCount(path), 31u);
            EXPECT_DOUBLE_EQ(delegate->ends[0].time - started, 32.0);
        }
        const auto probes = server.requestsTo(path);
        ASSERT_FALSE(probes.empty());
        EXPECT_EQ(probes.front().header("Accept"), "*/*");
    }
}

// The body test reads entries as the downloader does: an "#EXTINF:" line and, before the next one,
// a line that is neither blank nor begins with "#".
TEST(M3u8ParserBodyTest, FindsAnEntryWithItsAddress) {
    struct Case {
        const char* body;
        bool valid;
    };
    const Case cases[] = {
        {"#EXTM3U\n#EXTINF:2,\nseg0.ts\n", true},
        {"#EXTINF:2,\r\nseg0.ts", true},
        {"#EXTINF:\nseg0.ts", true},                       // no duration
        {"#EXTINF:2,\n\nseg0.ts", true},                   // an empty line before the address
        {"#EXTINF:2,\n#EXT-X-BYTERANGE:9@0\nseg0.ts", true},
        {"#EXTINF:2,\n# note\n#EXTINF:3,\nseg0.ts", true},  // a hole, then an entry
        {"x #EXTINF:2, title\nseg0.ts", false},            // a tag inside a line is none
        {"#EXTINF:2,\n\rseg0.ts", false},                  // nothing before the CR
        {"#EXTINF:2,", false},
        {"#EXTINF:2,\n", false},
        {"#EXTINF:2,\n#EXT-X-ENDLIST\n", false},
        {"#EXTINF2,\nseg0.ts", false},
        {"#EXTINF:#EXTINF:\nseg", true},
        {"#extinf:2,\nseg0.ts", false},
        {"#EXTINF:片,\n段0.ts", true},
    };
    for (const auto& c : cases) EXPECT_EQ(M3u8Parser::validateM3u8File(c.body), c.valid) << c.body;
}

// The same rule read the plain way, line by line, as a check on the one-pass scan.
bool hasEntryLineByLine(const std::string& body) {
    bool open = false;
    size_t from = 0;
    while (from <= body.size()) {
        size_t lf = body.find('\n', from);
        if (lf == std::string::npos) lf = body.size();
        std::string line = body.substr(from, lf - from);
        line = line.substr(0, line.find('\r'));
        line = base::Text::trim(line);
        if (line.rfind("#EXTINF:", 0) == 0) {
            open = true;
        } else if (open && !line.empty() && line[0] != '#') {
            return true;
        }
        from = lf + 1;
    }
    return false;
}

TEST(M3u8ParserBodyTest, AgreesWithALineByLineReadingOnRandomBodies) {
    const char* const pieces[] = {"#EXTINF:", "#EXTINF", "\n", "\r", "x", ",", "段", ":", "#", " ", "\r\n"};
    std::mt19937 random(20240601);
    for (int i = 0; i < 5000; ++i) {
        std::string body;
        const int length = std::uniform_int_distribution<int>(0, 12)(random);
        for (int j = 0; j < length; ++j) body += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(random)];
        EXPECT_EQ(M3u8Parser::validateM3u8File(body), hasEntryLineByLine(body)) << testing::PrintToString(body);
    }
}

// A reply the size of a large playlist, one line full of "#EXTINF:" and no line break: a
// backtracking matcher tries the rest of the line from each entry and would hold the main
// thread for minutes.
TEST(M3u8ParserBodyTest, ALongLineOfEntriesIsAnsweredAtOnce) {
    std::string body;
    while (body.size() < 1024 * 1024) body += "#EXTINF:";
    EXPECT_FALSE(M3u8Parser::validateM3u8File(body));
    body += "\nseg0.ts";
    EXPECT_TRUE(M3u8Parser::validateM3u8File(body));
}

TEST_F(M3u8ParserTest, ProbesThatDoNotPassShareTheBudgetWithEmptyTicks) {
    server.on("/small", reply("tiny"));
    int evaluation = 0;
    // Empty for a while, then a candidate that never passes, then empty again.
    views.answer = [&](const std::string&) {
        ++evaluation;
        return (evaluation > 5 && evaluation <= 8) ? server.url("small") : std::string();
    };
    parser->startParse();
    run();
    ASSERT_EQ(delegate->ends.size(), 1u);
    EXPECT_EQ(delegate->ends[0].error, std::optional<std::string>("fetch error!"));
    EXPECT_EQ(views.last()->evaluations.size(), 31u);
    EXPECT_EQ(server.requestCount("/small"), 3u);
    EXPECT_EQ(parser->fetchCount(), 32);
}

TEST_F(M3u8ParserTest, AFailedProbeEndsAtOnceWithBudgetLeft) {
    server.on("/empty", reply(""));
    views.answer = [&](const std::string&) { return server.url("empty"); };
    parser->startParse();
    run();
    ASSERT_EQ(delegate->ends.size(), 1u);
    EXPECT_EQ(delegate->ends[0].error, std::optional<std::string>("fetch error!"));
    EXPECT_DOUBLE_EQ(delegate->ends[0].time, 1.0);
    EXPECT_EQ(views.last()->evaluations.size(), 1u);
}

// A page decides what the candidate is, so only web addresses are fetched: the HTTP client would
// also read a local file or speak another protocol to a local service on the page's word.
TEST_F(M3u8ParserTest, OnlyWebAddressesAreProbed) {
    const std::string local = sandbox.root() + "/stored.m3u8";
    ASSERT_TRUE(base::Files::writeAtomically(local, playlist(80)));
    server.on("/v.m3u8", reply(playlist(80)));
    const std::string hostAndPath = server.url("v.m3u8").substr(std::string("http://").size());
    struct Case {
        std::string candidate;
        bool passes;
    };
    const Case cases[] = {
        {"file://" + local, false},
        {hostAndPath, false},  // no scheme: the client would guess one
        {"ftp://" + hostAndPath, false},
        {"http:///" + hostAndPath, false},  // no host after "//": the client would take one from the path
        {"HTTP://" + hostAndPath, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.candidate);
        views.answer = [&](const std::string&) { return c.candidate; };
        delegate->ends.clear();
        const size_t requests = server.requestCount("/v.m3u8");
        const double started = main->now();
        parser->startParse();
        run();
        ASSERT_EQ(delegate->ends.size(), 1u);
        EXPECT_DOUBLE_EQ(delegate->ends[0].time - started, 1.0);
        if (c.passes) {
            EXPECT_EQ(delegate->ends[0].error, std::nullopt);
            EXPECT_EQ(parser->resultUrl(), std::optional<std::string>(c.candidate));
        } else {
            // Ended at once, as a probe that fails does, and nothing reached the server.
            EXPECT_EQ(delegate->ends[0].error, std::optional<std::string>("fetch error!"));
            EXPECT_EQ(server.requestCount("/v.m3u8"), requests);
        }
    }
}

// Every owner's page address (play, cache, the strip, the end-of-item advance, a site switch) goes
// through the resolver, so it takes only a web page: anything else is neither loaded in the view
// nor fetched, and the parse fails on the next turn instead of polling out its budget.
TEST_F(M3u8ParserTest, OnlyAWebPageIsLoadedAndAnyOtherAddressFailsAtOnce) {
    const std::string local = sandbox.root() + "/page.html";
    ASSERT_TRUE(base::Files::writeAtomically(local, "<html><video src=\"x\"></video></html>"));
    server.on("/page.html", reply("<html>" + std::string(200, ' ') + "</html>"));
    const std::string hostAndPath = server.url("page.html").substr(std::string("http://").size());
    struct Case {
        std::string page;
        std::optional<std::string> loaded;  // what the view loads or the fetch asks for; none: nothing
    };
    const Case cases[] = {
        {"file://" + local, std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"", std::nullopt},
        {hostAndPath, std::nullopt},  // no scheme: the client would guess one
        {"ftp://" + hostAndPath, std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"about:blank", std::nullopt},
        {"http://", std::nullopt},
        // No host, or one no request could reach: a fetch could only fail.
        {"http:///etc/passwd", std::nullopt},
        {"http:///" + hostAndPath, std::nullopt},
        {"http://:80/", std::nullopt},
        {"http://@/", std::nullopt},
        {"http:// /", std::nullopt},
        {"http://127.0.0.1\n.example/page.html", std::nullopt},
        {"Http://" + hostAndPath, "Http://" + hostAndPath},
        {" http://" + hostAndPath + " ", "http://" + hostAndPath},
        // A blank or raw UTF-8 is loaded and fetched encoded; in the host it is refused.
        {"http://" + hostAndPath + "?name=a b&t=剧", "http://" + hostAndPath + "?name=a%20b&t=%E5%89%A7"},
        {"http://127.0.0.1 .example/page.html", std::nullopt},
    };
    for (const bool loadHtml : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.page + (loadHtml ? " (fetching the HTML)" : " (in the view)"));
            delegate->ends.clear();
            const int starts = delegate->starts;
            const size_t views0 = views.made.size();
            const size_t fetches = server.requestCount("/page.html");
            parser->setPageUrl(c.page);
            parser->setLoadHtml(loadHtml);
            parser->startParse();
            EXPECT_EQ(delegate->starts, starts + 1);
            main->runUntilIdle();
            if (c.loaded) {
                EXPECT_TRUE(delegate->ends.empty());
                if (!loadHtml) {
                    EXPECT_EQ(views.last()->loadedUrls, std::vector<std::string>{*c.loaded});
                } else {
                    ASSERT_TRUE(main->waitUntil([&] { return server.requestCount("/page.html") > fetches; }, 10));
                    const size_t query = c.loaded->find('?');
                    EXPECT_EQ(server.requests().back().query,
                              query == std::string::npos ? "" : c.loaded->substr(query + 1));
                }
                parser->stopParse();
                continue;
            }
            ASSERT_EQ(delegate->ends.size(), 1u);
            EXPECT_EQ(delegate->ends[0].error, std::optional<std::string>("fetch error!"));
            for (size_t i = views0; i < views.made.size(); ++i) {
                EXPECT_TRUE(views.made[i]->loadedUrls.empty());
                EXPECT_TRUE(views.made[i]->loadedHtml.empty());
            }
            EXPECT_FALSE(parser->fetchTimer());
            EXPECT_FALSE(parser->webview());
            // No fetch is on its way, and nothing follows.
            EXPECT_FALSE(parser->comm() && parser->comm()->getRequest());
            EXPECT_EQ(server.requestCount("/page.html"), fetches);
            main->advance(40);
            EXPECT_EQ(delegate->ends.size(), 1u);
        }
    }
}

// An engine that cannot start here gives no view: no page could ever yield a candidate.
TEST_F(M3u8ParserTest, WithoutAWebEngineTheParseFailsAtOnce) {
    web::WebView::setFactory([]() -> std::shared_ptr<web::WebView> { return nullptr; });
    for (const bool loadHtml : {false, true}) {
        SCOPED_TRACE(loadHtml ? "fetching the HTML" : "in the view");
        delegate->ends.clear();
        server.on("/page.html", reply("<html>" + std::string(200, ' ') + "</html>"));
        parser->setPageUrl(server.url("page.html"));
        parser->setLoadHtml(loadHtml);
        const double started = main->now();
        parser->startParse();
        EXPECT_TRUE(delegate->ends.empty()) << "told inside the start";
        main->runUntilIdle();
        ASSERT_EQ(delegate->ends.size(), 1u);
        EXPECT_EQ(delegate->ends[0].error, std::optional<std::string>("fetch error!"));
        EXPECT_DOUBLE_EQ(delegate->ends[0].time, started);
        EXPECT_FALSE(parser->fetchTimer());
        main->advance(40);
        EXPECT_EQ(delegate->ends.size(), 1u);
    }
    // A stop right after the start reports nothing.
    delegate->ends.clear();
    parser->startParse();
    parser->stopParse();
    main->runUntilIdle();
    main->advance(40);
    EXPECT_TRUE(delegate->ends.empty());
}

TEST_F(M3u8ParserTest, ScriptAndUserAgentInputs) {
    struct Case {
        std::optional<std::string> specialJS;
        std::optional<std::string> specialUA;
        std::string script;
        std::optional<std::string> agent;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, M3u8Parser::kDefaultScript, std::nullopt},
        {"", "", M3u8Parser::kDefaultScript, std::nullopt},
        {"findIt();", "SiteAgent/1.0", "findIt();", "SiteAgent/1.0"},
    };
    for (const auto& c : cases) {
        base::UserDefaults::standard().registerDefaults({{"UserAgent", ""}});
        parser->setSpecialJS(c.specialJS);
        parser->setSpecialUA(c.specialUA);
        parser->startParse();
        auto view = views.last();
        EXPECT_EQ(parser->fetchJS(), c.script);
        // The view takes the agent when it loads the page.
        ASSERT_EQ(view->userAgents.size(), 2u);
        EXPECT_EQ(view->userAgents[1], c.agent);
        main->advance(1.0);
        ASSERT_EQ(view->evaluations.size(), 1u);
        EXPECT_EQ(view->evaluations[0].script, c.script);
        parser->stopParse();
    }
}

TEST_F(M3u8ParserTest, AnEmptyScriptValueKeepsThePollRunning) {
    server.on("/v.m3u8", reply(playlist(80)));
    views.answer = [&](const std::string&) {
        return views.last()->evaluations.size() < 4 ? std::string() : server.url("v.m3u8");
    };
    parser->startParse();
    run();
    ASSERT_EQ(delegate->ends.size(), 1u);
    EXPECT_EQ(delegate->ends[0].error, std::nullopt);
    EXPECT_EQ(views.last()->evaluations.size(), 4u);
    EXPECT_DOUBLE_EQ(delegate->ends[0].time, 4.0);
    EXPECT_EQ(parser->resultUrl(), std::optional<std::string>(server.url("v.m3u8")));
}

TEST_F(M3u8ParserTest, HtmlTextPathPollsOneSecondAfterTheHtmlIsShown) {
    const std::string page = "<html><body><video src=\"x\"></video>" + std::string(300, ' ') + "</body></html>";
    server.on("/page.html", reply(page));
    server.on("/v.m3u8", reply(playlist(80)));
    views.answer = [&](const std::string&) { return server.url("v.m3u8"); };
    parser->setPageUrl(server.url("page.html"));
    parser->setLoadHtml(true);
    main->advance(5.0);  // the clock does not start at 0, so "one second after" is not "at 1"
    parser->startParse();
    auto view = views.last();
    EXPECT_TRUE(view->loadedUrls.empty());
    EXPECT_FALSE(parser->fetchTimer());

    settle();  // the page's HTML arrives; its headers (far over 100 bytes) are not judged
    ASSERT_FALSE(ended());
    ASSERT_EQ(view->loadedHtml, std::vector<std::string>{page});
    const double shown = view->htmlLoadTimes[0];
    main->advance(0.999);
    EXPECT_TRUE(view->evaluations.empty());
    run();
    ASSERT_EQ(view->evaluations.size(), 1u);
    EXPECT_DOUBLE_EQ(view->evaluations[0].time, shown + 1.0);
    ASSERT_EQ(delegate->ends.size(), 1u);
    EXPECT_EQ(delegate->ends[0].error, std::nullopt);
    EXPECT_EQ(parser->resultUrl(), std::optional<std::string>(server.url("v.m3u8")));
    EXPECT_EQ(server.requestsTo("/page.html").front().header("Accept"), "*/*");
}

TEST_F(M3u8ParserTest, HtmlTextPathEndsAtOnceWhenThePageFetchFails) {
    server.on("/page.html", reply(""));
    parser->setPageUrl(server.url("page.html"));
    parser->setLoadHtml(true);
    parser->startParse();
    settle();
    ASSERT_EQ(delegate->ends.size(), 1u);
    EXPECT_EQ(delegate->ends[0].error, std::optional<std::string>("fetch error!"));
    EXPECT_TRUE(views.made.front()->evaluations.empty());
    EXPECT_TRUE(views.made.front()->loadedHtml.empty());
}

// A failed load lets the poll run on; a page gone ends it at once, as the poll could only run out.
TEST_F(M3u8ParserTest, APageGoneEndsThePollAtOnceAFailedLoadDoesNot) {
    parser->startParse();
    auto view = views.last();
    main->advance(2.0);
    main->runUntilIdle();
    view->reportEnd(false);
    main->runUntilIdle();
    EXPECT_FALSE(ended());
    EXPECT_TRUE(parser->fetchTimer());

    const size_t evaluations = view->evaluations.size();
    const double now = main->now();
    view->reportPageGone();
    ASSERT_EQ(delegate->ends.size(), 1u);
    EXPECT_EQ(delegate->ends[0].error, std::optional<std::string>("fetch error!"));
    EXPECT_EQ(delegate->ends[0].time, now);
    EXPECT_FALSE(parser->webview());
    main->advance(40.0);
    EXPECT_EQ(view->evaluations.size(), evaluations);
}

// The HTML text, once it arrives, is a new page with an engine process of its own: a page gone
// before then does not end the parse.
TEST_F(M3u8ParserTest, APageGoneBeforeTheHtmlTextIsShownLeavesThePollToIt) {
    server.on("/page.html", reply("<html><body><video src=\"x\"></video></body></html>"));
    server.on("/v.m3u8", reply(playlist(80)));
    views.answer = [&](const std::string&) { return server.url("v.m3u8"); };
    parser->setPageUrl(server.url("page.html"));
    parser->setLoadHtml(true);
    parser->startParse();
    views.last()->reportPageGone();
    EXPECT_FALSE(ended());
    run();
    ASSERT_EQ(delegate->ends.size(), 1u);
    EXPECT_EQ(delegate->ends[0].error, std::nullopt);
    EXPECT_EQ(parser->resultUrl(), std::optional<std::string>(server.url("v.m3u8")));
}

TEST_F(M3u8ParserTest, StopReportsNothingAndLeavesNothingRunning) {
    server.on("/slow.m3u8", delayed(playlist(80), 30));
    views.answer = [&](const std::string&) { return server.url("slow.m3u8"); };
    parser->setSpecialUA("SiteAgent/1.0");
    parser->startParse();
    auto view = views.last();
    main->advance(1.0);
    ASSERT_TRUE(main->waitUntil([&] { return server.requestCount("/slow.m3u8") == 1; }));
    base::UserDefaults::standard().setObject("UserAgent", "set by hand");

    parser->stopParse();  // during the probe
    EXPECT_FALSE(parser->webview());
    EXPECT_FALSE(parser->fetchTimer());
    EXPECT_EQ(view->stopCount, 1);
    EXPECT_FALSE(view->delegate());
    // The key is removed from the app's own values; a registered agent is the web view's business.
    EXPECT_NE(base::UserDefaults::standard().stringForKey("UserAgent"), "set by hand");
    main->advance(40.0);
    EXPECT_TRUE(delegate->ends.empty());
    EXPECT_EQ(view->evaluations.size(), 1u);
}

TEST_F(M3u8ParserTest, AScriptValueOwedAtStopIsDropped) {
    views.holdAnswers = true;
    views.answer = [&](const std::string&) { return std::string("http://127.0.0.1:9/never.m3u8"); };
    parser->startParse();
    auto view = views.last();
    main->advance(1.0);
    ASSERT_EQ(view->evaluations.size(), 1u);
    parser->stopParse();
    view->releaseAnswers();
    main->runUntilIdle();
    EXPECT_FALSE(parser->comm()->getRequest());
    main->advance(40.0);
    EXPECT_TRUE(delegate->ends.empty());
}

TEST_F(M3u8ParserTest, AScriptValueOwedByAReplacedParseIsDropped) {
    views.holdAnswers = true;
    views.answer = [&](const std::string&) { return std::string("http://127.0.0.1:9/old.m3u8"); };
    parser->startParse();
    auto view = views.last();
    main->advance(1.0);
    ASSERT_EQ(view->evaluations.size(), 1u);
    parser->startParse();
    view->releaseAnswers();
    main->runUntilIdle();
    // The new parse polls on and has probed nothing.
    EXPECT_TRUE(parser->fetchTimer());
    EXPECT_FALSE(parser->comm()->getRequest());
    EXPECT_TRUE(delegate->ends.empty());
}

TEST_F(M3u8ParserTest, ASlowEngineNeverGetsASecondScriptWhileOneIsOwed) {
    server.on("/v.m3u8", reply(playlist(80)));
    views.holdAnswers = true;
    views.answer = [&](const std::string&) { return server.url("v.m3u8"); };
    parser->startParse();
    auto view = views.last();
    main->advance(3.0);
    EXPECT_EQ(view->evaluations.size(), 1u);  // ticks 2 and 3 waited for the value
    EXPECT_EQ(parser->fetchCount(), 3);
    view->releaseAnswers();
    run();
    ASSERT_EQ(delegate->ends.size(), 1u);
    EXPECT_EQ(delegate->ends[0].error, std::nullopt);
    EXPECT_EQ(server.requestCount("/v.m3u8"), 1u);
}

TEST_F(M3u8ParserTest, ANewStartReplacesTheRunningPoll) {
    parser->startParse();
    main->advance(10.0);
    EXPECT_EQ(parser->fetchCount(), 10);
    parser->startParse();
    EXPECT_EQ(parser->fetchCount(), 0);
    EXPECT_EQ(views.made.size(), 1u);  // the view is kept while a parse runs
    main->advance(5.0);
    EXPECT_EQ(parser->fetchCount(), 5);
    EXPECT_EQ(delegate->starts, 2);
    EXPECT_TRUE(delegate->ends.empty());
}

TEST_F(M3u8ParserTest, BlacklistRefusesAddressesHoldingAnEntry) {
    struct Case {
        std::optional<std::vector<std::string>> list;
        std::string url;
        bool allowed;
    };
    const Case cases[] = {
        {std::nullopt, "http://ads.example/a", true},
        {std::vector<std::string>{}, "http://ads.example/a", true},
        {std::vector<std::string>{"a", "b"}, "http://x.c/a", false},
        {std::vector<std::string>{"a", "b"}, "http://x.c/", true},
        {std::vector<std::string>{""}, "http://x.c/", true},
        {std::vector<std::string>{"", "track"}, "http://x.c/track?id=1", false},
    };
    parser->startParse();
    auto view = views.last();
    for (const auto& c : cases) {
        M3u8Parser::setAppBlackList(c.list);
        EXPECT_EQ(view->navigate(c.url), c.allowed) << c.url;
    }
}

TEST_F(M3u8ParserTest, ResolverAddressCarriesTheAddressVidAndVersion) {
    base::Settings::set("resolver_address", "http://127.0.0.1:8888/m3u8");
    const std::string result = "http://cdn.example/视频/index.m3u8?k=1&t=2";
    const std::string address = M3u8Parser::resolverAddress(result, "4021");
    ASSERT_TRUE(address.starts_with("http://127.0.0.1:8888/m3u8?o="));
    // Read back the way the backend's form decoder does: every value comes back as it was sent,
    // a Base64 "+" included (this address encodes to a text with "+" and "/").
    ASSERT_NE(base::Base64::encode(result).find_first_of("+/"), std::string::npos);
    std::map<std::string, std::string> fields;
    for (const auto& pair : base::Text::split(address.substr(address.find('?') + 1), "&")) {
        const auto eq = pair.find('=');
        fields[pair.substr(0, eq)] = base::Text::percentDecode(base::Text::replaceAll(pair.substr(eq + 1), "+", " "));
    }
    EXPECT_EQ(fields["o"], base::Base64::encode(result));
    EXPECT_EQ(base::Base64::decode(fields["o"]), std::optional<std::string>(result));
    EXPECT_EQ(fields["sid"], "4021");
    EXPECT_EQ(fields["v"], base::Bundle::shortVersion());
    EXPECT_EQ(fields.size(), 3u);
    EXPECT_EQ(M3u8Parser::resolverAddress(result, "1&x=2").find("&x="), std::string::npos);
    base::Settings::set("resolver_address", std::nullopt);
    EXPECT_TRUE(M3u8Parser::resolverAddress(result, "1").starts_with("http://resolver.invalid:8888/m3u8?o="));
}

TEST_F(M3u8ParserTest, ResolverParametersFollowTheAddresssOwnQueryWithAnAmpersand) {
    struct Case {
        std::string base;
        std::string before;  // what the address starts with, up to the first parameter
    };
    const Case cases[] = {
        {"http://127.0.0.1:8888/m3u8", "http://127.0.0.1:8888/m3u8?o="},
        {"http://127.0.0.1:8888/m3u8?k=1", "http://127.0.0.1:8888/m3u8?k=1&o="},
        {"http://127.0.0.1:8888/r.php?m=m3u8&k=1", "http://127.0.0.1:8888/r.php?m=m3u8&k=1&o="},
        {"http://127.0.0.1:8888/m3u8?", "http://127.0.0.1:8888/m3u8?o="},
        {"http://127.0.0.1:8888/m3u8?k=1&", "http://127.0.0.1:8888/m3u8?k=1&o="},
    };
    const std::string version = base::Text::percentEncode(base::Bundle::shortVersion());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        base::Settings::set("resolver_address", c.base);
        EXPECT_EQ(M3u8Parser::resolverAddress("http://a/b", "7"), c.before + "aHR0cDovL2EvYg%3D%3D&sid=7&v=" + version);
    }
    base::Settings::set("resolver_address", std::nullopt);
}

TEST(M3u8ParserResolver, AProblemIsWordedForEveryAddressTheResolverCannotTake) {
    struct Case {
        const char* text;
        const char* problem;  // nullptr: taken
    };
    const Case cases[] = {
        {"http://127.0.0.1:8888/m3u8", nullptr},
        {"http://127.0.0.1:8888/m3u8?k=1", nullptr},
        {"http://127.0.0.1:8888/m3u8#x", "it has a fragment, after which the resolver's parameters would never reach it"},
        {"ftp://127.0.0.1/m3u8", "its scheme is \"ftp\", not http or https"},
        {"http://127.0.0.1:0/m3u8", "its port is not a number from 1 to 65535"},
        {"m3u8", "it is not an http or https address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(M3u8Parser::resolverProblem(c.text).value_or("(none)"), c.problem ? c.problem : "(none)");
    }
}

TEST_F(M3u8ParserTest, HtmlSitesComeFromTheSettings) {
    base::Settings::set("html_sites", "one.example, two.example");
    EXPECT_TRUE(M3u8Parser::loadsHtmlForSite("one.example"));
    EXPECT_TRUE(M3u8Parser::loadsHtmlForSite("two.example"));
    EXPECT_FALSE(M3u8Parser::loadsHtmlForSite("three.example"));
    EXPECT_FALSE(M3u8Parser::loadsHtmlForSite(""));
}

}  // namespace
