// The player's controls and gestures over a real item: bars that hide after 5 s, taps, jumps,
// swipes, the definition menu, the notice marquee, and the mends for work on a closed screen.
// Touches go through the window's touch path; time is the virtual clock unless playback is awaited.

#include <gtest/gtest.h>

#include "platform/base/Timer.h"
#include "platform/media/MusicPlayerController.h"
#include "platform/media/QueuePlayer.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ProgressHud.h"
#include "platform/ui/Slider.h"
#include "player/PlayerFixture.h"
#include "player/PlayerHistory.h"
#include "store/PListHandle.h"

using namespace player_test;

namespace {

class PlayerControlsTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        skipGestureTip();
    }
    // The long mp4 playing, ready, its length known.
    std::shared_ptr<PlayerViewController> playLong() {
        auto screen = presentAndPlay(online(serveLongMp4()));
        EXPECT_FALSE(screen->isError());
        EXPECT_NEAR(screen->movieLength(), 90, 0.5);
        return screen;
    }
    bool barsShown(const std::shared_ptr<PlayerViewController>& s) {
        return s->topViewCon->constant() == 0 && s->bottomViewCon->constant() == 0;
    }
    ui::Point videoCentre() { return {333, 180}; }
    void waitSeekSettled(const std::shared_ptr<PlayerViewController>& s) {
        ASSERT_TRUE(waitFor([&] { return !s->loadingView(); }, 10));
    }
};

TEST_F(PlayerControlsTest, BarsHideFiveSecondsAfterTheFirstLoadAndFollowTaps) {
    auto screen = playLong();
    EXPECT_TRUE(barsShown(screen));
    EXPECT_FALSE(screen->view_bottom->isHidden());
    advance(4.9);
    EXPECT_TRUE(barsShown(screen));
    advance(0.2);
    EXPECT_EQ(screen->topViewCon->constant(), -64);
    EXPECT_EQ(screen->bottomViewCon->constant(), 82);
    EXPECT_TRUE(screen->view_volume->isHidden());
    EXPECT_TRUE(ui::SharedApplication::shared().isStatusBarHidden());

    // A tap on the video shows them for 5 s.
    tapAt(videoCentre());
    idle();
    EXPECT_TRUE(barsShown(screen));
    advance(0.3);
    EXPECT_FALSE(screen->view_volume->isHidden());
    EXPECT_FALSE(ui::SharedApplication::shared().isStatusBarHidden());
    advance(4.9);
    EXPECT_TRUE(barsShown(screen));
    advance(0.2);
    EXPECT_FALSE(barsShown(screen));

    // Shown, a tap hides them at once; a tap inside the bottom bar leaves them as they are.
    tapAt(videoCentre());
    advance(0.3);
    tapAt(videoCentre());
    idle();
    EXPECT_FALSE(barsShown(screen));
    tapAt(videoCentre());
    advance(0.3);
    window()->layoutIfNeeded();
    tapAt(screen->view_bottom->convertPoint({5, 5}, nullptr));
    idle();
    EXPECT_TRUE(barsShown(screen));
}

