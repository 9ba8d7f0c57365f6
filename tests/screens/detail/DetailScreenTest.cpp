// The detail screen over the sample backend: the reply into sources, groups and the grid, the
// failure texts, malformed replies, and closing while work is pending. Saved as PNGs.

#include <gtest/gtest.h>

#include <cmath>

#include <sys/inotify.h>
#include <unistd.h>

#include "app/AppDelegate.h"
#include "model/ApiResponse.h"
#include "net/Communication.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/TabBarController.h"
#include "screens/detail/DetailIntroViewController.h"
#include "screens/detail/DetailViewController.h"
#include "screens/detail/DetailFixture.h"
#include "store/PListHandle.h"
#include "util/CommonFunction.h"
#include "util/Reply.h"

namespace {

std::string alertTitle() {
    auto alerts = ui::AlertView::visibleAlerts();
    return alerts.empty() ? "" : alerts.back()->title();
}

std::vector<std::string> siteTitles(const DetailViewController& d) {
    std::vector<std::string> out;
    for (const auto& site : d.sites()) out.push_back(site->title.value_or(""));
    return out;
}

// Counts the times a file in a folder is opened, as the kernel sees it. Closes are watched too:
// the kernel folds an event into an identical one still unread, so back-to-back opens alone would
// count once.
class FileOpens {
public:
    FileOpens(const std::string& folder, std::string name) : fd_(inotify_init1(IN_NONBLOCK)), name_(std::move(name)) {
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE_NOWRITE | IN_CLOSE_WRITE);
    }
    ~FileOpens() {
        if (fd_ >= 0) close(fd_);
    }
    bool watching() const { return fd_ >= 0; }
    int count() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if ((event->mask & IN_OPEN) && event->len > 0 && name_ == event->name) ++count_;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

private:
    int fd_;
    std::string name_;
    int count_ = 0;
};

nlohmann::json twentyEpisodes() {
    nlohmann::json episodes = nlohmann::json::array();
    for (int n = 1; n <= 20; ++n) episodes.push_back({{"title", "第" + std::to_string(n) + "集"}, {"number", n}});
    return {{"a.example", nlohmann::json::array({{{"min", 1}, {"max", 20}, {"submovies", episodes}}})}};
}

}  // namespace

class DetailScreenTest : public DetailFixture {
protected:
    // A reply in the right shape whose values are hostile: a rating too small to colour a pixel,
    // counts far out of range or negative, a 20,000-character title, groups whose "min" exceeds
    // their "max", and numbers beyond 2^53.
    static nlohmann::json hostile() {
        std::string title;
        for (int i = 0; i < 20000; ++i) title += "长";
        const nlohmann::json episodes = {
            {{"title", "第1集"}, {"number", 9007199254740993ULL}, {"vod_method", -1}, {"allow_download", 1e300}},
            {{"title", "第2集"}, {"number", -7}, {"vod_method", 1e30}}};
        return {{"id", "1"},
                {"type", "teleplay"},
                {"title", title},
                {"rating", "0.01"},
                {"rating_count", "-99999999999999999999999"},
                {"year", "-2147483649"},
                {"updated", true},
                {"updated_to", -3},
                {"total", 1e300},
                {"sites", {"a.example"}},
                {"sitetotitle", {{"a.example", title}}},
                {"siteskip", {{"a.example", 1e300}}},
                {"submovies",
                 {{"a.example",
                   nlohmann::json::array({{{"min", 30}, {"max", 1}, {"submovies", episodes}},
                                          {{"min", 9007199254740993ULL}, {"max", -5}, {"submovies", {episodes[0]}}},
                                          {{"min", -1e300}, {"max", 1e300}, {"submovies", nlohmann::json::array()}}})}}}};
    }
};

