// The detail screen with the real player: a tapped episode plays on libmpv, and the screen follows
// the player's close (the watched mark) and its source switch. Also the network gate opened by
// the settings tab's non-WiFi switch under a simulated mobile network.
// Online episodes play straight from the sample backend; nothing here binds the local server.

#include <gtest/gtest.h>

#include "pipeline/DownloadControl.h"
#include "pipeline/DownloadReachability.h"
#include "platform/base/Settings.h"
#include "platform/base/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/media/QueuePlayer.h"
#include "platform/services/AdNetworks.h"
#include "platform/services/Reachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/TabBarController.h"
#include "player/PlayerViewController.h"
#include "screens/detail/DetailFixture.h"
#include "screens/library/SettingCell.h"
#include "screens/library/SettingViewController.h"
#include "support/EnginePump.h"

namespace {

class DetailEndToEndTest : public DetailFixture {
protected:
    static void SetUpTestSuite() {
        testing_support::prepareWebEngine();
        DetailFixture::SetUpTestSuite();
    }
    void SetUp() override {
        DetailFixture::SetUp();
        base::Settings::set("media_audio_output", "null");
        base::Settings::set("ad_fill", "none");
        media::AudioSession::sharedInstance().resetForTesting();
        // The gesture tip would take the first tap on the video.
        base::UserDefaults::standard().setBool(PlayerViewController::kFirstOpenKey, true);
    }
    void TearDown() override {
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        if (player_ && !player_->isClosed()) player_->event_touch_close();
        advance(1);
        player_.reset();
        DownloadControl::sharedInstance()->cancelAllDownloads();
        base::Settings::set("media_audio_output", std::nullopt);
        base::Settings::set("ad_fill", std::nullopt);
        DetailFixture::TearDown();
        ui::Screen::main().setBounds({0, 0, 375, 667});
    }

    // The player the detail screen presented, once it shows.
    std::shared_ptr<PlayerViewController> presentedPlayer() {
        auto top = ui::SharedApplication::shared().topViewController();
        return std::dynamic_pointer_cast<PlayerViewController>(top);
    }

    // Taps an episode and waits until the player plays real frames.
    std::shared_ptr<PlayerViewController> play(const std::string& title) {
        auto* cell = findText(title);
        EXPECT_TRUE(cell) << title;
        if (!cell) return nullptr;
        tap(cell);
        advance(0.6);
        player_ = presentedPlayer();
        EXPECT_TRUE(player_);
        if (!player_) return nullptr;
        EXPECT_TRUE(waitFor([&] { return !player_->firstLoading() || player_->isError(); }, 60));
        EXPECT_FALSE(player_->isError());
        EXPECT_TRUE(waitFor([&] { return player_->player() && player_->player()->currentVideoFrame() != nullptr; }, 60));
        return player_;
    }

    // Lets playback run until the position passes `seconds`, moving the virtual clock with it.
    bool playUntil(double seconds) {
        for (int i = 0; i < 120; ++i) {
            if (player_->player()->currentTime() > seconds) return true;
            waitFor([] { return false; }, 0.25);
            advance(0.25);
        }
        return false;
    }

    // Two sources; the first one's episode 1 is gone from its server, so the player offers the other.
    nlohmann::json twoSources() {
        const std::string media = backend().frontBase() + "media/";
        auto episodes = [&](const std::string& firstAddress, const std::string& id) {
            nlohmann::json list = nlohmann::json::array();
            list.push_back({{"id", id + "1"}, {"title", "第1集"}, {"number", 1}, {"m3u8", firstAddress}, {"vod_method", 0}});
            list.push_back({{"id", id + "2"}, {"title", "第2集"}, {"number", 2}, {"m3u8", media + "hls/playlist.m3u8"},
                            {"vod_method", 0}});
            return nlohmann::json::array({{{"min", 1}, {"max", 2}, {"submovies", list}}});
        };
        return series("5001", {{"sites", {"a.example", "b.example"}},
                               {"sitetotitle", {{"a.example", "甲站"}, {"b.example", "乙站"}}},
                               {"submovies",
                                {{"a.example", episodes(media + "hls/missing.m3u8", "50011")},
                                 {"b.example", episodes(media + "hls/playlist.m3u8", "50012")}}}});
    }