TEST_F(PlayerControlsTest, JumpsSwipesAndVolumeMoveByTheirSteps) {
    auto screen = playLong();
    screen->event_touch_vplay();  // paused, so the playhead stays put between checks
    EXPECT_FALSE(screen->isPlaying());
    EXPECT_EQ(screen->btn_play->currentImage(), ui::Image::named("play_nor.png"));

    // +5 s from 30 s, -5 s back.
    screen->sl_progress->setValue(30.0f / static_cast<float>(screen->movieLength()));
    screen->scrubbingDidEnd();
    waitSeekSettled(screen);
    tap(screen->btn_forward.get());
    waitSeekSettled(screen);
    EXPECT_NEAR(screen->player()->currentTime(), 35, 1.0);
    tap(screen->btn_backward.get());
    waitSeekSettled(screen);
    EXPECT_NEAR(screen->player()->currentTime(), 30, 1.0);

    // A horizontal swipe: the first move sets the origin, each later move counts its own dx. Nine
    // counted moves of 200/9 points make 200 points: the slider moves by 0.01 (27 s of 45 minutes).
    const float before = screen->sl_progress->value();
    swipe({100, 180}, {100 + 10 * 200.0 / 9, 182}, 0.2);
    EXPECT_NEAR(screen->sl_progress->value() - before, 0.01, 1e-5);
    waitSeekSettled(screen);
    EXPECT_NEAR(screen->player()->currentTime(), std::floor(screen->movieLength() * screen->sl_progress->value()), 1.0);
    EXPECT_EQ(screen->gestureType(), 0);
    EXPECT_TRUE(screen->view_progress->isHidden());

    // An upward swipe raises the volume one step per move event, whatever its length (ten moves:
    // the first sets the origin).
    media::MusicPlayerController::applicationMusicPlayer().setVolume(0.5f);
    swipe({200, 300}, {202, 100}, 0.2);
    EXPECT_NEAR(media::MusicPlayerController::applicationMusicPlayer().volume(), 0.5 + 9 * 0.02, 1e-5);
    EXPECT_NEAR(screen->sl_volume->value(), 0.68, 1e-5);
    swipe({200, 100}, {200, 120}, 0.2);
    EXPECT_NEAR(media::MusicPlayerController::applicationMusicPlayer().volume(), 0.5, 1e-5);
    media::MusicPlayerController::applicationMusicPlayer().setVolume(0);
    EXPECT_EQ(screen->img_volume->image(), ui::Image::named("volume_mute"));

    // Resuming reports "recovery"; pausing reported nothing.
    tap(screen->btn_play.get());
    EXPECT_TRUE(screen->isPlaying());
    ASSERT_TRUE(waitFor([&] { return backend().requestsTo("movieview.php").size() == 2; }, 5));
    EXPECT_EQ(backend().requestsTo("movieview.php")[1]["query"]["action"], "recovery");
}

TEST_F(PlayerControlsTest, DefinitionSwitchReportsAndReturnsToTheKeptPosition) {
    const std::string address = serveLongMp4();
    auto in = online(address);
    in.videoPlay->play_urls = std::map<std::string, std::string>{{"320", address}, {"1080", address + "?hd"}};
    base::UserDefaults::standard().removeObjectForKey(PlayerViewController::kDefinitionKey);
    auto screen = presentAndPlay(in);
    ASSERT_FALSE(screen->isError());
    // No "720" in the map: its first key plays, and the stored "720" stays.
    EXPECT_EQ(base::UserDefaults::standard().stringForKey(PlayerViewController::kDefinitionKey), "720");
    EXPECT_EQ(screen->currentPlayUrl(), address + "?hd");
    EXPECT_EQ(screen->btn_definition->currentTitle(), "原画");
    EXPECT_FALSE(screen->btn_definition->isHidden());

    // 20 s of 90: more than a minute is left, so the position is kept.
    screen->sl_progress->setValue(20.0f / static_cast<float>(screen->movieLength()));
    screen->scrubbingDidEnd();
    waitSeekSettled(screen);
    tap(screen->btn_definition.get());
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "选择清晰度");
    ASSERT_EQ(alerts[0]->numberOfButtons(), 3);
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(alerts[0]->cancelButtonIndex()), "取消");
    alerts[0]->clickButtonAtIndex(alerts[0]->firstOtherButtonIndex() + 1);  // "流畅"
    EXPECT_EQ(screen->btn_definition->currentTitle(), "流畅");
    EXPECT_EQ(base::UserDefaults::standard().stringForKey(PlayerViewController::kDefinitionKey), "320");
    ASSERT_TRUE(screen->loadingView());
    EXPECT_EQ(screen->loadingView()->labelText(), "正在为您切换到流畅...");
    EXPECT_EQ(screen->player()->currentItem(), nullptr);
    advance(0.3);
    ASSERT_TRUE(screen->player()->currentItem());
    EXPECT_EQ(screen->player()->currentItem()->url(), address);
    ASSERT_TRUE(waitFor([&] { return std::abs(screen->player()->currentTime() - 20) < 1.5; }, 5));
    ASSERT_TRUE(waitFor([&] { return backend().requestsTo("movieview.php").size() == 2; }, 5));
    EXPECT_EQ(backend().requestsTo("movieview.php")[1]["query"]["action"], "switch");

    // Picking the stored definition changes only the title.
    tap(screen->btn_definition.get());
    alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    const auto item = screen->player()->currentItem();
    alerts[0]->clickButtonAtIndex(alerts[0]->firstOtherButtonIndex() + 1);
    EXPECT_EQ(screen->player()->currentItem(), item);

    // An alert still up when the screen closes is taken away; a late answer does nothing.
    tap(screen->btn_definition.get());
    alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    const std::string url = screen->currentPlayUrl();
    screen->event_touch_close();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    screen->alertViewClickedButtonAtIndex(*alerts[0], alerts[0]->firstOtherButtonIndex());
    EXPECT_EQ(screen->currentPlayUrl(), url);
    advance(1);
    EXPECT_EQ(delegate->calls.size(), 1u);
}