TEST_F(DetailScreenTest, AMovieShowsItsThreeSourcesInformationAndOneEpisodePerRow) {
    auto detail = openDetail("1001");
    ASSERT_TRUE(detail->videoInfo());
    EXPECT_EQ(siteTitles(*detail), (std::vector<std::string>{"星光视频", "飞鱼影院", "青柠TV"}));
    ASSERT_EQ(detail->sites().size(), 3u);
    // "siteskip" as a number, a text and a decimal.
    EXPECT_EQ(detail->sites()[0]->skip, 0.0f);
    EXPECT_EQ(detail->sites()[1]->skip, 15.0f);
    EXPECT_EQ(detail->sites()[2]->skip, 5.5f);
    // A user-agent text does not ask for the resolver.
    EXPECT_FALSE(detail->sites()[0]->redirect);
    EXPECT_EQ(detail->sites()[2]->excute_js.value_or("").rfind("var v=", 0), 0u);

    EXPECT_TRUE(findText("长河落日"));
    EXPECT_TRUE(findText("(8.6) 2001人评"));
    EXPECT_TRUE(findText("上映:暂无信息"));
    EXPECT_TRUE(findText("年份:2008"));
    EXPECT_TRUE(findText("地区:中国大陆"));
    EXPECT_TRUE(findText("主演:吴佳怡 / 黄志强 / 许嘉宁"));
    ASSERT_EQ(detail->seg_method->numberOfSegments(), 2u);
    EXPECT_EQ(detail->seg_method->titleForSegment(0), "播 放");
    EXPECT_EQ(detail->seg_method->titleForSegment(1), "下 载");

    // The first source is selected by itself; one group shows no pager.
    ASSERT_EQ(detail->currentSite(), detail->sites()[0]);
    EXPECT_FALSE(detail->view_site_bg->isHidden());
    EXPECT_EQ(detail->segConstraint, 0);
    EXPECT_EQ(detail->columns(), 1);
    EXPECT_EQ(detail->cv_submovies->numberOfItemsInSection(0), 1);
    EXPECT_DOUBLE_EQ(detail->itemSize().width, 375 - 30);
    EXPECT_DOUBLE_EQ(detail->tbConstraint, 15 + 38 + 15);
    EXPECT_TRUE(findText("正片"));
    EXPECT_FALSE(detail->hud_mask());
    savePng("detail_movie");
}

TEST_F(DetailScreenTest, ASeriesAndAnAnimePageTheirGroupsInFiveColumnsAndATvShowInOne) {
    auto detail = openDetail("2001");
    ASSERT_TRUE(detail->currentSite());
    ASSERT_TRUE(detail->videoInfo());
    EXPECT_EQ(detail->videoInfo()->vtype, "teleplay");
    EXPECT_EQ(detail->segConstraint, 35);
    EXPECT_EQ(detail->segmentedControl->titles(), (std::vector<std::string>{"1-20", "21-24"}));
    EXPECT_EQ(detail->cv_submovies->numberOfItemsInSection(0), 20);
    EXPECT_EQ(detail->columns(), 5);
    savePng("detail_series");

    // The second group through a tap on the pager.
    const ui::Rect segment = detail->segmentedControl->segmentRect(1);
    const double stripX = (375 - detail->segmentedControl->contentWidth()) / 2;
    tapAt(detail->segmentedControl->convertPoint({stripX + segment.midX(), segment.midY()}, nullptr));
    advance(0.2);
    EXPECT_EQ(detail->currentPageIndex(), 1);
    EXPECT_EQ(detail->cv_submovies->numberOfItemsInSection(0), 4);
    // Four episodes make one row of five.
    EXPECT_DOUBLE_EQ(detail->tbConstraint, 15 + 38 + 15);

    // Another source starts again at its first group; with one group the pager goes.
    tap(findText("飞鱼影院"));
    advance(0.2);
    EXPECT_EQ(detail->currentSite(), detail->sites()[1]);
    EXPECT_EQ(detail->currentPageIndex(), 0);
    EXPECT_EQ(detail->segConstraint, 0);
    EXPECT_EQ(detail->cv_submovies->numberOfItemsInSection(0), 12);

    auto anime = openDetail("3001");
    EXPECT_EQ(anime->columns(), 5);
    EXPECT_DOUBLE_EQ(anime->itemSize().width, (375 - (5 * 15 - 15) - 30) / 5.0);
    EXPECT_EQ(anime->segmentedControl->titles(), (std::vector<std::string>{"1-20", "21-26"}));
    // 20 episodes in rows of five.
    EXPECT_DOUBLE_EQ(anime->tbConstraint, 15 + 4 * 38 + 3 * 12 + 15);
    savePng("detail_anime");

    auto show = openDetail("2008");
    ASSERT_TRUE(show->videoInfo());
    EXPECT_EQ(show->videoInfo()->vtype, "tv");
    EXPECT_EQ(show->columns(), 1);  // one episode per row, as a movie
}

