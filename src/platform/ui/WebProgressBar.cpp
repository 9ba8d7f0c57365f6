/*
 * Draws a left-anchored fill and shows or hides itself through alpha. Any value strictly between 0
 * and 1 makes the bar visible at once. A value of 1 keeps it full, fades it out after a short
 * delay and then resets the fill to zero. A generation counter ties each fade's completion to the
 * call that started it.
 */
#include "platform/ui/WebProgressBar.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Painter.h"

namespace ui {

WebProgressBar::WebProgressBar() {
    setUserInteractionEnabled(false);
    setAlpha(0);
}

void WebProgressBar::setProgress(float progress, bool animated) {
    if (std::isnan(progress)) progress = 0;
    progress = std::clamp(progress, 0.0f, 1.0f);
    // A later setProgress bumps the counter, so an older fade's completion sees a different number
    // and leaves the newer progress alone.
    const uint64_t gen = ++generation_;
    progress_ = progress;
    setNeedsDisplay();
    if (progress > 0 && progress < 1) {
        View::performWithoutAnimation([this] { setAlpha(1); });
        return;
    }
    if (progress <= 0) return;
    // Complete: show the full bar, then fade out and start over.
    View::performWithoutAnimation([this] { setAlpha(1); });
    std::weak_ptr<View> weak = weak_from_this();
    View::AnimationOptions options;
    options.delay = kFadeDelay;
    View::animate(animated ? kFadeDuration : 0, options, [this] { setAlpha(0); }, [weak, gen](bool) {
        auto self = std::static_pointer_cast<WebProgressBar>(weak.lock());
        if (self && self->generation_ == gen) {
            self->progress_ = 0;
            self->setNeedsDisplay();
        }
    });
}

void WebProgressBar::setBarColor(const Color& c) {
    color_ = c;
    setNeedsDisplay();
}

Rect WebProgressBar::filledRect() const {
    const Rect b = bounds();
    return {0, 0, b.width() * progress_, b.height()};
}

void WebProgressBar::draw(Painter& painter, const Rect&) { painter.fillRect(filledRect(), color_); }

}  // namespace ui
