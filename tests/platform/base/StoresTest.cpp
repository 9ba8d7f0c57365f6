#include <gtest/gtest.h>

#include <thread>

#include "platform/base/Bundle.h"
#include "platform/base/Clock.h"
#include "platform/base/Files.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Settings.h"
#include "platform/base/Text.h"
#include "platform/base/UserDefaults.h"
#include "support/TestSandbox.h"

using nlohmann::json;

TEST(PropertyList, RoundTripsEveryValueKind) {
    json value = json::object();
    value["zeta"] = "中文";
    value["alpha"] = json::array({1, -1, 2.5, true, false, json::object({{"k", "v"}})});
    value["big"] = int64_t{5'000'000'000};
    value["empty"] = json::array();
    const std::string xml = base::PropertyList::serialize(value);
    EXPECT_NE(xml.find("<?xml"), std::string::npos);
    auto back = base::PropertyList::parse(xml);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
}

TEST(PropertyList, MalformedOrEmptyTextIsNoValue) {
    EXPECT_FALSE(base::PropertyList::parse(""));
    EXPECT_FALSE(base::PropertyList::parse("<plist><array><string>x</array>"));
    EXPECT_FALSE(base::PropertyList::parse("not a plist"));
}

TEST(UserDefaults, PersistsAcrossInstancesButNotTheRegistrationDomain) {
    testing_support::TestSandbox sandbox;
    {
        auto& defaults = base::UserDefaults::standard();
        defaults.registerDefaults({{"UserAgent", "Mobile/1"}, {"playDefinition", 1}});
        EXPECT_EQ(defaults.stringForKey("UserAgent"), "Mobile/1");
        defaults.setObject("playDefinition", 2);
        defaults.setBool("noticeRead", true);
    }
    base::UserDefaults::resetStandardForTesting();
    auto& reread = base::UserDefaults::standard();
    EXPECT_EQ(reread.integerForKey("playDefinition"), 2);
    EXPECT_TRUE(reread.boolForKey("noticeRead"));
    EXPECT_FALSE(reread.has("UserAgent"));
    reread.removeObjectForKey("noticeRead");
    EXPECT_FALSE(reread.boolForKey("noticeRead"));
}

TEST(UserDefaults, ConcurrentWritersLoseNothing) {
    testing_support::TestSandbox sandbox;
    auto& defaults = base::UserDefaults::standard();
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) defaults.setInteger("k" + std::to_string(t * 100 + i), i);
        });
    }
    for (auto& w : writers) w.join();
    base::UserDefaults::resetStandardForTesting();
    auto& reread = base::UserDefaults::standard();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(reread.integerForKey("k" + std::to_string(t * 100 + 24)), 24);
}

TEST(Device, VendorIdentifierIsAnUpperCaseUuidKeptAcrossRuns) {
    testing_support::TestSandbox sandbox;
    const std::string first = base::Device::vendorIdentifier();
    ASSERT_EQ(first.size(), 36u);
    EXPECT_EQ(first, base::Text::toUpper(first));
    base::Device::resetForTesting();
    EXPECT_EQ(base::Device::vendorIdentifier(), first);
}

TEST(Sandbox, FoldersLiveUnderTheChosenRoot) {
    testing_support::TestSandbox sandbox;
    for (const auto& folder : {base::Sandbox::documents(), base::Sandbox::caches(), base::Sandbox::preferences()}) {
        EXPECT_TRUE(base::Files::isDirectory(folder)) << folder;
        EXPECT_TRUE(base::Files::isInside(folder, sandbox.root())) << folder;
    }
}

TEST(Files, IsInsideRefusesTraversalAndTheRootItself) {
    struct Case {
        const char* path;
        bool inside;
    } cases[] = {
        {"/data/http/a/b", true},       {"/data/http/../etc", false}, {"/data/http", false},
        {"/data/http/a/../../x", false}, {"/data/httpx/a", false},     {"/data/http/./a", true},
    };
    for (const auto& c : cases) EXPECT_EQ(base::Files::isInside(c.path, "/data/http"), c.inside) << c.path;
}