TEST_F(DetailScreenTest, SourcesWithoutGroupsAreDropped) {
    auto detail = openDetail("2008");
    EXPECT_EQ(siteTitles(*detail).size(), 2u);
    for (const auto& site : detail->sites()) EXPECT_NE(site->site, std::optional<std::string>("qingning.example"));
}

TEST_F(DetailScreenTest, FailuresShowTheirTextsAndRemoveTheBarButtons) {
    struct Case {
        std::string name, mode, title, message;
    } cases[] = {
        // The backend's own answer that it has no such video.
        {"unknown id", "", "该影片已删除", ""},
        {"status 500 in the reply", "status", "该影片已删除", ""},
        {"empty body", "empty", "该影片已删除", ""},
        {"dropped connection", "drop", "网络异常", "请稍后再试"},
        // A body that cannot be read says nothing about the video: the mask must not stay up with
        // no word, and the video must not be called deleted.
        {"bad Base64", "badbase64", "网络异常", "请稍后再试"},
        {"undecryptable", "undecryptable", "网络异常", "请稍后再试"},
        {"not JSON", "notjson", "网络异常", "请稍后再试"},
        {"HTTP error page", "http", "网络异常", "请稍后再试"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.mode.empty()) backend().fail("detail.php", c.mode, {{"times", "1"}, {"code", "500"}});
        auto detail = openDetail(c.mode.empty() ? "999999" : "1001");
        ASSERT_EQ(alertTitle(), c.title);
        EXPECT_EQ(ui::AlertView::visibleAlerts().back()->message(), c.message);
        EXPECT_FALSE(detail->hud_mask());
        EXPECT_TRUE(detail->navigationItem()->rightBarButtonItems().empty());
        EXPECT_FALSE(detail->videoInfo());
        EXPECT_TRUE(detail->view_info->isHidden());
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        firstTab()->popViewControllerAnimated(false);
        idle();
    }
}

