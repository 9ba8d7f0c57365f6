// Whole plays with the real player over loopback: a page resolved on the real web engine whose
// media is gone, with the other sites offered and the pick handed back; and a 26-episode anime
// played from its strip through to the end.

#include <gtest/gtest.h>

#include <filesystem>

#include "model/SiteSubMovie.h"
#include "platform/base/Files.h"
#include "platform/media/QueuePlayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"
#include "player/PlayerFixture.h"
#include "player/PlayerHistory.h"
#include "store/PListHandle.h"

using namespace player_test;

namespace {

class PlayerEpisodesTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        skipGestureTip();
    }
    static std::shared_ptr<SiteInfo> source(const std::string& site, const std::string& title) {
        auto s = std::make_shared<SiteInfo>();
        s->site = site;
        s->title = title;
        return s;
    }
    // Half a second each: 26 of them play in seconds.
    std::string serveShortMp4() { return serveMp4("player-short-0.5s.mp4", "0.5", 1, "/short.mp4"); }
};

TEST_F(PlayerEpisodesTest, AResolvedPageWhoseMediaIsGoneOffersTheOtherSitesAndThePickGoesBack) {
    // The resolver probes the page's address before the player sees it, so a 404 there is found
    // by the probe and ends in the load failure with the other sites.
    {
        auto in = online("", "10013001");
        in.sites = {source(kSite, "星光视频"), source("feiyu.example", "飞鱼影院"), source("qingning.example", "青柠TV")};
        in.siteInfo = in.sites[0];
        in.videoPlay->playMethod = 3;
        in.videoPlay->vodurl = media("web/gone.html?ep=10013001");
        auto screen = present(in);
        advance(0.6);
        ASSERT_TRUE(runLive([&] { return screen->player() != nullptr || screen->isError(); }, kEngineSeconds, kResolverClockRate));
        ASSERT_TRUE(waitFor([&] { return screen->isError(); }, 10));
        idle();
        EXPECT_EQ(screen->currentPlayUrl(), "");
        EXPECT_FALSE(backend().requestsTo("media/hls/gone.m3u8").empty());
        EXPECT_EQ(screen->lb_tip->text(), PlayerViewController::kOtherSiteText);
        std::vector<std::string> titles;
        std::shared_ptr<ui::Button> qingning;
        for (const auto& v : screen->view_site->subviews()) {
            auto button = std::dynamic_pointer_cast<ui::Button>(v);
            if (!button) continue;
            titles.push_back(button->currentTitle());
            if (button->currentTitle() == "青柠TV") qingning = button;
        }
        EXPECT_EQ(titles, (std::vector<std::string>{"飞鱼影院", "青柠TV"}));
        ASSERT_TRUE(qingning);

        tap(qingning.get());
        EXPECT_TRUE(screen->isClosed());
        advance(1);
        EXPECT_EQ(delegate->calls,
                  (std::vector<std::string>{"playCompleted:qingning.example:1", "playOverChangeSite:qingning.example"}));
        EXPECT_TRUE(PListHandle::getAllValues(PlayerHistory::kFile, -1).empty()) << "a play that never started leaves no history";
    }
}

TEST_F(PlayerEpisodesTest, AnAnimeOfTwentySixEpisodesPlaysFromTheStripThroughToTheLastWhichCloses) {
    const std::string clip = serveShortMp4();
    auto in = online(clip, "50011001");
    in.videoInfo->vid = "5001";
    in.videoInfo->title = "星河少年";
    in.videoInfo->vtype = "anime";
    auto group = episodes(*in.videoPlay, 26, "500110");
    // The first episode is long, so it still plays when the strip is tapped.
    group->subMovies[0]->m3u8 = serveLongMp4();
    in.siteInfo->siteSubMovies = {group};
    in.videoPlay = group->subMovies[0];
    auto screen = presentAndPlay(in);
    ASSERT_FALSE(screen->isError());
    ASSERT_EQ(screen->subMovies().size(), 26u);

    // A tap on episode 5 in the strip plays it.
    ui::View* five = nullptr;
    for (auto* v : findAllText("5")) {
        if (!five && v->isDescendantOf(screen->cv_submovies.get())) five = v;
    }
    ASSERT_TRUE(five);
    tap(five);
    EXPECT_EQ(screen->currentVideoIndex(), 4u);
    EXPECT_EQ(screen->lb_title->text(), "星河少年第5集");

    // From there each end starts the next one, 0.3 s later, until the last one closes the player.
    size_t seen = 4;
    for (size_t guard = 0; guard < 400 && !screen->isClosed(); ++guard) {
        advance(0.3);
        main->waitUntil([&] { return screen->isClosed() || screen->currentVideoIndex() != seen; }, 0.25);
        if (screen->currentVideoIndex() != seen) {
            ASSERT_EQ(screen->currentVideoIndex(), seen + 1) << "no episode is skipped";
            seen = screen->currentVideoIndex();
        }
    }
    ASSERT_TRUE(screen->isClosed());
    EXPECT_EQ(seen, 26u) << "the index moved past the last episode";
    advance(1);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"playCompleted:xingguang.example:26"});
    const auto switches = backend().requestsTo("movieview.php");
    size_t switchReports = 0;
    for (const auto& r : switches) switchReports += r["query"]["action"] == "switch" ? 1 : 0;
    EXPECT_EQ(switchReports, 22u) << "one switch report per episode from 5 to 26";
    const auto entries = PListHandle::getAllValues(PlayerHistory::kFile, -1);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0]["number"], 26);
}

}  // namespace
