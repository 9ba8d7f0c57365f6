// The sample backend's replies, opened with the app's own cipher, have the keys and value types
// that the app's screens read.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "BackendClient.h"
#include "platform/base/Base64.h"
#include "support/SampleBackend.h"

using nlohmann::ordered_json;
using testing_support::SampleBackend;
using tools_test::get;
using tools_test::post;
using tools_test::reply;

namespace {

// Starts one sample backend per test through the fixture and checks each endpoint's JSON against
// the keys and value types the app reads. Every request address is built from the fixture's front
// and back base addresses. front and back are initialised from backend only because they are
// declared after it, so reordering these members would read a server not yet built. data() asks
// tools_test::reply for a front-server endpoint, expects status 200 and returns the data member.
// Single-value predicates are paired with key names and passed to expectKeys. The tests then walk
// lists, every detail, paging, search, ad slots, the splash request, report endpoints, served
// files and the redirecting resolver.
class SampleBackendReplies : public ::testing::Test {
protected:
    SampleBackend backend;
    std::string front = backend.frontBase();
    std::string back = backend.backBase();

    // value() with defaults means a reply without status reads as 0 and fails the check, and a
    // reply without data returns null JSON instead of throwing.
    ordered_json data(const std::string& endpoint) {
        auto answer = reply(front + endpoint);
        EXPECT_EQ(answer.value("status", 0), 200) << endpoint;
        return answer.value("data", ordered_json());
    }
};

bool isText(const ordered_json& v) { return v.is_string(); }
bool isHexColour(const ordered_json& v) {
    // Exactly six hex digits with no leading sign: FF8800 passes, while #FF8800 and F80 fail.
    return v.is_string() && std::regex_match(v.get<std::string>(), std::regex("[0-9A-Fa-f]{6}"));
}
// A number, or text that reads as one (the app's records accept both).
bool isNumeric(const ordered_json& v) {
    if (v.is_number()) return true;
    if (!v.is_string()) return false;
    try {
        size_t used = 0;
        // std::stod throws on text that does not start like a number, which returns false;
        // comparing used with the length rejects trailing text, so "12.5" passes but "12s" fails.
        std::stod(v.get<std::string>(), &used);
        return used == v.get<std::string>().size();
    } catch (...) {
        return false;
    }
}

void expectKeys(const ordered_json& object,
                std::initializer_list<std::pair<const char*, bool (*)(const ordered_json&)>> keys,
                const std::string& where) {
    // An ASSERT inside a void helper returns only from expectKeys, so the calling test carries on
    // after this failure.
    ASSERT_TRUE(object.is_object()) << where;
    for (const auto& [key, test] : keys) {
        // A missing key stops checking this object, so the const operator[] below is only reached
        // for keys that exist; a wrong type only records a failure and checks the next key.
        ASSERT_TRUE(object.contains(key)) << where << " lacks \"" << key << "\"";
        EXPECT_TRUE(test(object[key])) << where << " \"" << key << "\" = " << object[key].dump();
    }
}

bool isBool(const ordered_json& v) { return v.is_boolean(); }
bool isUnsigned(const ordered_json& v) {
    // nlohmann stores parsed non-negative integers as unsigned, so the second test admits only
    // values held as signed that are not negative; 3 and 0 pass, -1 and 2.5 fail.
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<long long>() >= 0);
}
bool isInteger(const ordered_json& v) { return v.is_number_integer(); }
bool isArray(const ordered_json& v) { return v.is_array(); }
bool isObject(const ordered_json& v) { return v.is_object(); }
bool isId(const ordered_json& v) {
    // An id may be non-empty text or any integer: "1001" and 1001 pass, "" and 1.5 fail.
    return (v.is_string() && !v.get<std::string>().empty()) || v.is_number_integer();
}

