// The key tables of the app's records: renames, element classes and the favourite crossover.

#include <gtest/gtest.h>

#include "model/ApiResponse.h"
#include "model/Notice.h"
#include "model/ShareObj.h"
#include "model/SiteInfo.h"
#include "model/SiteSubMovie.h"
#include "model/VideoCached.h"
#include "model/VideoFavorite.h"
#include "model/VideoHistory.h"
#include "model/VideoInfo.h"
#include "model/VideoPlay.h"

using nlohmann::json;

namespace {

// The "data" of a detail reply, trimmed to what the records read.
const char* kDetailData = R"({
  "id": "v1001", "type": "tv", "title": "山海情", "en_title": "Minning Town",
  "director": "孔笙", "actor": "黄轩 / 张嘉益", "genres": "剧情", "alias_title": "闽宁镇",
  "poster": "http://127.0.0.1/p.jpg", "intro": "……", "tags": "年代,扶贫", "year": 2021,
  "area": "大陆", "isfinish": "true", "rating": 9.4, "rating_count": "12345",
  "submovie_count": 23, "release_date": "2021-01-12", "release_area": "中国",
  "updated": 1, "total": "23", "updated_to": 20, "comment_force": "no",
  "share_url": "http://127.0.0.1/s/v1001", "sharewords_weixin_session": "好剧",
  "sharewords_weixin_timeline": "一起看",
  "submovies": {"site.example": [
    {"min": 1, "max": 2, "submovies": [
      {"id": "e1", "title": "第1集", "number": "1", "m3u8": "http://127.0.0.1/1.m3u8",
       "vodurl": "http://site.example/1.html", "vod_method": 2, "allow_download": "1",
       "isMp4": false, "allow_mp4download": "YES",
       "play_urls": {"720": "http://127.0.0.1/1-720.m3u8", "1080": "http://127.0.0.1/1-1080.m3u8"}},
      {"vid": "e2", "title": "第2集", "number": 2}
    ]},
    {"min": "3", "max": "4", "submovies": []}
  ]}
})";

TEST(VideoInfo, ReadsTheDetailReplyThroughItsRenames) {
    // initWithDic reads each JSON key into its renamed property: "id" into vid, "type" into vtype,
    // "actor" into performer, "alias_title" into alias, "tags" into tagStr and "release_date" into
    // releaseDate.
    const json data = json::parse(kDetailData);
    auto video = VideoInfo::initWithDic(data);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->vid, "v1001");
    EXPECT_EQ(video->vtype, "tv");
    EXPECT_EQ(video->performer, "黄轩 / 张嘉益");
    EXPECT_EQ(video->alias, "闽宁镇");
    EXPECT_EQ(video->tagStr, "年代,扶贫");
    EXPECT_EQ(video->releaseDate, "2021-01-12");
    EXPECT_EQ(video->releaseArea, "中国");
    // Numbers in text fields and text in number fields.
    EXPECT_EQ(video->year, "2021");
    EXPECT_EQ(video->rating, "9.4");
    EXPECT_EQ(video->submovie_count, "23");
    // The other way round, "total" arrives as the text "23" and is read as the number 23.
    EXPECT_EQ(video->total, 23);
    EXPECT_EQ(video->updated_to, 20);
    // Flags accept several spellings: the number 1 of "updated" and the text "true" of "isfinish"
    // read as true, and the text "no" of "comment_force" reads as false.
    EXPECT_TRUE(video->updated);
    EXPECT_TRUE(video->isfinish);
    EXPECT_FALSE(video->comment_force);

    // The dictionary form is keyed by property names, so vid and tagStr stand where the JSON keys
    // "id" and "tags" were.
    const json dictionary = video->toDictionary();
    EXPECT_EQ(dictionary.at("vid"), "v1001");
    EXPECT_EQ(dictionary.at("tagStr"), "年代,扶贫");
    EXPECT_FALSE(dictionary.contains("id"));
    EXPECT_FALSE(dictionary.contains("tags"));
}

