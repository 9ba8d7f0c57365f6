// The time texts, seek targets and resume positions of the player, including the lengths a
// growing local playlist reports before it is known (0, NaN, infinity).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "player/PlayerTime.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PlayerTimeText, MinutesUnderAnHourWholeHoursAboveUnknownAsDashes) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00"},
        {59.9, "00:59"},
        {2700, "45:00"},            // a 45-minute episode
        {3599.99, "59:59"},
        {3600, "1:00:00"},
        {5400, "1:30:00"},          // a 90-minute film
        {13 * 3600 + 61, "13:01:01"},  // hours are counted, not read off a 12-hour clock
        {-3, "00:00"},              // a negative remaining time shows 0
        {-kInf, "00:00"},
        {kNaN, "--:--:--"},
        {kInf, "--:--:--"},
    };
    for (const auto& c : cases) EXPECT_EQ(PlayerTime::text(c.seconds), c.text) << c.seconds;
}

TEST(PlayerTimeLength, OnlyAPositiveFiniteLengthIsKnown) {
    EXPECT_TRUE(PlayerTime::isKnown(0.5));
    for (double length : {0.0, -1.0, kNaN, kInf, -kInf}) EXPECT_FALSE(PlayerTime::isKnown(length)) << length;
    EXPECT_EQ(PlayerTime::fraction(30, 0), 0.0f);
    EXPECT_EQ(PlayerTime::fraction(30, kNaN), 0.0f);
    EXPECT_EQ(PlayerTime::fraction(kNaN, 60), 0.0f);
    EXPECT_FLOAT_EQ(PlayerTime::fraction(15, 60), 0.25f);
    EXPECT_EQ(PlayerTime::fraction(90, 60), 1.0f);
}

TEST(PlayerTimeSeek, FloorOfTheSliderTwoSecondsBeforeTheEndNeverBelowZeroIgnoredWhenUnknown) {
    const struct {
        double length;
        float value;
        std::optional<int64_t> target;
    } cases[] = {
        {2700, 0.5f, 1350},
        {100, 0.123f, 12},
        {100, 1.0f, 98},       // the end lands two seconds before it
        {100, 0.995f, 99},     // a whole second before the end stays
        {100.5, 0.999f, 98},   // within a second of the end moves back too
        {1.5, 1.0f, 0},        // never below 0
        {0, 0.5f, std::nullopt},
        {kNaN, 0.5f, std::nullopt},
        {kInf, 0.5f, std::nullopt},
        {100, std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(PlayerTime::seekTarget(c.length, c.value), c.target) << c.length << " " << c.value;
}

TEST(PlayerTimeResume, SixtySecondRuleAgainstTheWholeEpisode) {
    // 30 minutes into 45 stores about 1800; 44:30 stores 0.
    EXPECT_NEAR(PlayerTime::resumePosition(1800.0f / 2700, 2700, 2700), 1800, 0.01);
    EXPECT_EQ(PlayerTime::resumePosition(2670.0f / 2700, 2700, 2700), 0);
    // Anything shorter than a minute stores 0.
    EXPECT_EQ(PlayerTime::resumePosition(0.5f, 40, 40), 0);
    // A copy still downloading: 50 of 60 playable seconds, but 600 in all, is far from the end.
    EXPECT_NEAR(PlayerTime::resumePosition(50.0f / 60, 60, 600), 50, 0.01);
    // Unknown lengths never store NaN.
    EXPECT_EQ(PlayerTime::resumePosition(0.5f, 0, 0), 0);
    EXPECT_EQ(PlayerTime::resumePosition(0.5f, kNaN, 600), 0);
    EXPECT_FALSE(std::isnan(PlayerTime::resumePosition(std::numeric_limits<float>::quiet_NaN(), 100, 100)));
}

}  // namespace