TEST_F(PlayerControlsTest, NoticeReplyShapesAndALateReplyAfterClose) {
    // A notice of one second: 25 ticks, then the bar hides.
    backend().setData("vnotice.php", {{"title", "短通知"}, {"sec", 1}});
    auto screen = playLong();
    ASSERT_TRUE(waitFor([&] { return screen->marqueeTimer() != nullptr; }, 5));
    advance(0.5);
    EXPECT_NEAR(screen->marqueeOffset(), 20 - 2 * 12, 1e-9);
    advance(0.55);
    EXPECT_FALSE(screen->marqueeTimer());
    EXPECT_TRUE(screen->view_server_tip->isHidden());
    screen->event_touch_close();
    advance(1);

    // A title that is not text starts nothing.
    backend().setData("vnotice.php", {{"title", 5}, {"sec", 5}});
    delegate->calls.clear();
    auto malformed = playLong();
    ASSERT_TRUE(waitFor([&] { return !backend().requestsTo("vnotice.php").empty(); }, 5));
    // The reply has been read once no request of the screen is left.
    ASSERT_TRUE(waitFor([&] { return !malformed->isRequestRunning(); }, 5));
    EXPECT_FALSE(malformed->marqueeTimer());
    EXPECT_TRUE(malformed->view_server_tip->isHidden());
    malformed->event_touch_close();
    advance(1);

    // The reply comes after the close: no marquee on a closed screen. The backend holds it until
    // the screen is closed; once no request of the screen is left, it has been handled, were it
    // still wanted.
    backend().reset();
    backend().fail("vnotice.php", "slow", {{"seconds", "600"}});
    auto late = playLong();
    ASSERT_TRUE(waitFor([&] { return !backend().requestsTo("vnotice.php").empty(); }, 5));
    late->event_touch_close();
    backend().fail("vnotice.php", "ok");
    ASSERT_TRUE(waitFor([&] { return !late->isRequestRunning(); }, 5));
    advance(1);
    EXPECT_FALSE(late->marqueeTimer());
    EXPECT_TRUE(late->view_server_tip->isHidden());
}

TEST_F(PlayerControlsTest, EpisodeTitlesAndAddresses) {
    base::UserDefaults::standard().setObject(PlayerViewController::kDefinitionKey, "720");
    const std::string clip = media("clip.mp4");
    const std::string hd = media("clip.mp4?hd");
    const struct {
        const char* vtype;
        const char* episode;
        std::optional<std::map<std::string, std::string>> playUrls;
        const char* title;
        std::string address;
    } cases[] = {
        {"teleplay", "3", std::nullopt, "江湖小馆第3集", clip},
        {"anime", "第3集", std::nullopt, "江湖小馆第3集", clip},  // already of that form: not wrapped again
        {"movie", "正片", std::nullopt, "江湖小馆-正片", clip},
        // The stored definition's address wins over the episode's own.
        {"movie", "正片", std::map<std::string, std::string>{{"320", clip}, {"720", hd}}, "江湖小馆-正片", hd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vtype + std::string(" ") + c.episode);
        auto in = online(clip);
        in.videoInfo->title = "江湖小馆";
        in.videoInfo->vtype = c.vtype;
        in.videoPlay->title = c.episode;
        in.videoPlay->play_urls = c.playUrls;
        auto screen = present(in);
        EXPECT_EQ(screen->lb_title->text(), c.title);
        EXPECT_EQ(static_cast<bool>(screen->view_submovies), std::string(c.vtype) != "movie");
        EXPECT_FALSE(screen->player()) << "nothing plays before the start's half second";
        advance(0.6);
        EXPECT_EQ(screen->currentPlayUrl(), c.address);
        ASSERT_TRUE(screen->player() && screen->player()->currentItem());
        EXPECT_EQ(screen->player()->currentItem()->url(), c.address);
        screen->event_touch_close();
        advance(1);
    }
}

}  // namespace
