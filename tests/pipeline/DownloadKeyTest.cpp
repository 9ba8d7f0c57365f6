// The episode key and the segment hash are types of their own: one cannot stand for the other.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/VideoCached.h"
#include "net/NSString_MD5.h"
#include "pipeline/DownloadKey.h"
#include "pipeline/SqliteHandle.h"

namespace {

template <class Key, class Hash>
constexpr bool updateTsTakes = requires(const Key& key, const Hash& hash) {
    SqliteHandle::updateTs(key, hash, int64_t{0});
};
template <class Key>
constexpr bool updateVideosTakes = requires(const Key& key) { SqliteHandle::updateVideos(key); };
template <class Key>
constexpr bool cachedTsTakes = requires(const Key& key) { SqliteHandle::cachedTs(std::vector<std::string>{}, key); };

// Swapping the two is a compile error; the designed text forms still compile.
static_assert(updateTsTakes<DownloadKey, SegmentHash> && !updateTsTakes<SegmentHash, DownloadKey>);
static_assert(!updateTsTakes<std::string, std::string>);
static_assert(updateVideosTakes<DownloadKey> && !updateVideosTakes<SegmentHash>);
static_assert(cachedTsTakes<DownloadKey> && !cachedTsTakes<SegmentHash>);
static_assert(updateVideosTakes<std::string>);
static_assert(!std::is_convertible_v<std::string, DownloadKey> && !std::is_convertible_v<std::string, SegmentHash>);

TEST(DownloadKey, IsTheDigestOfVideoIdSiteAndNumberWhateverOrderTheCallerThinksIn) {
    const DownloadKey key = DownloadKey::of(EpisodeId{.site = "a.com", .videoid = "123", .number = "2"});
    EXPECT_EQ(key.text(), MD5Hash("123_a.com_2"));

    VideoCached video;
    video.site = "a.com";
    video.videoid = "123";
    video.number = "2";
    EXPECT_EQ(DownloadKey::of(video), key);
    EXPECT_EQ(SegmentHash::ofAddress("http://127.0.0.1/a.ts").text(), MD5Hash("http://127.0.0.1/a.ts"));
}

}  // namespace
