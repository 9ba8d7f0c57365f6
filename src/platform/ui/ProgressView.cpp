/*
 * Draws a bar: the whole bounds in the track colour, then a leading strip in the progress colour
 * whose width is the bounds' width times progress_, which setProgress keeps between 0 and 1 and
 * free of NaN, so a width of 150 at progress 0.4 fills 60 points.
 */
#include "platform/ui/ProgressView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Painter.h"

namespace ui {

ProgressView::ProgressView() {
    setBounds({0, 0, 150, 2});
    setUserInteractionEnabled(false);
}

void ProgressView::setProgress(float p, bool) {
    progress_ = std::isnan(p) ? 0.0f : std::clamp(p, 0.0f, 1.0f);
    setNeedsDisplay();
}

// With no colour of its own, the bar follows the view's tint.
Color ProgressView::progressTintColor() const { return tint_ ? *tint_ : tintColor(); }

void ProgressView::setProgressTintColor(std::optional<Color> c) {
    tint_ = std::move(c);
    setNeedsDisplay();
}

void ProgressView::setTrackTintColor(const Color& c) {
    track_ = c;
    setNeedsDisplay();
}

void ProgressView::draw(Painter& painter, const Rect&) {
    const Rect b = bounds();
    painter.fillRect(b, track_);
    painter.fillRect({b.minX(), b.minY(), b.width() * progress_, b.height()}, progressTintColor());
}

}  // namespace ui