// Strings are used as they are and other values as their JSON text, so the ids 1001 and "1001"
// both give 1001 for a URL.
std::string textOf(const ordered_json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

TEST_F(SampleBackendReplies, StartUpDataPointsBackAtThisServer) {
    const auto init = data("init.php");
    expectKeys(init,
               {{"inreview", isBool},
                {"showshare", isBool},
                {"pagead", isObject},
                {"share", isObject},
                {"frontend_base", isText},
                {"backend_base", isText},
                {"notice", isObject},
                {"openurl_blacklists", isArray},
                {"adv", isArray}},
               "init");
    // Both bases must equal this fixture's server addresses, so the catalogue's values are filled
    // in for each run.
    EXPECT_EQ(init["frontend_base"], front);
    EXPECT_EQ(init["backend_base"], back);
    for (const char* page : {"index", "detail"}) {
        expectKeys(init["pagead"][page], {{"title", isText}, {"link", isText}},
                   std::string("pagead.") + page);
        // The ad page links must lead to this server's front address.
        EXPECT_TRUE(init["pagead"][page]["link"].get<std::string>().starts_with(front));
    }
    ASSERT_TRUE(init["share"].contains("weixin"));
    // Every share target, weixin and any others, needs a text id.
    for (const auto& [name, target] : init["share"].items())
        expectKeys(target, {{"id", isText}}, "share." + name);
    expectKeys(
        init["notice"],
        {{"message", isText}, {"textcolor", isHexColour}, {"bgcolor", isHexColour}, {"noticeid", isUnsigned}},
        "notice");
    for (const auto& entry : init["openurl_blacklists"]) EXPECT_TRUE(entry.is_string());
}

TEST_F(SampleBackendReplies, HomeFocusSectionsAndChannels) {
    const auto focus = data("index_focus.php");
    ASSERT_TRUE(focus.is_array());
    EXPECT_GE(focus.size(), 3u);
    for (const auto& item : focus)
        expectKeys(item, {{"id", isId}, {"img", isText}, {"title", isText}}, "focus");

    const auto sections = data("index_lists.php");
    ASSERT_TRUE(sections.is_array());
    EXPECT_GE(sections.size(), 3u);
    for (const auto& section : sections) {
        expectKeys(section, {{"title", isText}, {"data", isArray}}, "section");
        // Each home section must hold at least four items, with the section title shown if it
        // holds fewer.
        EXPECT_GE(section["data"].size(), 4u) << section["title"];
        for (const auto& item : section["data"]) {
            expectKeys(item, {{"id", isId}, {"img", isText}, {"title", isText}}, "section item");
            // Every poster of the home rows opens a detail that exists.
            EXPECT_EQ(reply(front + "detail.php?mp=1&id=" + textOf(item["id"]))["status"], 200)
                << item.dump();
        }
    }

    const auto channels = data("channel.php");
    ASSERT_TRUE(channels.is_array());
    EXPECT_GE(channels.size(), 3u);
    for (const auto& channel : channels) {
        expectKeys(channel,
                   {{"title", isText}, {"subtitle", isText}, {"icon_url", isText}, {"apiurl", isText}},
                   "channel");
        // The channel apiurl values are later called with parameters appended, so they must point
        // at this front server.
        EXPECT_TRUE(channel["apiurl"].get<std::string>().starts_with(front)) << channel["apiurl"];
    }
}

TEST_F(SampleBackendReplies, RankedListsPageByTwentyInEachOrder) {
    std::string all;
    for (const auto& channel : data("channel.php")) {
        // Each apiurl already carries a query string, because the paging parameters are appended
        // with &.
        const std::string url = channel["apiurl"];
        const auto page = reply(url + "&order=orders&offset=0&limit=20");
        ASSERT_EQ(page["status"], 200);
        ASSERT_TRUE(page["data"].is_array());
        EXPECT_GE(page["data"].size(), 3u) << url;
        // The channel whose address ends in channel=all lists every video and is kept for the
        // paging checks below.
        if (url.ends_with("channel=all")) all = url;
    }
    ASSERT_FALSE(all.empty()) << "a channel lists every video, so paging shows";

    std::set<std::string> seen;
    for (const char* order : {"orders", "id", "rating"}) {
        const auto first = reply(all + "&order=" + order + "&offset=0&limit=20")["data"];
        const auto second = reply(all + "&order=" + order + "&offset=20&limit=20")["data"];
        // With limit 20, a full first page and a short, non-empty second page mean the whole list
        // holds between 21 and 39 videos.
        ASSERT_EQ(first.size(), 20u) << order;
        ASSERT_GT(second.size(), 0u) << order;
        ASSERT_LT(second.size(), 20u) << order << ": the last page is short, so paging ends";
        // Joining the two pages in order lets the ordering checks run across the page boundary.
        ordered_json items = first;
        for (const auto& item : second) items.push_back(item);
        std::set<std::string> ids;
        for (const auto& item : items) {
            expectKeys(item,
                       {{"id", isId},
                        {"title", isText},
                        {"poster", isText},
                        {"year", isText},
                        {"rating", isText},
                        {"rating_count", isText},
                        {"tags", isText},
                        {"intro", isText}},
                       "list item");
            // List items must leave out _hot and submovies; submovies is checked on detail replies
            // instead.
            EXPECT_FALSE(item.contains("_hot"));
            EXPECT_FALSE(item.contains("submovies"));
            ids.insert(textOf(item["id"]));
        }
        // A set smaller than the list means some video appeared twice, on both pages or within
        // one.
        EXPECT_EQ(ids.size(), items.size()) << order << ": pages do not overlap";
        if (std::string(order) == "rating") {
            auto rating = [](const ordered_json& item) {
                const std::string text = item["rating"];
                // An empty rating counts as 0.0, so in this descending order unrated videos may
                // only come after rated ones.
                return text.empty() ? 0.0 : std::stod(text);
            };
            for (size_t i = 1; i < items.size(); ++i) EXPECT_GE(rating(items[i - 1]), rating(items[i]));
        }
        if (std::string(order) == "id") {
            for (size_t i = 1; i < items.size(); ++i) {
                // Order id means descending numeric ids, so 1002 must come before 1001; stol
                // throws on an id that is not a number, which fails the test.
                EXPECT_GT(std::stol(textOf(items[i - 1]["id"])), std::stol(textOf(items[i]["id"])));
            }
        }
        seen.insert(ids.begin(), ids.end());
    }
    // Offset 400 is well past the fewer than 40 videos shown above, so the page must come back
    // empty.
    EXPECT_TRUE(reply(all + "&order=orders&offset=400&limit=20")["data"].empty());
}

TEST_F(SampleBackendReplies, EveryVideoDetailHasSitesAndEpisodesOfTheRightTypes) {
    std::map<std::string, int> kinds;
    std::set<std::string> series;
    // Limit 100 is taken to cover the catalogue in one page; nine videos are the least that allows
    // three each of movie, teleplay and anime.
    const auto everything = reply(front + "list.php?channel=all&order=id&offset=0&limit=100")["data"];
    ASSERT_GE(everything.size(), 9u);
    for (const auto& item : everything) {
        const std::string id = textOf(item["id"]);
        const auto video = data("detail.php?mp=1&id=" + id);
        expectKeys(video,
                   {{"id", isId},
                    {"type", isText},
                    {"title", isText},
                    {"director", isText},
                    {"actor", isText},
                    {"genres", isText},
                    {"alias_title", isText},
                    {"poster", isText},
                    {"intro", isText},
                    {"tags", isText},
                    {"year", isText},
                    {"area", isText},
                    {"rating", isText},
                    {"rating_count", isText},
                    {"release_area", isText},
                    {"updated", isBool},
                    {"total", isInteger},
                    {"updated_to", isInteger},
                    {"comment_force", isBool},
                    {"share_url", isText},
                    {"sharewords_weixin_session", isText},
                    {"sharewords_weixin_timeline", isText},
                    {"sites", isArray},
                    {"sitetotitle", isObject},
                    {"siteskip", isObject},
                    {"sitejs", isObject},
                    {"siteua", isObject},
                    {"submovies", isObject}},
                   "detail " + id);
        ++kinds[video["type"]];
        // Both tv and teleplay count as series; the set is compared with the tv channel's listing
        // at the end.
        if (video["type"] == "tv" || video["type"] == "teleplay") series.insert(id);
        // Some videos have no release date, so the detail screen's "暂无信息" shows.
        if (video.contains("release_date")) {
            EXPECT_TRUE(video["release_date"].is_string()) << id;
        }
        // comment_force_info is required only when comment_force is true.
        if (video["comment_force"] == true) {
            expectKeys(video["comment_force_info"], {{"title", isText}, {"cancel", isText}, {"ok", isText}},
                       "comment_force_info " + id);
        }
        // Counts episodes across all sites of this video, and each video needs at least one.
        int playable = 0;
        for (const auto& siteKey : video["sites"]) {
            const std::string site = siteKey;
            const std::string where = "detail " + id + " site " + site;
            // Each site key listed in sites must have a matching entry in every per-site map;
            // siteskip may be a number or numeric text.
            EXPECT_TRUE(video["sitetotitle"][site].is_string()) << where;
            EXPECT_TRUE(isNumeric(video["siteskip"][site])) << where;
            EXPECT_TRUE(video["sitejs"][site].is_string()) << where;
            EXPECT_TRUE(video["siteua"][site].is_string()) << where;
            ASSERT_TRUE(video["submovies"][site].is_array()) << where;
            for (const auto& group : video["submovies"][site]) {
                expectKeys(group, {{"min", isInteger}, {"max", isInteger}, {"submovies", isArray}}, where);
                for (const auto& episode : group["submovies"]) {
                    expectKeys(episode,
                               {{"id", isText},
                                {"title", isText},
                                {"number", isUnsigned},
                                {"m3u8", isText},
                                {"vodurl", isText},
                                {"vod_method", isUnsigned},
                                {"allow_download", isUnsigned},
                                {"isMp4", isBool},
                                {"allow_mp4download", isBool}},
                               where);
                    // Each episode number must lie within its group's range: a group with min 1
                    // and max 20 may hold episode 7 but not 21.
                    EXPECT_GE(episode["number"], group["min"]) << where;
                    EXPECT_LE(episode["number"], group["max"]) << where;
                    if (episode.contains("play_urls")) {
                        ASSERT_TRUE(episode["play_urls"].is_object()) << where;
                        for (const auto& [name, address] : episode["play_urls"].items()) {
                            // play_urls is optional, but where present its keys may only be the
                            // qualities 320, 720 and 1080.
                            EXPECT_TRUE(name == "320" || name == "720" || name == "1080") << name;
                            EXPECT_TRUE(address.is_string());
                        }
                    }
                    ++playable;
                }
            }
        }
        EXPECT_GT(playable, 0) << "detail " << id;
    }
    // Every kind the app tells apart: series and anime get the episode grid and play on.
    for (const char* kind : {"movie", "teleplay", "anime"}) EXPECT_GE(kinds[kind], 3) << kind;
    // At least one video has type tv; with the teleplay videos these make up the series set.
    EXPECT_GE(kinds["tv"], 1);
    // The 电视剧 channel lists the series of either kind.
    std::set<std::string> listed;
    const auto channel = reply(front + "list.php?channel=tv&order=id&offset=0&limit=100");
    for (const auto& item : channel["data"]) listed.insert(textOf(item["id"]));
    // The tv channel must list exactly the series found above, with none missing and none extra.
    EXPECT_EQ(listed, series);
}

TEST_F(SampleBackendReplies, UnknownVideoAnswersAStatusOtherThan200) {
    const auto answer = reply(front + "detail.php?mp=1&id=no-such-video");
    EXPECT_NE(answer["status"], 200);
    // On a failing status, data must still be an object.
    EXPECT_TRUE(answer["data"].is_object());
}

TEST_F(SampleBackendReplies, SearchAndSuggestionsFindChineseTitles) {
    const auto some = reply(
        front + "detail.php?mp=1&id=" +
        textOf(reply(front + "list.php?channel=tv&order=id&offset=0&limit=1")["data"][0]["id"]))["data"];
    const std::string title = some["title"];
    // substr counts bytes: UTF-8 Chinese characters take three bytes each, so 6 bytes give two
    // whole characters.
    const std::string part = title.substr(0, 6);  // the first two characters

    const auto found = data("search.php?q=" + tools_test::escape(part));
    ASSERT_TRUE(found.is_array());
    bool hasVideo = false;
    for (const auto& item : found) {
        expectKeys(item, {{"id", isId}, {"title", isText}, {"poster", isText}, {"rating", isText}},
                   "search item");
        // Ids are compared as JSON values, so 1001 and "1001" would not match here.
        hasVideo = hasVideo || item["id"] == some["id"];
    }
    EXPECT_TRUE(hasVideo) << part;
    EXPECT_TRUE(data("search.php?q=" + tools_test::escape("没有这样的片子")).empty());
    // An empty query matches nothing rather than every title.
    EXPECT_TRUE(data("search.php?q=").empty());

    const auto terms = data("ac.php?q=" + tools_test::escape(part));
    ASSERT_TRUE(terms.is_array());
    // The suggestions for the two-character prefix must include the full title.
    EXPECT_NE(std::find(terms.begin(), terms.end(), ordered_json(title)), terms.end());
    for (const auto& term : terms) EXPECT_TRUE(term.is_string());
}

TEST_F(SampleBackendReplies, NoticeAndAdSourcesForEverySlot) {
    // vnotice needs only a text title and a numeric sec for whatever subid is given.
    expectKeys(data("vnotice.php?subid=any-episode"), {{"title", isText}, {"sec", isNumeric}}, "vnotice");

    // Source ids the app's loaders know (banner, interstitial and native ids of each network).
    const std::set<unsigned> known = {5,  12, 21, 50, 11, 30, 39, 44, 17, 29, 36, 41, 22, 25,
                                      38, 43, 32, 33, 34, 35, 46, 47, 48, 49, 51, 52, 53, 54,
                                      55, 56, 57, 58, 65, 66, 67, 68, 60, 61, 62, 63, 64};
    // Pairs of slot type t and position p; only banner uses nonzero positions here, 1 to 4.
    const std::pair<const char*, int> slots[] = {{"banner", 3},
                                                 {"banner", 1},
                                                 {"banner", 2},
                                                 {"banner", 4},
                                                 {"native_typelist", 0},
                                                 {"native_index_focus", 0},
                                                 {"native_index_below", 0},
                                                 {"native_detail", 0},
                                                 {"vod_end", 0},
                                                 {"vod", 0},
                                                 {"chaping", 0},
                                                 {"vod_switch", 0}};
    for (const auto& [type, position] : slots) {
        const std::string where = std::string(type) + ":" + std::to_string(position);
        const auto sources = data(std::string("adv_config_v3.php?id=X&devicetype=0&t=") + type +
                                  "&p=" + std::to_string(position));
        ASSERT_TRUE(sources.is_array()) << where;
        EXPECT_FALSE(sources.empty()) << where;
        for (const auto& source : sources) {
            expectKeys(source,
                       {{"id", isUnsigned},
                        {"appkey", isText},
                        {"placeid", isText},
                        {"count", isInteger},
                        {"position", isInteger},
                        {"native", isBool},
                        {"close_size", isInteger},
                        {"click_close", isBool}},
                       where);
            // Each source id must be one of the known loader ids listed above.
            EXPECT_TRUE(known.contains(source["id"].get<unsigned>())) << where << " " << source["id"];
        }
    }
    // An unknown slot type gives an empty list, and data() still expects status 200 here.
    EXPECT_TRUE(data("adv_config_v3.php?t=no_such_slot&p=0").empty());
}

TEST_F(SampleBackendReplies, InMobiSplashDataIsPlainJsonWithBase64Content) {
    // Fetched with get rather than reply, because this endpoint's body is plain JSON and is parsed
    // directly.
    const auto fetched = get(front + "inmobi_splash_request.php?v=1&app=a&deviceid=d&ifa=X");
    ASSERT_EQ(fetched.status, 200);
    const auto answer = ordered_json::parse(fetched.body);
    EXPECT_EQ(answer["status"], 200);
    ASSERT_TRUE(answer["data"].is_array());
    ASSERT_FALSE(answer["data"].empty());
    for (const auto& ad : answer["data"]) {
        // pubContent is Base64 holding a JSON document, and an empty optional from decode fails
        // the assert.
        const auto content = base::Base64::decode(ad["pubContent"].get<std::string>());
        ASSERT_TRUE(content.has_value());
        const auto parsed = ordered_json::parse(*content);
        EXPECT_TRUE(parsed["screenshots"]["url"].get<std::string>().starts_with(front));
        EXPECT_TRUE(parsed["landingURL"].is_string());
        // The tracking entries keyed "8" and "18" must each carry a urls array.
        for (const char* event : {"8", "18"}) {
            ASSERT_TRUE(ad["eventTracking"][event]["urls"].is_array()) << event;
        }
    }
}

TEST_F(SampleBackendReplies, ReportEndpointsAnswerOnTheBackServerOnly) {
    for (const char* endpoint :
         {"ad_clicked_dovenkar.php", "add_device_dovenkar.php", "add_fav_dovenkar.php"}) {
        // Each report endpoint takes a form-encoded POST on the back server and answers with a
        // body that tools_test::open turns into status 200 with null data.
        const auto fetched = post(back + endpoint, "app=com.example.reel&v=1.0");
        ASSERT_EQ(fetched.status, 200) << endpoint;
        const auto opened = tools_test::open(fetched.body);
        ASSERT_TRUE(opened.has_value()) << endpoint;
        EXPECT_EQ(*opened, ordered_json::parse(R"({"status":200,"data":null})")) << endpoint;
        // The same path on the front server must give 404.
        EXPECT_EQ(get(front + endpoint).status, 404) << endpoint;
    }
    // movieview.php is a GET on the back server and answers status 200 with null data.
    const auto view = reply(back + "movieview.php?id=20011001&action=start");
    EXPECT_EQ(view, ordered_json::parse(R"({"status":200,"data":null})"));
    // detail.php is served on the front server only, so the back server answers 404.
    EXPECT_EQ(get(back + "detail.php?id=1001").status, 404);
}

// Every address the catalogue hands out on this server is served: pictures are PNG files,
// playlists are HLS, and the segments they name exist.
TEST_F(SampleBackendReplies, EveryAddressInTheCatalogueIsServed) {
    std::set<std::string> addresses;
    // A std::function lets the lambda call itself. It descends through arrays and objects, where
    // iteration visits the values, and keeps only strings that start with the front base, leaving
    // out the bare base.
    std::function<void(const ordered_json&)> collect = [&](const ordered_json& value) {
        if (value.is_string()) {
            const std::string text = value;
            if (text.starts_with(front) && text != front) addresses.insert(text);
        } else if (value.is_structured()) {
            for (const auto& item : value) collect(item);
        }
    };
    for (const char* endpoint : {"init.php", "index_focus.php", "index_lists.php", "channel.php"}) {
        collect(data(endpoint));
    }
    const auto videos = reply(front + "list.php?channel=all&order=id&offset=0&limit=100")["data"];
    for (const auto& item : videos) {
        collect(data("detail.php?mp=1&id=" + textOf(item["id"])));
    }
    // The splash reply is collected as parsed, so addresses inside the Base64 pubContent are not
    // among those gathered.
    collect(ordered_json::parse(get(front + "inmobi_splash_request.php").body));

    int pictures = 0, playlists = 0;
    for (const auto& address : addresses) {
        if (address.find(".php") != std::string::npos) continue;  // endpoints, checked elsewhere
        const auto fetched = get(address);
        ASSERT_EQ(fetched.status, 200) << address;
        // The query is dropped before the type is judged by extension, so playlist.m3u8?ep=1
        // counts as a playlist.
        const std::string path = address.substr(0, address.find('?'));
        if (path.ends_with(".png")) {
            ++pictures;
            EXPECT_EQ(fetched.contentType, "image/png") << address;
            // The first eight bytes must be the PNG file signature, and each picture must stay
            // under 20000 bytes.
            EXPECT_EQ(fetched.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << address;
            EXPECT_LT(fetched.body.size(), 20000u) << address;
        } else if (path.ends_with(".m3u8")) {
            ++playlists;
            EXPECT_EQ(fetched.contentType, "application/vnd.apple.mpegurl");
            EXPECT_TRUE(fetched.body.starts_with("#EXTM3U")) << address;
            // dir keeps the trailing slash: for a playlist at media/hls/playlist.m3u8 it ends in
            // media/hls/, so seg0.ts resolves to media/hls/seg0.ts.
            const std::string dir = path.substr(0, path.rfind('/') + 1);
            std::istringstream lines(fetched.body);
            for (std::string line; std::getline(lines, line);) {
                // getline leaves the \r of a CRLF ending, so it is removed before the line is
                // judged.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty() || line[0] == '#') continue;
                // Lines starting with http are taken as absolute; any other non-comment line is
                // resolved against the playlist's folder.
                const std::string target = line.starts_with("http") ? line : dir + line;
                EXPECT_TRUE(target.starts_with(front)) << target;
                EXPECT_EQ(get(target).status, 200) << target;
            }
        }
    }
    // At least ten pictures and two playlists must have been found, so the checks above are not
    // vacuous.
    EXPECT_GE(pictures, 10);
    EXPECT_GE(playlists, 2);
}

TEST_F(SampleBackendReplies, MasterPlaylistVariantLinesEndInCrLfAndNameAbsoluteAddresses) {
    const auto master = get(front + "media/hls/master.m3u8");
    ASSERT_EQ(master.status, 200);
    // Group 1 captures the bandwidth and group 2 the line after the tag; the tag line must end in
    // exactly \r\n.
    const std::regex variant("#EXT-X-STREAM-INF:PROGRAM-ID=\\d+,BANDWIDTH=(\\d+)[^\r\n]*\r\n([^\n\r]+)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(master.body, match, variant)) << master.body;
    // The variant must be an absolute address under this server's media folder.
    EXPECT_TRUE(match[2].str().starts_with(front + "media/"));
}

// The resolver endpoint redirects to media of this machine, playlists included, and leads
// nowhere else. The sample playlist's segment lines are relative: a client meets them behind the
// redirect and must resolve them against the address it was led to.
TEST_F(SampleBackendReplies, TheResolverEndpointLeadsOnlyToMediaOnThisMachine) {
    struct Case {
        std::string target;
        long status;
    };
    const Case cases[] = {
        {front + "media/hls/playlist.m3u8?ep=1", 302},
        {front + "media/hls/master.m3u8", 302},
        {front + "media/clip.mp4", 302},
        {"http://example.invalid/media/hls/playlist.m3u8", 404},
        {"", 404},
    };
    for (const auto& c : cases) {
        // The target is Base64-encoded and then escaped, because Base64 text may contain +, / and
        // =, which carry meaning in a query.
        const auto answer = get(back + "m3u8?o=" + tools_test::escape(base::Base64::encode(c.target)) + "&sid=1&v=1");
        ASSERT_EQ(answer.status, c.status) << c.target;
        // Targets that are refused, off this machine or empty, get 404 and have no redirect to
        // follow.
        if (c.status != 302) continue;
        // The redirect's location must be the media address exactly as it was given.
        EXPECT_EQ(answer.location, c.target);
        EXPECT_EQ(get(answer.location).status, 200) << c.target;
    }
    const auto playlist = get(front + "media/hls/playlist.m3u8");
    // seg0.ts stands alone between newlines, so the playlist names its segment relatively rather
    // than by a full address.
    EXPECT_NE(playlist.body.find("\nseg0.ts\n"), std::string::npos) << playlist.body;
}

TEST_F(SampleBackendReplies, FilesOutsideThePictureAndMediaFoldersAreNotServed) {
    // Catalogue files, dot-dot paths in plain and percent-encoded form, and a missing media file
    // must all answer 404.
    for (const char* path : {"init.json", "videos/1001.json", "media/../init.json", "img/%2e%2e/init.json",
                             "media/%2e%2e/%2e%2e/CMakeLists.txt", "media/no-such-file.mp4"}) {
        EXPECT_EQ(get(front + path).status, 404) << path;
    }
    const auto clip = get(front + "media/clip.mp4");
    EXPECT_EQ(clip.status, 200);
    // A real media file is still served, with video/mp4 as its type.
    EXPECT_EQ(clip.contentType, "video/mp4");
}
