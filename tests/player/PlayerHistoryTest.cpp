// The watch history at the lengths years of watching give it: it reads whole, takes the next
// entry, and finds its oldest entries again.

#include <gtest/gtest.h>

#include <filesystem>

#include "model/VideoHistory.h"
#include "platform/base/Clock.h"
#include "platform/base/PropertyList.h"
#include "player/PlayerHistory.h"
#include "store/PListHandle.h"
#include "support/HistoryEntries.h"
#include "support/TestSandbox.h"

using nlohmann::json;
using testing_support::everydayHistoryEntry;

namespace {

class PlayerHistoryAtLength : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        base::Clock::setFixedNow(1714570200.0);
        base::Clock::setTimeZoneOffset(28800);
    }
    void TearDown() override {
        base::Clock::setFixedNow(std::nullopt);
        base::Clock::setTimeZoneOffset(std::nullopt);
    }
    testing_support::TestSandbox sandbox;
};

}  // namespace

TEST_P(PlayerHistoryAtLength, ReadsWholeAndTakesOneMoreEntry) {
    const int length = GetParam();
    // The file as the player would have left it after `length` episodes, newest first, written once.
    json stored = json::array();
    for (int i = length - 1; i >= 0; --i) stored.push_back(PlayerHistory::dictionary(everydayHistoryEntry(i)));
    ASSERT_TRUE(base::PropertyList::writeFile(PListHandle::plistPath(PlayerHistory::kFile), stored));

    PlayerHistory::add(everydayHistoryEntry(length));
    json all = PListHandle::getAllValues(PlayerHistory::kFile, -1);
    ASSERT_TRUE(all.is_array());
    ASSERT_EQ(all.size(), static_cast<size_t>(length) + 1);
    EXPECT_EQ(all[0]["m3u8Md5"], everydayHistoryEntry(length).m3u8Md5);
    EXPECT_EQ(all[static_cast<size_t>(length)], stored.back());

    // The first episode ever watched still resumes, and watching it again moves it to the top
    // without adding an entry.
    const auto oldest = PlayerHistory::query(everydayHistoryEntry(0).m3u8Md5, false);
    ASSERT_TRUE(oldest);
    EXPECT_FLOAT_EQ(oldest->playtime, 1234.5f);
    PlayerHistory::add(everydayHistoryEntry(0));
    all = PListHandle::getAllValues(PlayerHistory::kFile, -1);
    ASSERT_EQ(all.size(), static_cast<size_t>(length) + 1);
    EXPECT_EQ(all[0]["m3u8Md5"], everydayHistoryEntry(0).m3u8Md5);
    EXPECT_EQ(all[1]["m3u8Md5"], everydayHistoryEntry(length).m3u8Md5);

    // Nothing was taken for damage and put aside.
    for (const auto& file : std::filesystem::directory_iterator(sandbox.documents())) {
        EXPECT_EQ(file.path().filename(), PlayerHistory::kFile);
    }
}

// Just past the 65,536 values that once made the history unreadable, and years of heavy use.
INSTANTIATE_TEST_SUITE_P(Entries, PlayerHistoryAtLength, testing::Values(2622, 20'000, 50'000));
