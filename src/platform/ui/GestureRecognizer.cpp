/*
 * Base gesture recogniser state handling plus a single-finger tap recogniser. Subclasses read
 * touches in the touch callbacks and move the state with setState, which runs the registered
 * actions for Began, Changed and Ended. The tap recogniser records where its one finger went down
 * in window coordinates and fails once the finger strays too far. When the finger lifts with
 * enough taps, it moves to Recognized.
 */
#include "platform/ui/GestureRecognizer.h"

#include <cmath>

#include "platform/ui/View.h"

namespace ui {

GestureRecognizer::GestureRecognizer(Action action) {
    // An empty std::function is not stored, so setState never calls an empty action.
    if (action) actions_.push_back(std::move(action));
}

Point GestureRecognizer::locationInView(const View* view) const {
    return lastTouch_ ? lastTouch_->locationInView(view) : Point{};
}

void GestureRecognizer::reset() {
    state_ = GestureState::Possible;
    lastTouch_.reset();
}

void GestureRecognizer::setState(GestureState s) {
    state_ = s;
    if (s == GestureState::Ended || s == GestureState::Began || s == GestureState::Changed) {
        // Keeps the recogniser alive while an action drops its last owner, and iterating a copy
        // lets an action call addAction safely. shared_from_this needs the recogniser to be held
        // by a shared_ptr.
        auto keep = shared_from_this();
        auto actions = actions_;
        for (auto& a : actions) a(*this);
    }
}

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
    // Only a gesture still in Possible reacts. After Failed or Recognized, later touches are
    // ignored until reset.
    if (touches.empty() || state() != GestureState::Possible) return;
    if (touches.size() > 1) {
        setState(GestureState::Failed);
        return;
    }
    lastTouch_ = touches.front();
    start_ = lastTouch_->locationInView(nullptr);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
    if (touches.empty() || state() != GestureState::Possible) return;
    const Point p = touches.front()->locationInView(nullptr);
    // Distance is measured in window coordinates. A move of (8, 7) is about 10.6 points away and
    // fails the tap.
    if (std::hypot(p.x - start_.x, p.y - start_.y) > 10) setState(GestureState::Failed);
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&) {
    if (touches.empty() || state() != GestureState::Possible) return;
    lastTouch_ = touches.front();
    // Recognized equals Ended, so this fires the actions.
    if (lastTouch_->tapCount() >= tapsRequired_) setState(GestureState::Recognized);
}

}  // namespace ui