    std::shared_ptr<PlayerViewController> player_;
};

ui::Color labelColour(ui::View* view) {
    auto* label = dynamic_cast<ui::Label*>(view);
    return label ? label->textColor() : ui::Color::clear();
}

}  // namespace

TEST_F(DetailEndToEndTest, AnEpisodePlaysInTheRealPlayerAndTheScreenFollowsItsCloseAndSourceSwitch) {
    backend().setData("detail.php", twoSources());
    auto detail = openDetail("5001");
    ASSERT_EQ(detail->sites().size(), 2u);
    EXPECT_EQ(labelColour(findText("第2集")), ui::Color::rgb(68, 68, 68));

    // Frames come and the picture moves on; closing writes the history the grid marks.
    auto player = play("第2集");
    ASSERT_TRUE(player);
    const auto first = player->player()->currentVideoFrame();
    ASSERT_TRUE(first);
    ASSERT_TRUE(playUntil(1.5));
    const auto later = player->player()->currentVideoFrame();
    ASSERT_TRUE(later);
    EXPECT_NE(later->pngData(), first->pngData()) << "the picture moves on";
    savePng("detail_playing");
    tap(player->btn_close.get());
    advance(1);
    ASSERT_TRUE(waitFor([&] { return !presentedPlayer(); }, 10));
    advance(0.5);
    EXPECT_EQ(labelColour(findText("第2集")), ui::Color::rgb(204, 130, 78));
    EXPECT_EQ(labelColour(findText("第1集")), ui::Color::rgb(68, 68, 68));
    EXPECT_EQ(detail->currentSite(), detail->sites()[0]);

    // An episode that fails to load: the player offers the other source, and the screen follows it.
    auto* cell = findText("第1集");
    ASSERT_TRUE(cell);
    tap(cell);
    advance(0.6);
    player_ = presentedPlayer();
    ASSERT_TRUE(player_);
    ASSERT_TRUE(waitFor([&] {
        advance(0.1);
        return player_->isError();
    }, 60));
    advance(0.5);
    savePng("detail_player_error");
    ui::Button* other = nullptr;
    for (const auto& view : player_->view_site->subviews()) {
        auto* button = dynamic_cast<ui::Button*>(view.get());
        if (button && button->currentTitle() == "乙站") other = button;
    }
    ASSERT_TRUE(other);
    tap(other);
    EXPECT_TRUE(player_->changeSite());
    EXPECT_TRUE(player_->isClosed());
    ASSERT_TRUE(waitFor([&] {
        advance(0.1);
        return !presentedPlayer();
    }, 20)) << presentedPlayer().get() << " " << player_.get();
    advance(0.5);
    EXPECT_EQ(detail->currentSite(), detail->sites()[1]);
    EXPECT_EQ(detail->currentPageIndex(), 0);
    EXPECT_EQ(detail->view_site_bg->frame().x(), detail->siteButtons[1]->frame().x() - 4);
}

