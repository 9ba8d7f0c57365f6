// The window the player is shown in, as the app shows it (the tree in its native host): it turns
// to the landscape screen while the player is up and back after it closes, and what it shows is
// the tree at the tree's own size, so a click lands on the control drawn under it.

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "platform/media/QueuePlayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Painter.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/WindowHostSurface.h"
#include "player/PlayerFixture.h"

using namespace player_test;

namespace {

class PlayerWindowTest : public PlayerFixture {
protected:
    // The host's picture is the tree's own, pixel for pixel. The two pictures are taken of one
    // video frame: taken again until no new frame came between them, however late the last
    // frame before a pause arrives.
    void expectShownAsTree(const QSize& size, const std::shared_ptr<media::QueuePlayer>& player = nullptr) {
        ui::WindowHost& host = hostWindow();
        QImage tree;
        QImage shown;
        ASSERT_TRUE(waitFor([&] {
            const auto before = player ? player->currentVideoFrame() : nullptr;
            host.syncNativeViews();
            tree = ui::Painter::render(*window(), 1.0).convertToFormat(QImage::Format_ARGB32);
            shown = ui::qimage(*host.snapshot(1.0)).convertToFormat(QImage::Format_ARGB32);
            return !player || player->currentVideoFrame() == before;
        }));
        ASSERT_EQ(shown.size(), size);
        ASSERT_EQ(tree.size(), size);
        int differing = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) differing += shown.pixel(x, y) != tree.pixel(x, y);
        }
        EXPECT_EQ(differing, 0);
    }
};

TEST_F(PlayerWindowTest, TheWindowTurnsForThePlayerAndBackAndClicksLandOnTheControlsShown) {
    skipGestureTip();
    QWidget& surface = hostWindow().surface();
    ASSERT_EQ(surface.size(), QSize(375, 667));

    auto screen = presentAndPlay(online(media("hls/playlist.m3u8")));
    ASSERT_FALSE(screen->isError());
    EXPECT_EQ(surface.size(), QSize(667, 375));
    // Held still, so two pictures of it can be compared.
    screen->player()->pause();
    expectShownAsTree({667, 375}, screen->player());
    savePng("player_window_landscape");

    // A click through the window where the close button is drawn closes the player.
    const ui::Rect close = screen->btn_close->convertRect(screen->btn_close->bounds(), nullptr);
    ASSERT_GT(close.midX(), 0);
    hostWindow().click({close.midX(), close.midY()});
    ASSERT_TRUE(screen->isClosed());
    EXPECT_EQ(surface.size(), QSize(375, 667));
    advance(0.5);
    expectShownAsTree({375, 667});
}

}  // namespace