TEST(SiteSubMovie, GroupsHoldVideoPlayRecordsReadThroughTheEpisodeRenames) {
    const json data = json::parse(kDetailData);
    // arrayWithDics makes one group record per array element. The second group's "min" and "max"
    // arrive as the texts "3" and "4" and are read as numbers, and its empty "submovies" gives an
    // empty list.
    auto groups = SiteSubMovie::arrayWithDics(data["submovies"]["site.example"]);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->min, 1);
    EXPECT_EQ(groups[0]->max, 2);
    EXPECT_EQ(groups[1]->min, 3);
    EXPECT_EQ(groups[1]->max, 4);
    EXPECT_TRUE(groups[1]->subMovies.empty());
    ASSERT_EQ(groups[0]->subMovies.size(), 2u);

    // Episode renames: "vod_method" fills playMethod, "allow_download" "1" gives downloadMethod 1,
    // the text "1" of "number" gives 1, "YES" of "allow_mp4download" reads as true, and
    // "play_urls" is kept as a map keyed by quality.
    const VideoPlay& first = *groups[0]->subMovies[0];
    EXPECT_EQ(first.vid, "e1");
    EXPECT_EQ(first.number, 1u);
    EXPECT_EQ(first.playMethod, 2u);
    EXPECT_EQ(first.downloadMethod, 1u);
    EXPECT_FALSE(first.isMp4);
    EXPECT_TRUE(first.allow_mp4download);
    ASSERT_TRUE(first.play_urls);
    EXPECT_EQ(first.play_urls->at("720"), "http://127.0.0.1/1-720.m3u8");

    // "vid" is not the key of the episode id.
    const VideoPlay& second = *groups[0]->subMovies[1];
    EXPECT_FALSE(second.vid);
    EXPECT_EQ(second.number, 2u);
    // An episode without "play_urls" leaves that property unset rather than holding an empty map.
    EXPECT_FALSE(second.play_urls);
}

TEST(SiteInfo, ItsGroupsAreSiteSubMovieRecords) {
    // initWithJson parses the text first. The groups sit under "siteSubMovies", each episode still
    // gives its id under "id", the text "12.5" of "skip" is read as 12.5 and "true" of "redirect"
    // as true.
    auto site = SiteInfo::initWithJson(R"({"site": "site.example", "skip": "12.5", "redirect": "true",
        "siteSubMovies": [{"min": 1, "max": 1, "submovies": [{"id": "e1", "number": 1}]}]})");
    ASSERT_TRUE(site);
    EXPECT_FLOAT_EQ(site->skip, 12.5f);
    EXPECT_TRUE(site->redirect);
    ASSERT_EQ(site->siteSubMovies.size(), 1u);
    ASSERT_EQ(site->siteSubMovies[0]->subMovies.size(), 1u);
    EXPECT_EQ(site->siteSubMovies[0]->subMovies[0]->vid, "e1");

    // The dictionary form nests the groups and their episodes under the property names.
    const json dictionary = site->toDictionary();
    EXPECT_EQ(dictionary["siteSubMovies"][0]["subMovies"][0]["vid"], "e1");
    // skip, read from the text "12.5", is written back as the number 12.5.
    EXPECT_EQ(dictionary["skip"], 12.5);
}

TEST(VideoFavorite, TheCrossedRenamesServeBothDirections) {
    // VideoFavorite's key table crosses two pairs of names: reading "vid" fills videoId and
    // reading "videoId" fills vid, and the same holds for "tagStr" and "tags". Writing uses
    // property names, so each pass swaps them.
    auto video = VideoInfo::initWithDic(json::parse(kDetailData));
    ASSERT_TRUE(video);

    // The detail screen stores the favourite made from the video's dictionary form.
    auto favorite = VideoFavorite::initWithDic(video->toDictionary());
    ASSERT_TRUE(favorite);
    const json stored = favorite->toDictionary();
    // Only the favourite's seven fields survive. The video's other properties, such as vtype,
    // director or total, have no place in a VideoFavorite and are dropped.
    EXPECT_EQ(stored, (json{{"videoId", "v1001"}, {"title", "山海情"}, {"year", "2021"},
                            {"poster", "http://127.0.0.1/p.jpg"}, {"rating", "9.4"},
                            {"rating_count", "12345"}, {"tags", "年代,扶贫"}}));

    // The favourites screen reads the stored entry back under VideoInfo's names.
    auto entry = VideoFavorite::initWithDic(stored);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->vid, "v1001");
    EXPECT_EQ(entry->tagStr, "年代,扶贫");
    EXPECT_FALSE(entry->videoId);
    EXPECT_FALSE(entry->tags);
    const json read = entry->toDictionary();
    EXPECT_TRUE(read.contains("vid"));
    EXPECT_TRUE(read.contains("tagStr"));
    EXPECT_FALSE(read.contains("videoId"));
    EXPECT_FALSE(read.contains("tags"));
}