TEST_F(DetailScreenTest, MalformedRepliesShowATextOrWhatIsReadableAndTheAppLivesOn) {
    struct Case {
        std::string name;
        nlohmann::json data;
        bool filled;
        size_t sites;
    } cases[] = {
        {"data is a text", "oops", false, 0},
        {"data is a list", nlohmann::json::array({1, 2}), false, 0},
        {"maps of the wrong shape",
         {{"id", "1"}, {"title", {{"x", 1}}}, {"rating", {1}}, {"year", nullptr}, {"sites", 7}, {"submovies", "x"}},
         true, 0},
        {"groups and episodes of the wrong shape",
         {{"id", "1"},
          {"type", "anime"},
          {"title", "残缺"},
          {"sites", {"a.example", 5, "b.example", "c.example"}},
          {"sitetotitle", "not a map"},
          {"siteskip", {{"a.example", "12abc"}}},
          {"siteua", {{"a.example", {1, 2}}}},
          {"submovies",
           {{"a.example", nlohmann::json::array({"oops", {{"min", "1"}, {"max", "x"}, {"submovies", {7, {{"title", "第1集"}}}}}})},
            {"b.example", nlohmann::json::array({"only", "texts"})},
            {"c.example", nlohmann::json::array({{{"min", 1}}})}}}},
         true, 2},
        {"hostile values in the right shape", hostile(), true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend().setData("detail.php", c.data);
        auto detail = openDetail("1");
        EXPECT_EQ(bool(detail->videoInfo()), c.filled);
        EXPECT_EQ(detail->sites().size(), c.sites);
        EXPECT_FALSE(detail->hud_mask());
        if (!c.filled) {
            EXPECT_EQ(alertTitle(), "该影片已删除");
        }
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        firstTab()->popViewControllerAnimated(false);
        idle();
    }
    // The readable part of the last reply: one episode, its skip from a leading number.
    backend().setData("detail.php", cases[3].data);
    auto detail = openDetail("1");
    ASSERT_EQ(detail->sites().size(), 2u);
    EXPECT_EQ(detail->sites()[0]->skip, 12.0f);
    EXPECT_EQ(detail->sites()[0]->title, std::nullopt);
    EXPECT_EQ(detail->cv_submovies->numberOfItemsInSection(0), 1);
    EXPECT_TRUE(findText("第1集"));
    EXPECT_TRUE(findText("(暂无评分)"));
    EXPECT_TRUE(findText("年份:暂无信息"));
    firstTab()->popViewControllerAnimated(false);
    idle();

    // The hostile reply, looked at closely: everything is shown as it came, within range.
    backend().setData("detail.php", cases[4].data);
    auto hostile = openDetail("1");
    ASSERT_TRUE(hostile->videoInfo());
    EXPECT_EQ(hostile->lb_title->text().size(), 20000u * 3);
    // A rating that colours less than a pixel shows the grey strip only.
    EXPECT_TRUE(hostile->starLabel->topImg()->isHidden());
    EXPECT_FALSE(hostile->starLabel->maskImg()->isHidden());
    EXPECT_TRUE(findText("(0.01) -99999999999999999999999人评"));
    EXPECT_TRUE(std::isfinite(hostile->sites()[0]->skip));
    EXPECT_EQ(hostile->segmentedControl->titles(),
              (std::vector<std::string>{"30-1", "9007199254740993--5", "-9223372036854775808-9223372036854775807"}));
    EXPECT_EQ(hostile->cv_submovies->numberOfItemsInSection(0), 2);
    EXPECT_TRUE(findText("第1集"));
    for (int page : {1, 2, 0}) {
        hostile->segmentedControl->setSelectedSegmentIndex(page);
        hostile->segmentedControlChangedValue();
        advance(0.2);
        EXPECT_EQ(hostile->cv_submovies->numberOfItemsInSection(0), page == 0 ? 2 : page == 1 ? 1 : 0);
    }
    savePng("detail_hostile");
    // The intro page draws the same strip.
    hostile->toIntro();
    advance(0.5);
    auto intro = std::dynamic_pointer_cast<DetailIntroViewController>(firstTab()->topViewController());
    ASSERT_TRUE(intro);
    EXPECT_TRUE(intro->starLabel->topImg()->isHidden());
    EXPECT_FALSE(intro->starLabel->maskImg()->isHidden());
}

TEST_F(DetailScreenTest, ClosingWhileTheReplyIsAwaitedOrASelectionIsDueDoesNothingLater) {
    backend().fail("detail.php", "slow", {{"seconds", "1"}, {"times", "1"}});
    auto detail = openDetail("2001", false);
    std::weak_ptr<DetailViewController> weak = detail;
    EXPECT_TRUE(detail->hud_mask());
    firstTab()->popViewControllerAnimated(false);
    idle();
    EXPECT_TRUE(detail->isTornDown());
    EXPECT_FALSE(detail->hud_mask());
    detail.reset();
    // Let the slow answer arrive: nobody hears it.
    waitFor([] { return false; }, 1.5);
    advance(1);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_TRUE(weak.expired());

    // The reply came, the first source's selection (0.2 s) is pending: closing cancels it.
    auto second = openDetail("2001", false);
    ASSERT_TRUE(waitFor([&] { return second->videoInfo() != nullptr; }));
    firstTab()->popViewControllerAnimated(false);
    idle();
    advance(1);
    EXPECT_FALSE(second->currentSite());
    EXPECT_EQ(second->cv_submovies->numberOfItemsInSection(0), 0);
}

TEST_F(DetailScreenTest, WatchedMarksFollowTheRepliesIdAndTheHistoryIsReadOncePerReload) {
    const auto colour = [&](const std::string& title) {
        auto* label = dynamic_cast<ui::Label*>(findText(title));
        return label ? label->textColor() : ui::Color::clear();
    };
    const ui::Color watched = ui::Color::rgb(204, 130, 78), unwatched = ui::Color::rgb(68, 68, 68);
    const auto played = [](const std::string& vid, int number) {
        PListHandle::addObjectToArray("History.plist",
                                      {{"m3u8Md5", CommonFunction::m3u8MD5(vid, "a.example", std::to_string(number))}});
    };

    // Opened as "55", the reply is video "9100": the player keys its history by the reply's id.
    backend().setData("detail.php", series("9100", {{"submovies", twentyEpisodes()}}));
    played("55", 1);
    auto detail = openDetail("55");
    ASSERT_EQ(detail->cv_submovies->numberOfItemsInSection(0), 20);
    EXPECT_EQ(colour("第1集"), unwatched);

    // The player writes its entry and returns: one reload, one read of the history for 20 cells.
    played("9100", 3);
    FileOpens opens(base::Sandbox::documents(), "History.plist");
    ASSERT_TRUE(opens.watching());
    detail->playCompleted(detail->videoInfo(), detail->currentSite(), nullptr);
    idle();
    advance(0.2);
    EXPECT_EQ(opens.count(), 1);
    EXPECT_EQ(colour("第3集"), watched);
    EXPECT_EQ(colour("第1集"), unwatched);
    // Changing the group is a reload of its own.
    detail->segmentedControlChangedValue();
    advance(0.2);
    EXPECT_EQ(opens.count(), 2);
    firstTab()->popViewControllerAnimated(false);
    idle();

    // A reply without an id: the presenter's id it is.
    nlohmann::json anonymous = series("", {{"submovies", twentyEpisodes()}});
    anonymous.erase("id");
    backend().setData("detail.php", anonymous);
    played("56", 2);
    openDetail("56");
    EXPECT_EQ(colour("第2集"), watched);
    EXPECT_EQ(colour("第3集"), unwatched);
}

TEST(DetailReplyReading, RedirectFollowsItsOwnTruthRule) {
    struct Case {
        nlohmann::json value;
        bool redirect;
    } cases[] = {
        {"1", true},           {"true", true},     {"Yes", true},      {" +007", true},  {"0", false},
        {"", false},           {"Mozilla/5.0", false}, {"false", false}, {"no", false}, {"  -0009", true},
        {1, true},             {0, false},         {2.5, true},        {true, true},     {false, false},
        {nullptr, false},      {nlohmann::json::array({1}), false},    {{{"a", 1}}, false}, {"000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(DetailViewController::redirectTruth(Reply(c.value)), c.redirect);
    }
}

TEST(DetailReplyReading, SitesComeInReplyOrderFromAListOrAMapAndTheUserAgentEntryDecidesTheWrapping) {
    const nlohmann::json group = {{"min", 1}, {"max", 1}, {"submovies", {{{"title", "正片"}}}}};
    nlohmann::json data = {{"sites", {"z.example", "a.example", "empty.example", "none.example"}},
                           {"sitetotitle", {{"z.example", "Z"}, {"a.example", "A"}}},
                           {"siteua", {{"z.example", "1"}, {"a.example", "Mozilla/5.0"}}},
                           {"submovies", {{"z.example", {group}}, {"a.example", {group}}, {"empty.example", nlohmann::json::array()}}}};
    auto sites = DetailViewController::sitesFromReply(Reply(data));
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[0]->site, std::optional<std::string>("z.example"));
    EXPECT_EQ(sites[0]->logo, sites[0]->site);
    EXPECT_TRUE(sites[0]->redirect);
    EXPECT_EQ(sites[0]->excute_ua, std::optional<std::string>("1"));
    EXPECT_FALSE(sites[1]->redirect);
    EXPECT_EQ(sites[1]->excute_ua, std::optional<std::string>("Mozilla/5.0"));

    // Sent as a map, the sources come in the order the decoded map yields its keys, which is
    // sorted: "z" was written first and comes last.
    data["sites"] = nlohmann::json::parse(R"({"z.example": 1, "empty.example": 1, "a.example": 1})");
    sites = DetailViewController::sitesFromReply(Reply(data));
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[0]->title, std::optional<std::string>("A"));
    EXPECT_EQ(sites[1]->title, std::optional<std::string>("Z"));
}