TEST_F(DetailEndToEndTest, AnEpisodeTappedWhileTheClosedPlayerSlidesAwayPlaysWithoutTheEndedPlaysAd) {
    // The end-of-play slot has a native source: a play that ends loads it.
    backend().setSlotData("vod_end", 0,
                          nlohmann::json::array({{{"id", DetailViewController::kGdtOverlaySource},
                                                  {"appkey", "end-of-play-key"},
                                                  {"placeid", "end-of-play-place"},
                                                  {"count", 1},
                                                  {"position", 0},
                                                  {"native", true}}}));
    auto detail = openDetail("2001");
    ASSERT_TRUE(detail->ad3());
    ASSERT_TRUE(waitFor([&] { return !detail->ad3()->isWaitingForReply(); }));
    auto endOfPlayLoads = [] {
        size_t n = 0;
        for (const auto& ad : services::AdNetworks::shared().ads()) n += ad->values().dump().find("end-of-play") != std::string::npos;
        return n;
    };
    auto episode = [&] { detail->collectionViewDidSelectItemAtIndexPath(*detail->cv_submovies, ui::IndexPath::forItem(0, 0)); };
    episode();
    advance(0.6);
    auto first = presentedPlayer();
    ASSERT_TRUE(first);

    // Closed, and the episode tapped again while the player slides away: the new player follows
    // once the old one has left, and the old play's end brings no ad over it.
    first->event_touch_close();
    advance(0.1);
    episode();
    advance(1);
    player_ = presentedPlayer();
    ASSERT_TRUE(player_);
    EXPECT_NE(player_, first);
    EXPECT_FALSE(player_->isClosed());
    EXPECT_FALSE(detail->readyToPresentAd());
    EXPECT_EQ(endOfPlayLoads(), 0u) << "the ended play's ad was loaded over the new player";
    advance(DetailViewController::kEndOfPlayDelay + 1);
    EXPECT_FALSE(detail->customAdView());

    // The new play's own end brings its ad.
    player_->event_touch_close();
    advance(1);
    ASSERT_TRUE(waitFor([&] { return !presentedPlayer(); }, 10));
    idle();
    EXPECT_TRUE(detail->readyToPresentAd());
    EXPECT_EQ(endOfPlayLoads(), 1u);
}

TEST_F(DetailEndToEndTest, TheNonWifiSwitchLetsTheNextPlayAndCachePassTheGateOnAMobileNetwork) {
    auto detail = openDetail("2001");
    services::Reachability::setSimulatedStatus(services::NetworkStatus::ReachableViaWWAN);
    tap(findText("第1集"));
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->message(), DetailViewController::kGateText);
    tapAlertButton("知道了");
    EXPECT_FALSE(presentedPlayer());

    // "更多": the non-WiFi switch.
    tabs()->setSelectedIndex(tabs()->viewControllers().size() - 1);
    idle();
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(tabs()->selectedViewController());
    ASSERT_TRUE(nav);
    auto settings = std::dynamic_pointer_cast<SettingViewController>(nav->topViewController());
    ASSERT_TRUE(settings);
    auto row = std::dynamic_pointer_cast<SettingCell>(settings->dataTable->cellForRowAtIndexPath(ui::IndexPath::forRow(2, 0)));
    ASSERT_TRUE(row);
    tap(row->view_switch.get());
    ASSERT_TRUE(row->view_switch->isOn());
    tabs()->setSelectedIndex(0);
    idle();

    // Play passes the gate and opens the player.
    tap(findText("第1集"));
    advance(0.6);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    player_ = presentedPlayer();
    ASSERT_TRUE(player_);
    player_->event_touch_close();
    advance(1);
    ASSERT_TRUE(waitFor([&] { return !presentedPlayer(); }, 10));
    advance(0.5);

    // So does a cache start.
    const ui::Rect f = detail->seg_method->bounds();
    tapAt(detail->seg_method->convertPoint({f.width() * 0.75, f.height() / 2}, nullptr));
    advance(0.4);
    ASSERT_EQ(detail->seg_method->selectedSegmentIndex(), 1);
    tap(findText("第2集"));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_TRUE(detail->toCached());
    ASSERT_TRUE(detail->hud_mask());
    EXPECT_EQ(detail->hud_mask()->labelText(), DetailViewController::kCacheStartingText);
    ASSERT_TRUE(waitFor([&] { return !detail->hud_mask(); }, 20));
    ASSERT_TRUE(detail->hud());
    EXPECT_EQ(detail->hud()->labelText(), DetailViewController::kCacheStartedText);
}