TEST(VideoFavorite, AVideoWithoutTagsGivesAnEntryWithoutTags) {
    auto video = VideoInfo::initWithDic(json{{"id", "v2"}, {"title", "无标签"}});
    ASSERT_TRUE(video);
    // Unset properties are left out of the dictionary form. The video has no tagStr, so the
    // favourite gets no tags, and it gets no year, poster or rating either.
    const json stored = VideoFavorite::initWithDic(video->toDictionary())->toDictionary();
    EXPECT_FALSE(stored.contains("tags"));
    EXPECT_EQ(stored, (json{{"videoId", "v2"}, {"title", "无标签"}}));
}

TEST(VideoHistory, AHistoryFileEntryRoundTripsThroughTheDictionaryForm) {
    const json entry = {{"m3u8Md5", "0123456789abcdef0123456789abcdef"}, {"movieid", "v1001"},
                        {"movieTitle", "山海情"}, {"site", "site.example"}, {"numberTitle", "第1集"},
                        {"number", 1}, {"m3u8Url", "http://127.0.0.1:12345/a/index.m3u8"},
                        {"playUrl", "http://site.example/1.html"}, {"isLocal", true},
                        {"isMp4", false}, {"date", "2024-05-01 21:30:00"}, {"playtime", 1800.5}};
    // A history entry keeps its JSON keys unrenamed. "number" 1 is held as the double 1.0, and
    // "playtime" 1800.5 is held as a float.
    auto history = VideoHistory::initWithDic(entry);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->number, 1.0);
    EXPECT_FLOAT_EQ(history->playtime, 1800.5f);
    EXPECT_TRUE(history->isLocal);
    EXPECT_FALSE(history->isPage);

    json expected = entry;
    // isPage is absent from the entry, reads as false and is still written, so the expected
    // dictionary gains isPage false.
    expected["isPage"] = false;
    EXPECT_EQ(history->toDictionary(), expected);
    // A whole-number double is written back as a JSON integer: 1, not 1.0.
    EXPECT_TRUE(history->toDictionary()["number"].is_number_integer());

    auto again = VideoHistory::initWithDic(history->toDictionary());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->toDictionary(), expected);
}

TEST(VideoHistory, TheListOperationReadsAWholeFile) {
    const json file = json::array({json{{"m3u8Md5", "a"}, {"playtime", 0}},
                                   json{{"m3u8Md5", "b"}, {"playtime", "61"}, {"number", "3"}}});
    // Elements are read in order. An entry without "number" leaves it unset, and the texts "61"
    // and "3" are read as 61 and 3.
    auto list = VideoHistory::arrayWithDics(file);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->m3u8Md5, "a");
    EXPECT_FALSE(list[0]->number);
    EXPECT_FLOAT_EQ(list[1]->playtime, 61.0f);
    EXPECT_EQ(list[1]->number, 3.0);
}

