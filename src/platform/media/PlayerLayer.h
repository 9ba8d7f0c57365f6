#pragma once
// A layer that shows a queue player's video: add it to a view's layer with a frame, and it
// repaints its view whenever the player has a new frame. Main thread only.
//
//   auto layer = PlayerLayer::playerLayerWithPlayer(player);
//   layer->setFrame(view->bounds());
//   layer->setVideoGravity(VideoGravity::ResizeAspect);
//   view->layer().addSublayer(layer);

#include <memory>

#include "platform/ui/Layer.h"

namespace media {

class QueuePlayer;

enum class VideoGravity {
    Resize,            // stretched to the layer's bounds
    ResizeAspect,      // whole picture, letterboxed
    ResizeAspectFill,  // bounds filled, picture cropped
};

class PlayerLayer : public ui::Layer {
public:
    static std::shared_ptr<PlayerLayer> playerLayerWithPlayer(std::shared_ptr<QueuePlayer> player);
    PlayerLayer();
    ~PlayerLayer() override;

    std::shared_ptr<QueuePlayer> player() const { return player_; }
    void setPlayer(std::shared_ptr<QueuePlayer> player);
    VideoGravity videoGravity() const { return gravity_; }
    void setVideoGravity(VideoGravity gravity);
    // Where the picture lands in the layer's bounds (empty without a frame).
    ui::Rect videoRect() const;

    void drawInContext(ui::Painter& painter) override;

private:
    std::shared_ptr<QueuePlayer> player_;
    uint64_t frameObserver_ = 0;
    VideoGravity gravity_ = VideoGravity::ResizeAspect;
};

}  // namespace media
