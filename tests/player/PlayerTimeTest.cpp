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

// A cached copy's length is the sum of its playlist's entries, whatever they say; a float holds
// neither 1e300 nor a step of 5 s over a length of 1e-300. Each gives the float's end, never an
// infinity (or the NaN that 0 × infinity makes), so no seek or stored position is thrown off.
TEST(PlayerTimeRange, LengthsBeyondAFloatGiveItsEnd) {
    constexpr float kMax = std::numeric_limits<float>::max();
    const struct {
        const char* name;
        float value;
    } resumes[] = {
        {"slider at 0", 0.0f},
        {"half way", 0.5f},
        {"at the end", 1.0f},
    };
    for (const auto& c : resumes) {
        const float p = PlayerTime::resumePosition(c.value, 1e300, 1e300);
        EXPECT_TRUE(std::isfinite(p)) << c.name;
        EXPECT_NEAR(p, c.value * kMax, 1e-6 * c.value * kMax) << c.name;
    }

    const struct {
        float value;
        double seconds;
        double length;
        float moved;
    } moves[] = {
        {0.5f, 5, 1e-300, kMax},
        {0.5f, -5, 1e-300, -kMax},
        {0.3f, 5, 100, 0.35f},
        {0.3f, -5, 100, 0.25f},
        {0.3f, 5, 0, 0.3f},  // unknown length: the slider stays
        {0.3f, 5, kNaN, 0.3f},
    };
    for (const auto& c : moves) {
        // Compared exactly: an infinity is a single step from the float's end in its bits.
        const float moved = PlayerTime::movedBy(c.value, c.seconds, c.length);
        EXPECT_TRUE(std::isfinite(moved)) << c.seconds << " over " << c.length;
        EXPECT_NEAR(moved, c.moved, 1e-6 * std::fabs(c.moved)) << c.seconds << " over " << c.length;
    }
    EXPECT_EQ(PlayerTime::fraction(5, 1e-300), 1.0f);
}

}  // namespace