TEST(ApiResponse, ReadsTheEnvelope) {
    // The envelope keeps "status" and "data" and ignores other keys such as "extra". requestKey
    // never comes from the body, so it stays unset here.
    auto reply = ApiResponse::initWithJson(R"({"status": 200, "data": {"list": [1, 2]}, "extra": 1})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200u);
    EXPECT_EQ(reply->data, (json{{"list", {1, 2}}}));
    EXPECT_FALSE(reply->requestKey);

    auto textStatus = ApiResponse::initWithJson(R"({"status": "404", "data": null})");
    ASSERT_TRUE(textStatus);
    EXPECT_EQ(textStatus->status, 404u);
    EXPECT_TRUE(textStatus->data.is_null());
    // A null data is left out of the dictionary form, and the status, read from the text "404", is
    // written as a number.
    EXPECT_EQ(textStatus->toDictionary(), (json{{"status", 404}}));

    // A top-level array, or a body that is not JSON, yields no record.
    EXPECT_FALSE(ApiResponse::initWithJson("[{\"status\": 200}]"));
    EXPECT_FALSE(ApiResponse::initWithJson("<html>502</html>"));
}

TEST(ShareObj, TheAppIdComesFromId) {
    // appid is filled from the "id" key, with the number 123456 turned into the text "123456". A
    // key named "appid" is ignored, and shareType stays unset when absent.
    auto share = ShareObj::initWithDic(json{{"id", 123456}, {"secret", "s"}, {"appid", "ignored"}});
    ASSERT_TRUE(share);
    EXPECT_EQ(share->appid, "123456");
    EXPECT_EQ(share->secret, "s");
    EXPECT_FALSE(share->shareType);
}

TEST(Notice, TheStoredNoticeRoundTrips) {
    auto notice = Notice::initWithDic(json{{"message", "新版本"}, {"textcolor", "#FFFFFF"},
                                           {"bgcolor", "0X333333"}, {"noticeid", "17"}});
    ASSERT_TRUE(notice);
    // noticeid arrives as the text "17" and is read as 17. The stored form writes it as the number
    // 17 and keeps the colour texts verbatim.
    EXPECT_EQ(notice->noticeid, 17u);
    const json stored = notice->toDictionary();
    EXPECT_EQ(stored, (json{{"message", "新版本"}, {"textcolor", "#FFFFFF"}, {"bgcolor", "0X333333"},
                            {"noticeid", 17}}));
    auto back = Notice::initWithDic(stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->noticeid, 17u);
    EXPECT_EQ(back->message, "新版本");
}

TEST(VideoCached, IsMp4IsReadFromTheDatabaseColumnName) {
    // isMp4 is read from the column name "VIDEO_IS_MP4", whose 1 reads as true, while the "isMp4"
    // key is ignored. The text "1500" of "filesize" is read as 1500.
    auto cached = VideoCached::initWithDic(json{{"VIDEO_IS_MP4", 1}, {"isMp4", false}, {"filesize", "1500"}});
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->isMp4);
    EXPECT_EQ(cached->filesize, 1500.0);
    EXPECT_FALSE(cached->completedsize);
    EXPECT_EQ(cached->toDictionary().at("isMp4"), true);
}

// Every key of every record, given a value of every JSON type: a record always comes back and its
// dictionary form is always made.
template <class R>
class AnyValueInAnyKey : public testing::Test {};
using AllRecords = testing::Types<ApiResponse, VideoInfo, SiteInfo, SiteSubMovie, VideoPlay, VideoFavorite,
                                  VideoHistory, VideoCached, Notice, ShareObj>;
// The typed suite runs the test below once for each of the ten record types. Each type must
// provide keyTable(), initWithDic and toDictionary.
TYPED_TEST_SUITE(AnyValueInAnyKey, AllRecords);

TYPED_TEST(AnyValueInAnyKey, NeverFails) {
    // Edge values per JSON type: the largest unsigned and smallest signed 64-bit integers, a
    // double near its maximum, padded text, text too large for a double, bytes that are not valid
    // UTF-8, and mixed or nested containers.
    const std::vector<json> values = {
        nullptr, true, false, 0, -1, 18446744073709551615ull, -9223372036854775807ll - 1, 1e308, -0.5,
        "", "abc", "  42  ", "1e999", "\xff\xfe", json::array(), json::array({1, "x", nullptr}),
        json::object(), json{{"a", json::array({json::object()})}}};
    // Each field of the key table is tried alone under its JSON key, so every other field stays
    // absent.
    for (const auto& field : TypeParam::keyTable().fields()) {
        for (const auto& value : values) {
            auto record = TypeParam::initWithDic(json{{field.jsonKey, value}});
            // The replace handler lets the failure text be built even when the value holds invalid
            // UTF-8, where a plain dump would throw.
            const std::string shown = field.jsonKey + " <- " + value.dump(-1, ' ', false, json::error_handler_t::replace);
            ASSERT_TRUE(record) << shown;
            // toDictionary() turns a failure into {}: build the dictionary the direct way, so a
            // throw shows, and make sure what it holds can be written out.
            json direct;
            EXPECT_NO_THROW(direct = TypeParam::keyTable().dictionary(*record)) << shown;
            // toDictionary must equal the direct build, so its catch cannot hide a difference in a
            // case that does not throw.
            EXPECT_EQ(record->toDictionary(), direct) << shown;
            // nlohmann::json's default dump throws on text that is not valid UTF-8, so this checks
            // that no such text was copied into the record.
            EXPECT_NO_THROW((void)direct.dump()) << shown;
        }
    }
}

}  // namespace
