/*
 * Exercises the CommonFunction helpers: size and duration text, relative dates against a pinned
 * clock, episode digests, integer checks and bounded random draws, sandbox folders, reachability
 * under a simulated network status, and image and view helpers. Two fixtures set process-wide
 * state in SetUp and clear it with nullopt in TearDown, so later tests see real values again: the
 * clock's fixed time and zone offset, and the simulated reachability status. Every image and view
 * test calls ui::Application::ensure() before it makes any image or view.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "platform/base/Clock.h"
#include "net/NSString_MD5.h"
#include "platform/base/Files.h"
#include "platform/services/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/TableView.h"
#include "support/TestSandbox.h"
#include "util/CommonFunction.h"

using services::NetworkStatus;
using services::Reachability;

TEST(CommonFunctionText, ByteSizesSwitchUnitAtEachPowerOf1024) {
    // Two worked numbers: 1536 / 1024 = 1.5 gives 1.50KB, and 1048575 bytes is 1023.999 KB, which
    // prints as 1024.00KB because it is still below the megabyte threshold.
    const std::vector<std::pair<int64_t, std::string>> cases = {
        {0, "0.00B"},
        {1023, "1023.00B"},
        {1024, "1.00KB"},
        {1536, "1.50KB"},
        {1048575, "1024.00KB"},
        {1048576, "1.00MB"},
        // Cut to whole kilobytes before the megabyte division.
        {1048576 + 1023, "1.00MB"},
        {1073741823, "1024.00MB"},
        {1073741824, "1.00GB"},
        {int64_t(5) * 1073741824 + 536870912, "5.50GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(CommonFunction::formartFileSize(bytes), text) << bytes;
}

TEST(CommonFunctionText, KilobyteSizesStartAtKilobytes) {
    // The input is already in kilobytes, so every threshold moves up one unit: 1024 KB gives
    // 1.00MB and 1048576 KB gives 1.00GB.
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {1023, "1023.00KB"}, {1024, "1.00MB"}, {1536, "1.50MB"}, {1048575, "1024.00MB"}, {1048576, "1.00GB"},
    };
    for (const auto& [kb, text] : cases) EXPECT_EQ(CommonFunction::formartFileKBSize(kb), text) << kb;
}

TEST(CommonFunctionText, DurationsHaveNoHourUnit) {
    // Seconds are cut, not rounded, so 59.9 gives 59秒, and minutes never roll into hours, so 3725
    // s gives 62分5秒. 1e12 comes out as 35791394 × 60 + 7 = 2147483647 s, the int32 maximum, so
    // huge inputs clamp there.
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "0秒"}, {59.9, "59秒"}, {60, "1分0秒"}, {3725, "62分5秒"}, {1e12, "35791394分7秒"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(CommonFunction::intervalHuman(seconds), text) << seconds;
}

class RelativeTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 28800 s is an offset of UTC+8. Both overrides are global, which is why TearDown must
        // reset them.
        base::Clock::setTimeZoneOffset(28800);
        // 2024-05-01 12:00:00 in Shanghai.
        base::Clock::setFixedNow(1714536000.0);
    }
    void TearDown() override {
        base::Clock::setFixedNow(std::nullopt);
        base::Clock::setTimeZoneOffset(std::nullopt);
    }
};

TEST_F(RelativeTimeTest, PicksTheLargestUnitReached) {
    // Only whole units count. 59 s ago is still 刚刚, 60 s and 90 s both give 1分钟前, 3599 s gives
    // 59分钟前 and 3600 s gives 1小时前. From Feb 29 to May 1 at noon is 1 + 31 + 30 = 62 days.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2024-05-01 12:00:00", "刚刚"},
        {"2024-05-01 11:59:01", "刚刚"},
        {"2024-05-02 08:00:00", "刚刚"},  // in the future
        {"2024-05-01 11:59:00", "1分钟前"},
        {"2024-05-01 11:58:30", "1分钟前"},
        {"2024-05-01 11:00:01", "59分钟前"},
        {"2024-05-01 11:00:00", "1小时前"},
        {"2024-04-30 12:00:01", "23小时前"},
        {"2024-04-30 12:00:00", "1天前"},
        {"2024-02-29 12:00:00", "62天前"},
    };
    for (const auto& [date, text] : cases) EXPECT_EQ(CommonFunction::intervalSinceNow(date), text) << date;
}

TEST_F(RelativeTimeTest, ReadsTheDateInTheDevicesZone) {
    // This overrides the fixture's +8 offset for this test only, and TearDown still clears it. The
    // pinned instant stays 1714536000, so the text is now read as UTC midnight, four hours before
    // it.
    base::Clock::setTimeZoneOffset(0);
    // 12:00 UTC is eight hours after now (04:00 UTC); 04:00 UTC is now.
    EXPECT_EQ(CommonFunction::intervalSinceNow("2024-05-01 00:00:00"), "4小时前");
}

TEST_F(RelativeTimeTest, TextThatIsNotADateCountsFrom1970) {
    // 1714536000 s is 19844.17 days.
    for (const std::string text : {"", "yesterday", "2024-05-01", "2024-13-01 00:00:00", "2024-05-01 12:00:00x"}) {
        EXPECT_EQ(CommonFunction::intervalSinceNow(text), "19844天前") << text;
    }
}

TEST(CommonFunctionText, EpisodeKeyIsTheDigestOfVideoIdSiteAndNumber) {
    // The three parts are joined with underscores in video id, site, number order before hashing,
    // so swapping any two arguments changes the key.
    EXPECT_EQ(CommonFunction::m3u8MD5("123", "a.com", "2"), MD5Hash("123_a.com_2"));
}

TEST(CommonFunctionNumbers, PureIntegersAllowSignAndSurroundingSpace) {
    // Whitespace is allowed before and after, including a newline, and so is one optional sign. A
    // lone sign, empty or blank text, a decimal point, an inner space or any non-digit fails.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"12", true},   {"-3", true},  {"+7", true},  {"  42", true}, {"42\n", true},
        {"", false},    {" ", false},  {"-", false},  {"1.5", false}, {"12a", false},
        {"a12", false}, {"1 2", false}, {"第1集", false},
    };
    for (const auto& [text, pure] : cases) EXPECT_EQ(CommonFunction::isPureInt(text), pure) << "'" << text << "'";
}

// Both bounds are inclusive.
TEST(CommonFunctionNumbers, RandomNumbersStayInsideTheRange) {
    std::set<int32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const int32_t n = CommonFunction::randomNumber(1, 10);
        ASSERT_GE(n, 1);
        ASSERT_LE(n, 10);
        seen.insert(n);
    }
    // 2000 draws over ten values should hit every one; a generator that never reaches an endpoint
    // fails here.
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(CommonFunction::randomNumber(5, 5), 5);
    // The whole 32-bit range must not overflow the span: draws fall on both sides of zero.
    bool negative = false, positive = false;
    for (int i = 0; i < 200; ++i) {
        const int32_t n = CommonFunction::randomNumber(INT32_MIN, INT32_MAX);
        negative = negative || n < 0;
        positive = positive || n > 0;
    }
    EXPECT_TRUE(negative && positive);
}

TEST(CommonFunctionNumbers, ReversedRangeGivesTheLowerBound) {
    // A reversed range returns its first argument: 10 for (10, 1) and 0 for (0, -1).
    EXPECT_EQ(CommonFunction::randomNumber(10, 1), 10);
    EXPECT_EQ(CommonFunction::randomNumber(0, -1), 0);
}

TEST(CommonFunctionFiles, MakesMissingParentsAndReturnsThePath) {
    testing_support::TestSandbox sandbox;
    const std::string base = sandbox.documents();
    // The relative part may be several levels deep. Missing parents are created and base + "/" +
    // sub is returned.
    EXPECT_EQ(CommonFunction::createSubDocumentDirectory(base, "http/site/12/3"), base + "/http/site/12/3");
    EXPECT_TRUE(base::Files::isDirectory(base + "/http/site/12/3"));
    // Again: nothing changes.
    EXPECT_EQ(CommonFunction::createSubDocumentDirectory(base, "http/site/12/3"), base + "/http/site/12/3");
    // A file in the way stays a file; the path still comes back.
    ASSERT_TRUE(base::Files::writeAtomically(base + "/plain", "x"));
    // A regular file already at the path is neither replaced nor reported. The path comes back and
    // the file keeps its contents, so the result alone does not prove a folder exists.
    EXPECT_EQ(CommonFunction::createSubDocumentDirectory(base, "plain"), base + "/plain");
    EXPECT_EQ(base::Files::readText(base + "/plain").value_or(""), "x");
}

class ReachabilityCheckTest : public ::testing::Test {
protected:
    // The simulated status is global; clearing it returns later tests to the real reachability.
    void TearDown() override { Reachability::setSimulatedStatus(std::nullopt); }
};

TEST_F(ReachabilityCheckTest, WiFiCheckRefusesMobileDataWhileInternetCheckTakesIt) {
    // Each row is status, expected wifiReachable, expected internetReachable: mobile data (WWAN)
    // counts as internet but not as Wi-Fi.
    const std::vector<std::tuple<NetworkStatus, bool, bool>> cases = {
        {NetworkStatus::ReachableViaWiFi, true, true},
        {NetworkStatus::ReachableViaWWAN, false, true},
        {NetworkStatus::NotReachable, false, false},
    };
    for (const auto& [status, wifi, internet] : cases) {
        Reachability::setSimulatedStatus(status);
        EXPECT_EQ(CommonFunction::wifiReachable(), wifi) << static_cast<int>(status);
        EXPECT_EQ(CommonFunction::internetReachable(), internet) << static_cast<int>(status);
    }
}

namespace {
// Builds a solid red ARGB bitmap at scale 1.0, so its point size equals its pixel size.
std::shared_ptr<ui::Image> blankImage(int w, int h) {
    QImage bitmap(w, h, QImage::Format_ARGB32);
    bitmap.fill(Qt::red);
    return ui::makeImage(bitmap, 1.0);
}
}  // namespace

TEST(CommonFunctionImages, ShrinksTheShorterSideToTheLimit) {
    ui::Application::ensure();
    struct Case {
        int w, h;
        float limit;
        bool unchanged;
        ui::Size expected;
    };
    // The shorter side is scaled to the limit and the longer side keeps the ratio. For 300x200 at
    // 110, the factor is 110 / 200 = 0.55, giving 165x110. A shorter side at or under the limit
    // returns the input object itself.
    const std::vector<Case> cases = {
        {300, 200, 110, false, {165, 110}},
        {200, 300, 110, false, {110, 165}},
        {200, 200, 110, false, {110, 110}},
        {100, 80, 110, true, {100, 80}},
        {80, 100, 110, true, {80, 100}},
        {110, 110, 110, true, {110, 110}},
        // Only the shorter side counts: a long thin picture stays as it is.
        {1000, 50, 110, true, {1000, 50}},
    };
    for (const auto& c : cases) {
        auto image = blankImage(c.w, c.h);
        auto out = CommonFunction::imageCompress(image, c.limit);
        ASSERT_TRUE(out);
        // Pointer identity checks that an unchanged image is handed back as is, not redrawn.
        EXPECT_EQ(out == image, c.unchanged) << c.w << "x" << c.h;
        EXPECT_EQ(out->size(), c.expected) << c.w << "x" << c.h;
        EXPECT_EQ(out->scale(), 1.0);
    }
    EXPECT_EQ(CommonFunction::imageCompress(nullptr, 110), nullptr);
}

TEST(CommonFunctionImages, ClipTakesPixelsAtScaleOne) {
    ui::Application::ensure();
    QImage bitmap(200, 100, QImage::Format_ARGB32);
    bitmap.fill(Qt::blue);
    // At scale 2.0 the 200x100 bitmap is 100x50 points. The clipped result still comes back at
    // scale 1.0 and exactly the rect's 50x40 size.
    auto image = ui::makeImage(bitmap, 2.0);
    auto clipped = CommonFunction::clipImage(image, {10, 10, 50, 40});
    ASSERT_TRUE(clipped);
    EXPECT_EQ(clipped->size(), ui::Size(50, 40));
    EXPECT_EQ(clipped->scale(), 1.0);
    EXPECT_EQ(CommonFunction::clipImage(nullptr, {0, 0, 1, 1}), nullptr);
}

TEST(CommonFunctionViews, NavButtonIsBlueAndFadesWhenHighlighted) {
    ui::Application::ensure();
    auto button = CommonFunction::navButton("编辑");
    EXPECT_EQ(button->titleForState(ui::ControlStates::Normal).value_or(""), "编辑");
    EXPECT_EQ(button->titleLabel()->font().pointSize(), 16);
    // The highlighted title keeps the same blue RGB as the normal state and drops alpha to 0.2.
    EXPECT_EQ(button->titleColorForState(ui::ControlStates::Normal), ui::Color(0.01, 0.48, 0.98, 1.0));
    EXPECT_EQ(button->titleColorForState(ui::ControlStates::Highlighted), ui::Color(0.01, 0.48, 0.98, 0.2));
    // The layer takes the given rect as its frame and the given color as its background; a
    // 0.5-high frame makes a hairline.
    auto layer = CommonFunction::layerBorder({0, 43, 320, 0.5}, ui::Color::lightGray());
    EXPECT_EQ(layer->frame(), ui::Rect(0, 43, 320, 0.5));
    EXPECT_EQ(layer->backgroundColor(), ui::Color::lightGray());
}

TEST(CommonFunctionViews, ExtraCellLinesHideBehindAnEmptyClearFooter) {
    ui::Application::ensure();
    auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 480));
    // The footer becomes a view with a clear background and no subviews.
    CommonFunction::setExtraCellLineHidden(table);
    auto footer = table->tableFooterView();
    ASSERT_TRUE(footer);
    EXPECT_TRUE(footer->backgroundColor().isClear());
    EXPECT_TRUE(footer->subviews().empty());
    // A null table is accepted.
    CommonFunction::setExtraCellLineHidden(nullptr);
}
