/*
 * Checks how ApiServerConfig composes each endpoint address from a front base and a back base,
 * which it takes from base::Settings when resetForTesting rebuilds the shared instance. The
 * fixture sets known bases and rebuilds before each test, then clears and rebuilds after it, so
 * the settings must change before the rebuild. A table of member-function pointers pairs each
 * endpoint with its file name and base, so one loop checks them all. Other tests cover moving
 * bases with setHost_frontend and setHost_backend, the init address that stays put, the added
 * closing slash, and which texts are refused.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/ApiServerConfig.h"
#include "platform/base/Settings.h"

namespace {

// Points the bases at known values for one test and restores the defaults afterwards.
class ApiServerConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The instance takes its bases from the settings when it is rebuilt, so they are set
        // before resetForTesting.
        base::Settings::set("frontend_base", "http://127.0.0.1:1/front/");
        base::Settings::set("backend_base", "http://127.0.0.1:2/back/");
        ApiServerConfig::resetForTesting();
    }
    void TearDown() override {
        // std::nullopt removes the setting, and the rebuild clears the test bases out of the
        // shared instance.
        base::Settings::set("frontend_base", std::nullopt);
        base::Settings::set("backend_base", std::nullopt);
        ApiServerConfig::resetForTesting();
    }
    ApiServerConfig& config() { return ApiServerConfig::sharedInstance(); }
};

// A front value of true means the endpoint hangs off the front base, and false means the back
// base.
struct Endpoint {
    std::string (ApiServerConfig::*accessor)() const;
    const char* file;
    bool front;
};

// API_Init is kept out of the table because it does not follow a moved base.
const Endpoint kEndpoints[] = {
    {&ApiServerConfig::API_Index_Focus, "index_focus.php", true},
    {&ApiServerConfig::API_Index_List, "index_lists.php", true},
    {&ApiServerConfig::API_Channel, "channel.php", true},
    {&ApiServerConfig::API_Search, "search.php", true},
    {&ApiServerConfig::API_AC, "ac.php", true},
    {&ApiServerConfig::API_Detail, "detail.php", true},
    {&ApiServerConfig::API_VNotice, "vnotice.php", true},
    {&ApiServerConfig::API_Ad_Config, "adv_config_v3.php", true},
    {&ApiServerConfig::API_Inmobi_Splash, "inmobi_splash_request.php", true},
    {&ApiServerConfig::API_Ad_Send, "ad_clicked_dovenkar.php", false},
    {&ApiServerConfig::API_Token_Send, "add_device_dovenkar.php", false},
    {&ApiServerConfig::API_Fav_Send, "add_fav_dovenkar.php", false},
    {&ApiServerConfig::API_Movie_View_Send, "movieview.php", false},
};

}  // namespace

TEST_F(ApiServerConfigTest, EveryEndpointIsItsBaseAndFileName) {
    for (const auto& e : kEndpoints) {
        const std::string base = e.front ? "http://127.0.0.1:1/front/" : "http://127.0.0.1:2/back/";
        EXPECT_EQ((config().*e.accessor)(), base + e.file);
    }
    EXPECT_EQ(config().API_Init(), "http://127.0.0.1:1/front/init.php");
}

TEST_F(ApiServerConfigTest, MovedBasesApplyToEveryEndpointButInit) {
    config().setHost_frontend("http://127.0.0.1:3/");
    config().setHost_backend("http://127.0.0.1:4/");
    for (const auto& e : kEndpoints) {
        const std::string base = e.front ? "http://127.0.0.1:3/" : "http://127.0.0.1:4/";
        EXPECT_EQ((config().*e.accessor)(), base + e.file);
    }
    // The start-up request keeps the address fixed when the configuration was made.
    EXPECT_EQ(config().API_Init(), "http://127.0.0.1:1/front/init.php");
}

TEST_F(ApiServerConfigTest, MovingOnlyTheFrontLeavesReportsOnTheirHost) {
    config().setHost_frontend("http://127.0.0.1:3/");
    EXPECT_EQ(config().API_Fav_Send(), "http://127.0.0.1:2/back/add_fav_dovenkar.php");
    // Moving one base leaves the other as it was.
    EXPECT_EQ(config().host_backend(), "http://127.0.0.1:2/back/");
}

// The launch has checked the settings; one without its closing "/" gets it, so that no file name
// runs into the port or the last folder.
TEST_F(ApiServerConfigTest, BaseSettingsWithoutTheirClosingSlashGetOne) {
    base::Settings::set("frontend_base", "http://127.0.0.1:1/front");
    base::Settings::set("backend_base", "http://127.0.0.1:2");
    ApiServerConfig::resetForTesting();
    EXPECT_EQ(config().host_frontend(), "http://127.0.0.1:1/front/");
    EXPECT_EQ(config().host_backend(), "http://127.0.0.1:2/");
    EXPECT_EQ(config().API_Init(), "http://127.0.0.1:1/front/init.php");
    EXPECT_EQ(config().API_Detail(), "http://127.0.0.1:1/front/detail.php");
    EXPECT_EQ(config().API_Fav_Send(), "http://127.0.0.1:2/add_fav_dovenkar.php");
}

TEST(ApiServerConfigBase, AProblemIsWordedForEveryRefusedBase) {
    struct Case {
        const char* text;
        const char* problem;  // nullptr: a base
    };
    const Case cases[] = {
        {"http://127.0.0.1:3/", nullptr},
        {"http://127.0.0.1:3", nullptr},
        {"http://127.0.0.1:3/?x=1", "it has a query, and the endpoints' file names go after a base's path"},
        {"http://127.0.0.1:3/?", "it has a query, and the endpoints' file names go after a base's path"},
        {"http://127.0.0.1:3/#top", "it has a fragment, and the endpoints' file names go after a base's path"},
        {"http://127.0.0.1:3/a\\b/", "it holds a backslash"},
        {"ftp://127.0.0.1/", "its scheme is \"ftp\", not http or https"},
        {"http://127.0.0.1:70000/", "its port is not a number from 1 to 65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // baseProblem gives a worded reason or nothing, and baseAddress gives an address exactly
        // when there is no reason. value_or makes both sides comparable texts. Even an empty query
        // after "?" counts as a query.
        const auto problem = ApiServerConfig::baseProblem(c.text);
        EXPECT_EQ(problem.value_or("(none)"), c.problem ? c.problem : "(none)");
        EXPECT_EQ(ApiServerConfig::baseAddress(c.text).has_value(), c.problem == nullptr);
    }
}

// A refused text returns false and leaves the base as it was. The scheme is matched without regard
// to case yet kept as written. Whitespace, an empty query or fragment, a missing host, or a port
// outside 1 to 65535 is refused.
TEST_F(ApiServerConfigTest, OnlyAnAbsoluteWebAddressMovesABase) {
    struct Case {
        const char* given;
        const char* base;  // nullptr: the base stays where it was
    };
    const Case cases[] = {
        {"http://127.0.0.1:3/", "http://127.0.0.1:3/"},
        {"https://api.example/v2/", "https://api.example/v2/"},
        {"HTTP://127.0.0.1:3/x/", "HTTP://127.0.0.1:3/x/"},
        // Without its "/" the file name would run into the port or the folder.
        {"http://127.0.0.1:3", "http://127.0.0.1:3/"},
        {"http://127.0.0.1:3/moved", "http://127.0.0.1:3/moved/"},
        {"ftp://127.0.0.1/", nullptr},
        {"file:///etc/", nullptr},
        {"javascript:alert(1)//", nullptr},
        {"127.0.0.1:3/", nullptr},
        {"/relative/", nullptr},
        {"", nullptr},
        {"http://", nullptr},
        {"http:///path/", nullptr},
        {"http://127.0.0.1:3/?x=", nullptr},
        {"http://127.0.0.1:3/#top", nullptr},
        {"http://127.0.0.1:3/a b/", nullptr},
        {" http://127.0.0.1:3/", nullptr},
        {"http://127.0.0.1:3/\n", nullptr},
        {"http://127.0.0.1:3/?", nullptr},
        {"http://127.0.0.1:3/#", nullptr},
        // No host or no valid port: every request to it would fail until the next launch.
        {"https://h:99999/", nullptr},
        {"http://h:abc/", nullptr},
        {"http://127.0.0.1:0/", nullptr},
        {"http://:80/", nullptr},
        {"http://@/", nullptr},
        {"http:/127.0.0.1:3/", nullptr},
        {"http://127.0.0.1:3/a\tb/", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // Each case starts from a fresh rebuild, so a base accepted in an earlier case cannot
        // carry over.
        ApiServerConfig::resetForTesting();
        EXPECT_EQ(config().setHost_frontend(c.given), c.base != nullptr);
        EXPECT_EQ(config().setHost_backend(c.given), c.base != nullptr);
        EXPECT_EQ(config().host_frontend(), c.base ? c.base : "http://127.0.0.1:1/front/");
        EXPECT_EQ(config().host_backend(), c.base ? c.base : "http://127.0.0.1:2/back/");
        // The derived endpoint follows whichever back base is in force.
        EXPECT_EQ(config().API_Fav_Send(), std::string(c.base ? c.base : "http://127.0.0.1:2/back/") + "add_fav_dovenkar.php");
    }
}

TEST_F(ApiServerConfigTest, DefaultsAreReservedHostsThatNeverResolve) {
    base::Settings::set("frontend_base", std::nullopt);
    base::Settings::set("backend_base", std::nullopt);
    // If find still sees a base after removal, the environment supplies it and the defaults cannot
    // be observed.
    if (base::Settings::find("frontend_base") || base::Settings::find("backend_base")) {
        GTEST_SKIP() << "bases set by the environment";
    }
    ApiServerConfig::resetForTesting();
    // The .invalid top-level domain is reserved and never resolves, so requests made under the
    // defaults cannot reach any host.
    EXPECT_EQ(config().host_frontend(), "http://api.reelcache.invalid/");
    EXPECT_EQ(config().host_backend(), "http://report.reelcache.invalid:8888/");
    EXPECT_EQ(config().API_Init(), "http://api.reelcache.invalid/init.php");
}