TEST(Files, AtomicWriteReplacesWholeFile) {
    testing_support::TestSandbox sandbox;
    const std::string path = sandbox.root() + "/f.txt";
    ASSERT_TRUE(base::Files::writeAtomically(path, "first, longer text"));
    ASSERT_TRUE(base::Files::writeAtomically(path, "second"));
    EXPECT_EQ(base::Files::readText(path), "second");
    EXPECT_FALSE(base::Files::writeAtomically(sandbox.root() + "/missing/dir/f.txt", "x"));
}

TEST(Text, Utf16CountsAndRangesFollowUtf16Units) {
    EXPECT_EQ(base::Text::utf16Length("abc"), 3u);
    EXPECT_EQ(base::Text::utf16Length("中文"), 2u);
    EXPECT_EQ(base::Text::utf16Length("😀a"), 3u);
    EXPECT_EQ(base::Text::utf16Substring("中文abc", 1, 2), "文a");
    EXPECT_EQ(base::Text::utf16Replace("中文abc", 2, 10, "!"), "中文!");
    EXPECT_TRUE(base::Text::isValidUtf8("中文"));
    EXPECT_FALSE(base::Text::isValidUtf8("\xff\xfe"));
}

TEST(Text, PercentEncodeLeavesOnlyUnreservedBytes) {
    EXPECT_EQ(base::Text::percentEncode("a-b_c.d~e"), "a-b_c.d~e");
    EXPECT_EQ(base::Text::percentEncode("x&deviceid=1 2"), "x%26deviceid%3D1%202");
    EXPECT_EQ(base::Text::percentEncode("中"), "%E4%B8%AD");
    EXPECT_EQ(base::Text::percentDecode("%E4%B8%AD+x"), "中 x");
}

TEST(NotificationCenter, ObserversGetPostsUntilRemovedEvenFromInsideAHandler) {
    auto& center = base::NotificationCenter::defaultCenter();
    int first = 0, second = 0;
    base::NotificationCenter::Token secondToken = 0;
    auto firstToken = center.addObserver("appDidActive", [&](const std::string&, const json&) {
        ++first;
        center.removeObserver(secondToken);
    });
    secondToken = center.addObserver("appDidActive", [&](const std::string&, const json&) { ++second; });
    center.post("appDidActive");
    center.post("other");
    center.removeObserver(firstToken);
    center.post("appDidActive");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    {
        base::Observation scoped("appDidActive", [&](const std::string&, const json&) { ++second; });
        center.post("appDidActive");
    }
    center.post("appDidActive");
    EXPECT_EQ(second, 1);
}

TEST(Settings, OverrideThenEnvironmentThenDefault) {
    EXPECT_EQ(base::Settings::value("no_such_key_here", "fallback"), "fallback");
    setenv("APP_SOME_TEST_KEY", "from-env", 1);
    EXPECT_EQ(base::Settings::value("some_test_key", "fallback"), "from-env");
    base::Settings::set("some_test_key", "from-code");
    EXPECT_EQ(base::Settings::value("some_test_key", "fallback"), "from-code");
    base::Settings::set("some_test_key", std::nullopt);
    unsetenv("APP_SOME_TEST_KEY");
}

TEST(Clock, FixedTimeAndZoneForTests) {
    base::Clock::setFixedNow(1000.0);
    base::Clock::advanceFixed(5);
    EXPECT_DOUBLE_EQ(base::Clock::now(), 1005.0);
    base::Clock::setFixedNow(std::nullopt);
    EXPECT_GT(base::Clock::now(), 1.7e9);
    base::Clock::setTimeZoneOffset(28800);
    EXPECT_EQ(base::Clock::timeZoneOffset(), 28800);
    base::Clock::setTimeZoneOffset(std::nullopt);
}
