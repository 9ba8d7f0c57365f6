// The preferences file after a change that could not be written: the change is undone and
// reported, and the settings changed afterwards are read back by the next launch.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"
#include "platform/base/UserDefaults.h"
#include "support/FileSizeLimit.h"
#include "support/TestSandbox.h"

using nlohmann::json;

namespace {

const json kNotice = {{"noticeid", 7}, {"message", "今晚维护"}, {"textcolor", "ffffff"}, {"bgcolor", "ff0000"}};
const json kRated = {{"301", "1"}};

std::string preferencesPath() { return base::Sandbox::preferences() + "/" + base::Bundle::identifier() + ".plist"; }

// What the next launch reads.
base::UserDefaults& nextLaunch() {
    base::UserDefaults::resetStandardForTesting();
    return base::UserDefaults::standard();
}

json nestedArrays(int depth) {
    json value = "底";
    for (int i = 0; i < depth; ++i) value = json::array({value});
    return value;
}

}  // namespace

TEST(UserDefaults, SettingsChangedAfterANoticeHoldingAControlCharacterAreReadByTheNextLaunch) {
    testing_support::TestSandbox sandbox;
    auto& defaults = base::UserDefaults::standard();
    ASSERT_TRUE(defaults.setObject("playDefinition", "720"));
    json notice = kNotice;
    notice["message"] = "今晚\b维护\x0b通知";
    EXPECT_TRUE(defaults.setObject("noticeRead", notice));
    EXPECT_TRUE(defaults.setObject("playDefinition", "1080"));
    EXPECT_TRUE(defaults.setObject("videoHasRatingApp", kRated));

    auto& reread = nextLaunch();
    EXPECT_EQ(reread.stringForKey("playDefinition"), "1080");
    EXPECT_EQ(reread.objectForKey("videoHasRatingApp"), kRated);
    EXPECT_EQ(reread.objectForKey("noticeRead"), notice);
}

// Failures that do not depend on how text is written: a value nested deeper than a list may be
// (the reader would refuse it), a disk that is full, a file that cannot be replaced.
TEST(UserDefaults, AChangeThatCannotBeWrittenIsUndoneAndReportedAndLaterChangesAreSaved) {
    struct Case {
        const char* what;
        json value;
        // Sets the value while the write fails; gives what the set answered.
        std::function<bool(base::UserDefaults&, const std::string&, const json&)> failingSet;
    };
    const auto plainSet = [](base::UserDefaults& defaults, const std::string& key, const json& value) {
        return defaults.setObject(key, value);
    };
    const Case cases[] = {
        {"too deep", nestedArrays(base::PropertyList::kMaxDepth + 8), plainSet},
        {"disk full", json{{"noticeid", 8}, {"message", "新通知"}},
         [](base::UserDefaults& defaults, const std::string& key, const json& value) {
             testing_support::FileSizeLimit full;
             return defaults.setObject(key, value);
         }},
        {"file in the way", json{{"noticeid", 8}, {"message", "新通知"}},
         [](base::UserDefaults& defaults, const std::string& key, const json& value) {
             // A folder holding a file cannot be renamed over.
             const std::string path = preferencesPath();
             std::filesystem::remove(path);
             std::filesystem::create_directories(path + "/inside");
             const bool stored = defaults.setObject(key, value);
             std::filesystem::remove_all(path);
             return stored;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TestSandbox sandbox;
        auto& defaults = base::UserDefaults::standard();
        ASSERT_TRUE(defaults.setObject("playDefinition", "720"));
        ASSERT_TRUE(defaults.setObject("noticeRead", kNotice));

        // A key that had a value keeps it; one that had none stays without.
        EXPECT_FALSE(c.failingSet(defaults, "noticeRead", c.value));
        EXPECT_EQ(defaults.objectForKey("noticeRead"), kNotice);
        EXPECT_FALSE(c.failingSet(defaults, "noticeFresh", c.value));
        EXPECT_FALSE(defaults.has("noticeFresh"));

        EXPECT_TRUE(defaults.setObject("playDefinition", "1080"));
        EXPECT_TRUE(defaults.setBool("BackgroundDownload", true));
        EXPECT_TRUE(defaults.setObject("videoHasRatingApp", kRated));
        EXPECT_TRUE(defaults.synchronize());

        auto& reread = nextLaunch();
        EXPECT_EQ(reread.stringForKey("playDefinition"), "1080");
        EXPECT_TRUE(reread.boolForKey("BackgroundDownload"));
        EXPECT_EQ(reread.objectForKey("videoHasRatingApp"), kRated);
        EXPECT_EQ(reread.objectForKey("noticeRead"), kNotice);
        EXPECT_FALSE(reread.has("noticeFresh"));
    }
}

TEST(UserDefaults, ARemovalThatCannotBeWrittenKeepsTheValue) {
    testing_support::TestSandbox sandbox;
    auto& defaults = base::UserDefaults::standard();
    ASSERT_TRUE(defaults.setObject("UserAgent", "Mobile/1"));
    {
        testing_support::FileSizeLimit full;
        EXPECT_FALSE(defaults.removeObjectForKey("UserAgent"));
    }
    EXPECT_EQ(defaults.stringForKey("UserAgent"), "Mobile/1");
    EXPECT_TRUE(defaults.removeObjectForKey("UserAgent"));
    EXPECT_FALSE(nextLaunch().has("UserAgent"));
}
