/*
 * Verifies application start-up through the app fixture: the ordered launch steps and what each
 * has done before the next begins, the init.php request and how its reply is applied, and the
 * property-list stores and preferences that are created, cleaned or set aside along the way. Most
 * tests configure the fixture backend's init.php data or failure mode, call launch(), then read
 * the delegate, ApiServerConfig and the shell's tabs. Loops that launch repeatedly reset the app
 * and close the database between iterations, and reset the server config where bases change, so
 * each launch starts from disk rather than the previous run's state.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

#include "AppFixture.h"
#include "app/MainViewController.h"
#include "net/NSString_DES.h"
#include "pipeline/M3u8Parser.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Sandbox.h"
#include "platform/base/UserDefaults.h"
#include "platform/http/HttpRequest.h"
#include "platform/ui/Image.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/Window.h"
#include "store/PListHandle.h"
#include "support/BinaryPlist.h"
#include "support/LoopbackServer.h"

using Step = AppDelegate::LaunchStep;

namespace {

std::shared_ptr<MainViewController> shell() {
    return std::dynamic_pointer_cast<MainViewController>(ui::SharedApplication::shared().rootViewController());
}

// Titles in shell order, so a dropped tab shows up as a shorter list.
std::vector<std::string> tabTitles() {
    std::vector<std::string> titles;
    for (const auto& screen : shell()->viewControllers()) titles.push_back(screen->tabBarItem()->title());
    return titles;
}

// Copies the records first, then looks for any entry of the given kind.
bool hasRecord(services::Analytics& service, const std::string& kind) {
    const auto records = service.records();
    return std::any_of(records.begin(), records.end(), [&](const auto& r) { return r.kind == kind; });
}

}  // namespace

class StartupTest : public AppFixture {};

TEST_F(StartupTest, RunsEveryStepInOrderEachDoneBeforeTheNext) {
    // A non-zero badge before launch lets the IconBadge step show that it was cleared.
    ui::SharedApplication::shared().setApplicationIconBadgeNumber(5);
    auto delegate = std::make_shared<RecordingAppDelegate>();
    std::vector<std::string> problems;
    // The checks run inside launch's step callback. Collecting failed labels here lets one
    // assertion after the run report them all.
    auto expect = [&](bool ok, const char* what) {
        if (!ok) problems.push_back(what);
    };
    delegate->onStep = [&](Step step) {
        // Read afresh at each step, so Reachability can show the request not yet sent and
        // InitRequest show that it was.
        const bool requested = !backend().requestsTo("init.php").empty();
        switch (step) {
        case Step::PushRegistration:
            expect(services::PushService::shared().registeredTypes() == 7, "push registered for badge, sound, alert");
            expect(!hasRecord(services::Analytics::umeng(), "start"), "analytics not yet started");
            break;
        case Step::PListFiles:
            // Downloadnums.plist already holding [-1] while the database file is absent places
            // PListFiles before Database.
            expect(PListHandle::getAllValues("Downloadnums.plist", -1) == nlohmann::json::array({-1}), "plists made");
            expect(!base::Files::exists(SqliteHandle::dataFilePath()), "database not yet made");
            break;
        case Step::Analytics:
            expect(hasRecord(services::Analytics::umeng(), "start"), "umeng started");
            expect(hasRecord(services::Analytics::google(), "exceptions"), "google reports exceptions");
            break;
        case Step::Database:
            expect(base::Files::exists(SqliteHandle::dataFilePath()), "database made");
            break;
        case Step::IconBadge:
            expect(ui::SharedApplication::shared().applicationIconBadgeNumber() == 0, "badge cleared");
            break;
        case Step::Reachability:
            expect(!requested, "init not yet requested");
            break;
        case Step::InitRequest:
            expect(requested, "init requested");
            // The request is out but its reply is not applied yet, so showShare is still false.
            expect(!delegate->showShare(), "reply not yet applied");
            break;
        case Step::ReplyApplied:
            expect(delegate->showShare(), "reply applied");
            // The shell's view loads only after the reply is in.
            expect(!delegate->rootViewController()->isViewLoaded(), "shell not yet loaded");
            break;
        default:
            break;
        }
    };
    // Assigned before launching so the fixture's app member refers to this recording delegate, as
    // it does after launch().
    app = delegate;
    // Launches directly, not through launch(), so the recording delegate and its callback are
    // used. runUntilIdle then lets the init reply arrive and be applied.
    AppLauncher::launch(nlohmann::json::object(), delegate);
    main->runUntilIdle();

    // Eleven steps and no Splash, since the reply used here starts none.
    EXPECT_EQ(delegate->steps, std::vector<Step>({Step::StatusBar, Step::PushRegistration, Step::Token,
                                                   Step::PListFiles, Step::Analytics, Step::Database,
                                                   Step::Managers, Step::IconBadge, Step::Reachability,
                                                   Step::InitRequest, Step::ReplyApplied}));
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    // Loaded by now, though it was still unloaded at ReplyApplied.
    EXPECT_TRUE(delegate->rootViewController()->isViewLoaded());
}

TEST_F(StartupTest, InitRequestCarriesTheDeviceAndLaunchParameters) {
    launch();
    const auto sent = backend().requestsTo("init.php");
    ASSERT_EQ(sent.size(), 1u);
    // Exactly one request per launch, with every launch parameter in the query and none in a body.
    EXPECT_EQ(sent[0]["method"], "GET");
    EXPECT_EQ(sent[0]["query"]["id"], base::Device::vendorIdentifier());
    EXPECT_EQ(sent[0]["query"]["t"], "launch");
    EXPECT_EQ(sent[0]["query"]["p"], "0");
}

TEST_F(StartupTest, CreatesMissingPropertyListsAndKeepsExistingOnes) {
    // Two stores exist before launch with non-default content. Launch must leave them as they are
    // while creating the missing four with their defaults: [false], [-1] and two empty arrays.
    PListHandle::createPListFileWithData("Wifi3GConfig.plist", PListHandle::kArrayType, true);
    PListHandle::addObjectToArray("SearchHistory.plist", "海贼王");
    launch();
    EXPECT_EQ(PListHandle::getAllValues("Wifi3GConfig.plist", -1), nlohmann::json::array({true}));
    EXPECT_EQ(PListHandle::getAllValues("SearchHistory.plist", -1), nlohmann::json::array({"海贼王"}));
    EXPECT_EQ(PListHandle::getAllValues("DownloadWhilePlay.plist", -1), nlohmann::json::array({false}));
    EXPECT_EQ(PListHandle::getAllValues("Downloadnums.plist", -1), nlohmann::json::array({-1}));
    for (const char* file : {"History.plist", "Favorite.plist"}) {
        EXPECT_EQ(PListHandle::getAllValues(file, -1), nlohmann::json::array()) << file;
    }
}

TEST_F(StartupTest, RemovesTheTemporaryFilesOfWritesKilledPartWayBeforeTheStoresAreUsed) {
    // A process of the app that has ended: a child that has exited and been waited for.
    const pid_t ended = ::fork();
    // The child exits at once and the parent reaps it, so its pid names a process that is no
    // longer running.
    if (ended == 0) std::_Exit(0);
    int status = 0;
    ::waitpid(ended, &status, 0);
    // Built from that pid, the suffix marks each file as the temporary of a writer that has ended,
    // in both the documents and preferences folders.
    const std::string suffix = ".tmp-" + std::to_string(ended) + "-4";
    const std::vector<std::string> leftovers = {
        base::Sandbox::documents() + "/History.plist" + suffix,
        base::Sandbox::documents() + "/Favorite.plist" + suffix,
        base::Sandbox::preferences() + "/" + base::Bundle::identifier() + ".plist" + suffix,
    };
    // The content is cut off in the middle of an element, as a killed write would leave it.
    for (const auto& path : leftovers) ASSERT_TRUE(base::Files::writeAtomically(path, "<?xml version=\"1.0\"?><pl"));
    // A real store beside the leftovers must survive the cleanup with its entry.
    PListHandle::addObjectToArray("History.plist", "kept");
    launch();
    for (const auto& path : leftovers) EXPECT_FALSE(base::Files::exists(path)) << path;
    EXPECT_EQ(PListHandle::getAllValues("History.plist", -1), nlohmann::json::array({"kept"}));
}

// Lists made to be large or slow, as every store and as the preferences. The app starts with
// each; a list that is refused is read as a damaged one (the preferences are kept aside), one
// that reads is kept.
struct CraftedLists {
    const char* name;
    std::string store;        // for the six stores
    std::string preferences;  // for the preferences, a dictionary when it reads
    // True means the stores read back as arrays and the preferences are not set aside.
    bool reads;
};

// Gives gtest the case's name when it prints a parameter in failure messages.
std::ostream& operator<<(std::ostream& out, const CraftedLists& lists) { return out << lists.name; }

std::string xmlList(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

std::string repeatedText(const std::string& unit, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// 16,000 keys and 16,000 repeats of the last, or 32,000 keys alike under libplist's key hash.
std::string manyKeys(bool colliding) {
    std::string body = "<dict>";
    const auto key = [&](size_t i) {
        // Indices past 15,999 all reuse the key k15999.
        if (!colliding) return "k" + std::to_string(std::min<size_t>(i, 15'999));
        std::string k;
        // Fifteen bits of the index, lowest first, each become a two-letter pair, giving
        // 30-character keys. For example, 5 (binary 101) gives "B9AZB9" followed by twelve "AZ".
        // Every index below 32,000 is under 2^15, so all keys stay distinct.
        for (int bit = 0; bit < 15; ++bit) k += (i >> bit) & 1 ? "B9" : "AZ";
        return k;
    };
    for (size_t i = 0; i < 32'000; ++i) body += "<key>" + key(i) + "</key><integer>1</integer>";
    return body + "</dict>";
}

std::vector<CraftedLists> craftedLists() {
    using testing_support::bplist::ascii;
    using testing_support::doublingChain;
    using testing_support::keyedDoublingChain;
    // 1,048,560 entities of four characters each: about 4 MB of text that decodes to as many '<'
    // characters.
    const std::string entities = "<string>" + repeatedText("&lt;", 1'048'560) + "</string>";
    // 2^20 = 1,048,576 literal '>' characters, which XML text allows unescaped.
    const std::string greater = "<string>" + std::string(1 << 20, '>') + "</string>";
    // Each case gives one list for the six stores and one for the preferences, using keyed
    // variants where a dictionary is needed. At 4096 bytes, 2^19 references come to 2 GiB.
    return {
        // One text named 2^19 times (2^18 under a key): hundreds of megabytes or more from a few kilobytes.
        {"SharedText4096", doublingChain(19, ascii(std::string(4096, 'x'))),
         keyedDoublingChain(18, ascii(std::string(4096, 'x'))), false},
        {"SharedText1024", doublingChain(19, ascii(std::string(1024, 'x'))),
         keyedDoublingChain(18, ascii(std::string(1024, 'x'))), false},
        {"SharedOneByteText", doublingChain(19, ascii("x")), keyedDoublingChain(18, ascii("x")), false},
        {"EntityRun", xmlList("<array>" + entities + "</array>"), xmlList("<dict><key>k</key>" + entities + "</dict>"),
         true},
        {"RepeatedKeys", xmlList("<array>" + manyKeys(false) + "</array>"), xmlList(manyKeys(false)), true},
        {"CollidingKeys", xmlList("<array>" + manyKeys(true) + "</array>"), xmlList(manyKeys(true)), true},
        {"LiteralGreaterThan", xmlList("<array>" + greater + "</array>"), xmlList("<dict><key>k</key>" + greater + "</dict>"),
         true},
    };
}

// One instance per crafted list, each running a full app launch.
class StartupWithCraftedLists : public AppFixture, public testing::WithParamInterface<CraftedLists> {};

TEST_P(StartupWithCraftedLists, StartsAndKeepsOnlyTheRefusedPreferencesAside) {
    const CraftedLists& lists = GetParam();
    const std::vector<std::string> stores = {"SearchHistory.plist", "History.plist",           "Favorite.plist",
                                             "Wifi3GConfig.plist",  "DownloadWhilePlay.plist", "Downloadnums.plist"};
    // All six stores get the same crafted content, replacing whatever was there.
    for (const auto& file : stores) ASSERT_TRUE(base::Files::writeAtomically(PListHandle::plistPath(file), lists.store));
    const std::string name = base::Bundle::identifier() + ".plist";
    ASSERT_TRUE(base::Files::writeAtomically(base::Sandbox::preferences() + "/" + name, lists.preferences));
    // Drops the defaults already loaded, so launch reads the crafted preferences file from disk.
    base::UserDefaults::resetStandardForTesting();

    launch();
    // The launch must reach ReplyApplied and load the shell whether the lists were accepted or
    // refused.
    EXPECT_EQ(app->steps.back(), Step::ReplyApplied);
    EXPECT_TRUE(app->rootViewController()->isViewLoaded());
    for (const auto& file : stores) {
        // A refused store reads back as something other than an array.
        EXPECT_EQ(PListHandle::getAllValues(file, -1).is_array(), lists.reads) << file;
    }
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(base::Sandbox::preferences())) {
        const std::string file = entry.path().filename().string();
        // Counts only set-aside copies named after the preferences file with a .corrupt- suffix
        // whose content is exactly the crafted text.
        if (file.rfind(name + ".corrupt-", 0) == 0 && base::Files::readText(entry.path().string()) == lists.preferences) {
            aside.push_back(file);
        }
    }
    EXPECT_EQ(aside.size(), lists.reads ? 0u : 1u);
}

// The last argument names each instance after its case, such as
// Lists/StartupWithCraftedLists.StartsAndKeepsOnlyTheRefusedPreferencesAside/EntityRun.
INSTANTIATE_TEST_SUITE_P(Lists, StartupWithCraftedLists, testing::ValuesIn(craftedLists()),
                         [](const testing::TestParamInfo<CraftedLists>& info) { return std::string(info.param.name); });

TEST_F(StartupTest, AppliesTheSampleReply) {
    // With no setData, the backend answers with its sample data, and the assertions below are that
    // data as applied.
    launch();
    EXPECT_FALSE(app->inReview());
    EXPECT_TRUE(app->showShare());
    EXPECT_TRUE(app->adWebPage().contains("index"));
    ASSERT_EQ(app->share_list().size(), 1u);
    EXPECT_EQ(app->share_list()[0]->shareType.value_or(""), "weixin");
    EXPECT_EQ(app->share_list()[0]->appid.value_or(""), "wx0000000000sample");
    EXPECT_EQ(services::ChatShare::wechat().registeredAppId().value_or(""), "wx0000000000sample");
    ASSERT_TRUE(app->notice());
    EXPECT_EQ(app->notice()->noticeid, 1u);
    EXPECT_EQ(app->app_black_list(), std::vector<std::string>({"ads.example", "itunes.apple.com"}));
    // Empty because no device token was delivered in this test.
    EXPECT_EQ(app->appToken(), "");
    EXPECT_EQ(app->splashes, 0);
    // Outside review mode the four tabs keep their usual order.
    EXPECT_EQ(tabTitles(), std::vector<std::string>({"首页", "排行", "本地", "更多"}));
}

TEST_F(StartupTest, ReviewModeDropsTheDownloadsTab) {
    struct Case {
        nlohmann::json inreview;
        bool review;
    };
    // Only booleans and numbers count: any non-zero number means review, while the string "1" and
    // a missing key do not.
    const std::vector<Case> cases = {
        {true, true}, {1, true}, {2.5, true}, {false, false}, {0, false}, {"1", false}, {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inreview.dump());
        nlohmann::json data = {{"showshare", 1}};
        // null stands for leaving the key out entirely.
        if (!c.inreview.is_null()) data["inreview"] = c.inreview;
        backend().setData("init.php", data);
        launch();
        EXPECT_EQ(app->inReview(), c.review);
        EXPECT_TRUE(app->showShare());
        if (c.review) {
            // In review, the third of the four titles is gone and the rest keep their order.
            EXPECT_EQ(tabTitles(), std::vector<std::string>({"首页", "排行", "更多"}));
            // The images follow their screens: the settings tab keeps "setting", not "local".
            const std::vector<std::string> images = {"home", "list", "setting"};
            for (size_t i = 0; i < images.size(); ++i) {
                const auto& item = shell()->viewControllers()[i]->tabBarItem();
                ASSERT_TRUE(item->image());
                EXPECT_EQ(item->image()->pngData(), ui::Image::named(images[i])->pngData()) << images[i];
            }
        } else {
            EXPECT_EQ(tabTitles().size(), 4u);
        }
        // Reset between launches, so the next one gets a fresh delegate and database.
        app.reset();
        SqliteHandle::closeDatabaseForTesting();
    }
}

TEST_F(StartupTest, FrontendBaseMovesEveryFrontEndpointButInit) {
    const std::string initial = ApiServerConfig::sharedInstance().API_Init();
    const std::string back = ApiServerConfig::sharedInstance().host_backend();
    backend().setData("init.php", {{"frontend_base", "http://127.0.0.1:9/moved/"}});
    launch();
    auto& config = ApiServerConfig::sharedInstance();
    // The init address stays put, so the next launch still asks the original host.
    EXPECT_EQ(config.API_Init(), initial);
    for (const std::string& address :
         {config.API_Index_Focus(), config.API_Index_List(), config.API_Channel(), config.API_Search(), config.API_AC(),
          config.API_Detail(), config.API_VNotice(), config.API_Ad_Config(), config.API_Inmobi_Splash()}) {
        EXPECT_TRUE(address.starts_with("http://127.0.0.1:9/moved/")) << address;
    }
    // Each moved address is the new base plus the endpoint's file name.
    EXPECT_EQ(config.API_Detail(), "http://127.0.0.1:9/moved/detail.php");
    // Without "backend_base" the report side stays where it was.
    EXPECT_EQ(config.host_backend(), back);
    // The token report address is the unchanged backend host plus add_device_dovenkar.php.
    EXPECT_EQ(config.API_Token_Send(), back + "add_device_dovenkar.php");
}

TEST_F(StartupTest, BasesMoveOnlyToWebAddressesEndingInASlash) {
    const std::string front = ApiServerConfig::sharedInstance().host_frontend();
    backend().setData("init.php", {{"frontend_base", "ftp://127.0.0.1:9/moved/"}, {"backend_base", "http://127.0.0.1:9"}});
    launch();
    auto& config = ApiServerConfig::sharedInstance();
    // The ftp base is refused, so the front end keeps its host.
    EXPECT_EQ(config.host_frontend(), front);
    EXPECT_EQ(config.API_Detail(), front + "detail.php");
    EXPECT_EQ(config.API_Fav_Send(), "http://127.0.0.1:9/add_fav_dovenkar.php");
}

// A base without a host or a valid port would fail every request until the next launch.
TEST_F(StartupTest, BasesWithoutAHostOrAValidPortAreRefused) {
    const std::string front = ApiServerConfig::sharedInstance().host_frontend();
    const std::string back = ApiServerConfig::sharedInstance().host_backend();
    // Port 99999 is above 65,535, "abc" is no port, and the last two have an empty host. None of
    // them may change either base.
    for (const std::string base : {"https://h:99999/", "http://h:abc/", "http://:80/", "http://@/"}) {
        SCOPED_TRACE(base);
        backend().setData("init.php", {{"frontend_base", base}, {"backend_base", base}});
        launch();
        auto& config = ApiServerConfig::sharedInstance();
        EXPECT_EQ(config.API_Detail(), front + "detail.php");
        EXPECT_EQ(config.API_Fav_Send(), back + "add_fav_dovenkar.php");
        app.reset();
        SqliteHandle::closeDatabaseForTesting();
        // Resetting the config keeps a wrongly accepted base from carrying into the next case.
        ApiServerConfig::resetForTesting();
    }
}

TEST_F(StartupTest, SplashStartsOnlyForANonEmptyAdvList) {
    // An empty list, or a first entry that is no map (the splash reads its fields), starts none.
    for (const nlohmann::json& adv : {nlohmann::json::array(), nlohmann::json{5, {{"id", 32}}},
                                      nlohmann::json{"31", {{"id", 32}}}}) {
        SCOPED_TRACE(adv.dump());
        backend().setData("init.php", {{"adv", adv}});
        launch();
        EXPECT_EQ(app->splashes, 0);
        EXPECT_TRUE(app->currentAdConfig().is_null());
        EXPECT_EQ(app->adIdStr(), "");
        EXPECT_EQ(std::count(app->steps.begin(), app->steps.end(), Step::Splash), 0);
        app.reset();
        SqliteHandle::closeDatabaseForTesting();
    }

    // A map as the first entry starts one splash, configured from that entry; its integer id 31
    // becomes the text "31".
    backend().setData("init.php", {{"adv", {{{"id", 31}, {"t", 1}}, {{"id", 32}}}}});
    launch();
    EXPECT_EQ(app->splashes, 1);
    EXPECT_EQ(app->adIdStr(), "31");
    EXPECT_EQ(app->currentAdConfig()["id"], 31);
    // The splash makes the app's window key and is the last launch step.
    EXPECT_EQ(ui::Window::keyWindow(), app->window());
    EXPECT_EQ(app->steps.back(), Step::Splash);
}

TEST_F(StartupTest, FailedRequestLeavesEveryDefault) {
    const std::string front = ApiServerConfig::sharedInstance().host_frontend();
    const std::string back = ApiServerConfig::sharedInstance().host_backend();
    // Each mode breaks the reply at a different point named by the mode. Whatever the point, none
    // of the data set below may apply.
    for (const std::string mode : {"http", "empty", "badbase64", "undecryptable", "notjson", "drop"}) {
        SCOPED_TRACE(mode);
        backend().reset();
        // Every field set here differs from its default, so any value that leaked through would
        // show below.
        backend().setData("init.php", {{"inreview", true},
                                       {"showshare", true},
                                       {"frontend_base", "http://127.0.0.1:9/"},
                                       {"adv", {{{"id", 1}}}}});
        backend().fail("init.php", mode);
        launch();
        EXPECT_FALSE(app->inReview());
        EXPECT_FALSE(app->showShare());
        EXPECT_TRUE(app->adWebPage().is_null());
        EXPECT_TRUE(app->share_list().empty());
        EXPECT_FALSE(app->notice());
        EXPECT_TRUE(app->app_black_list().empty());
        EXPECT_EQ(app->splashes, 0);
        EXPECT_EQ(ApiServerConfig::sharedInstance().host_frontend(), front);
        EXPECT_EQ(ApiServerConfig::sharedInstance().host_backend(), back);
        EXPECT_EQ(tabTitles().size(), 4u);
        app.reset();
        SqliteHandle::closeDatabaseForTesting();
    }
}

TEST_F(StartupTest, TricklingOrEndlessReplyLeavesEveryDefault) {
    // Neither reply ever ends by itself; the launch must go on with the defaults all the same.
    const double previous = http::HttpClient::defaultTimeout();
    // A 1-second client timeout bounds a reply that never ends. The previous value is restored
    // after the loop.
    http::HttpClient::setDefaultTimeout(1);
    const std::string front = ApiServerConfig::sharedInstance().host_frontend();
    for (const auto& [mode, extra] : std::vector<std::pair<std::string, std::map<std::string, std::string>>>{
             {"trickle", {{"seconds", "0.3"}}}, {"endless", {}}}) {
        SCOPED_TRACE(mode);
        backend().reset();
        backend().setData("init.php", {{"inreview", true}, {"showshare", true}, {"frontend_base", "http://127.0.0.1:9/"}});
        backend().fail("init.php", mode, extra);
        launch();
        // Only one request, so the timed-out request is not retried.
        EXPECT_EQ(backend().requestsTo("init.php").size(), 1u);
        EXPECT_FALSE(app->inReview());
        EXPECT_FALSE(app->showShare());
        EXPECT_EQ(ApiServerConfig::sharedInstance().host_frontend(), front);
        EXPECT_EQ(tabTitles().size(), 4u);
        EXPECT_TRUE(ui::SharedApplication::shared().rootViewController()->isViewLoaded());
        app.reset();
        SqliteHandle::closeDatabaseForTesting();
    }
    http::HttpClient::setDefaultTimeout(previous);
}

TEST_F(StartupTest, UnreachableBackendLeavesEveryDefaultToo) {
    // Nothing listens on port 9 of loopback: the request fails at once.
    base::Settings::set("frontend_base", "http://127.0.0.1:9/");
    // The config re-reads the settings so the changed base takes effect.
    ApiServerConfig::resetForTesting();
    launch();
    EXPECT_FALSE(app->showShare());
    EXPECT_TRUE(app->share_list().empty());
    // The base from settings stays in use even though the request failed.
    EXPECT_EQ(ApiServerConfig::sharedInstance().host_frontend(), "http://127.0.0.1:9/");
    EXPECT_TRUE(ui::SharedApplication::shared().rootViewController()->isViewLoaded());
}

TEST_F(StartupTest, ReplyDataAppliesWhateverItsStatus) {
    // A reply whose "status" is not 200 still carries its data; start-up reads it all the same.
    testing_support::LoopbackServer server;
    // The server serves this reply as DES-encrypted JSON text, with a status of 500 inside it.
    const nlohmann::json reply = {
        {"status", 500},
        {"data", {{"inreview", true}, {"showshare", 1}, {"openurl_blacklists", {"ads.example"}}}},
    };
    server.on("/init.php", testing_support::LoopbackServer::Response::text(
                               encryptUseDESWithkey(reply.dump(), appDESKey()).value_or("")));
    // server.url("") is the server's root; used as the front-end base, it sends init.php to this
    // server.
    base::Settings::set("frontend_base", server.url(""));
    ApiServerConfig::resetForTesting();
    launch();
    EXPECT_EQ(server.requestCount("/init.php"), 1u);
    EXPECT_TRUE(app->inReview());
    EXPECT_TRUE(app->showShare());
    EXPECT_EQ(app->app_black_list(), std::vector<std::string>({"ads.example"}));
}

TEST_F(StartupTest, ValuesOfOtherTypesCountAsMissing) {
    // Each value has a type start-up does not use, except share and the blacklist, which mix
    // usable and unusable entries.
    backend().setData("init.php", {{"pagead", "index"},
                                   {"share", {{"weixin", "wx1"}, {"qq", {{"id", "q1"}}}}},
                                   {"frontend_base", 42},
                                   {"notice", "hello"},
                                   {"openurl_blacklists", {"a.example", 7, nullptr, "b.example"}},
                                   {"adv", {{"id", 1}}}});
    const std::string front = ApiServerConfig::sharedInstance().host_frontend();
    launch();
    EXPECT_TRUE(app->adWebPage().is_null());
    ASSERT_EQ(app->share_list().size(), 1u);
    // Only the qq entry is an object, so it is the one share kept, and no wechat id is registered.
    EXPECT_EQ(app->share_list()[0]->shareType.value_or(""), "qq");
    EXPECT_FALSE(services::ChatShare::wechat().registeredAppId());
    EXPECT_EQ(ApiServerConfig::sharedInstance().host_frontend(), front);
    EXPECT_FALSE(app->notice());
    // Non-string entries are dropped and the strings keep their order.
    EXPECT_EQ(app->app_black_list(), std::vector<std::string>({"a.example", "b.example"}));
    // An "adv" object is no list: no splash.
    EXPECT_EQ(app->splashes, 0);
}

TEST_F(StartupTest, AddressBlacklistGoesToThePageResolver) {
    using List = std::optional<std::vector<std::string>>;
    struct Case {
        const char* name;
        std::optional<nlohmann::json> blacklist;  // none: the request fails
        List resolver;
    };
    // A list's strings are passed on, and an empty list passes an empty list. A non-list or a
    // failed request sets the resolver's list to none.
    const std::vector<Case> cases = {
        {"list", nlohmann::json{"ads.example", 7, "itunes.apple.com"}, List({"ads.example", "itunes.apple.com"})},
        {"empty list", nlohmann::json::array(), List(std::vector<std::string>{})},
        {"not a list", nlohmann::json("ads.example"), std::nullopt},
        {"failed request", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend().reset();
        if (c.blacklist) backend().setData("init.php", {{"openurl_blacklists", *c.blacklist}});
        else backend().fail("init.php", "http");
        // A list from before must not outlive a launch that brings another or none.
        M3u8Parser::setAppBlackList(std::vector<std::string>{"stale.example"});
        launch();
        // The stale entry must be replaced in every case, even by none.
        EXPECT_EQ(M3u8Parser::appBlackList(), c.resolver);
        EXPECT_EQ(app->app_black_list(), c.resolver.value_or(std::vector<std::string>{}));
        app.reset();
        SqliteHandle::closeDatabaseForTesting();
    }
    // Cleared so later tests do not start with this test's list.
    M3u8Parser::setAppBlackList(std::nullopt);
}
