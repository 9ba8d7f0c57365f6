/*
 * Draws a queue player's current video frame into the layer's bounds and repaints whenever the
 * player reports a new frame. A frame observer stays registered on the player for as long as it is
 * set, and the drawn rectangle follows the chosen gravity.
 */
#include "platform/media/PlayerLayer.h"

#include "platform/media/QueuePlayer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Painter.h"

namespace media {

std::shared_ptr<PlayerLayer> PlayerLayer::playerLayerWithPlayer(std::shared_ptr<QueuePlayer> player) {
    auto layer = std::make_shared<PlayerLayer>();
    layer->setPlayer(std::move(player));
    return layer;
}

PlayerLayer::PlayerLayer() = default;

PlayerLayer::~PlayerLayer() {
    // Unregisters, so the player keeps no observer for a layer that is gone.
    if (player_) player_->removeVideoFrameObserver(frameObserver_);
}

void PlayerLayer::setPlayer(std::shared_ptr<QueuePlayer> player) {
    if (player == player_) return;
    if (player_) player_->removeVideoFrameObserver(frameObserver_);
    player_ = std::move(player);
    frameObserver_ = 0;
    if (player_) {
        std::weak_ptr<Layer> weak = weak_from_this();
        // A weak capture: the player holds the observer, and a strong one would keep the layer
        // alive as long as the player.
        frameObserver_ = player_->addVideoFrameObserver([weak] {
            if (auto layer = weak.lock()) layer->setNeedsDisplay();
        });
    }
    setNeedsDisplay();
}

void PlayerLayer::setVideoGravity(VideoGravity gravity) {
    gravity_ = gravity;
    setNeedsDisplay();
}

ui::Rect PlayerLayer::videoRect() const {
    auto frame = player_ ? player_->currentVideoFrame() : nullptr;
    if (!frame) return {};
    // ResizeAspect, and any value not matched below, maps to aspect fit.
    ui::ContentMode mode = ui::ContentMode::ScaleAspectFit;
    if (gravity_ == VideoGravity::Resize) mode = ui::ContentMode::ScaleToFill;
    if (gravity_ == VideoGravity::ResizeAspectFill) mode = ui::ContentMode::ScaleAspectFill;
    return ui::ImageView::contentRect(mode, frame->size(), bounds());
}

void PlayerLayer::drawInContext(ui::Painter& painter) {
    auto frame = player_ ? player_->currentVideoFrame() : nullptr;
    if (!frame) return;
    painter.save();
    painter.clipTo(bounds());
    painter.drawImage(*frame, videoRect());
    painter.restore();
}

}  // namespace media
