/*
 * Keeps a float value clamped to the minimum..maximum range and maps it linearly onto the thumb's
 * x over the bounds width minus the thumb width; valueAt maps a dragged x back. Tracking starts
 * only for touches near the thumb and remembers where the thumb was grabbed. It then sends
 * ValueChanged on each move or once at the end, following continuous. Drawing and the intrinsic
 * height both use the current state's thumb image and fall back to a 28-point circle.
 */
#include "platform/ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Painter.h"

namespace ui {

Slider::Slider() { setBounds({0, 0, 118, 31}); }

void Slider::setValue(float v, bool) {
    // A value that is not a number (a time divided by an unknown length) takes the minimum.
    if (std::isnan(v)) v = min_;
    // With the maximum below the minimum the range collapses onto the minimum, so every value
    // becomes the minimum.
    v = std::clamp(v, min_, std::max(min_, max_));
    // An unchanged value skips the redraw.
    if (v == value_) return;
    value_ = v;
    setNeedsDisplay();
}

void Slider::setMinimumValue(float v) {
    min_ = v;
    // Re-clamps the current value into the new range.
    setValue(value_);
}

void Slider::setMaximumValue(float v) {
    max_ = v;
    setValue(value_);
}

// With no color set, or one reset to nullopt, it follows the tint color.
Color Slider::minimumTrackTintColor() const { return minTrack_ ? *minTrack_ : tintColor(); }

void Slider::setMinimumTrackTintColor(std::optional<Color> c) {
    minTrack_ = std::move(c);
    setNeedsDisplay();
}

void Slider::setMaximumTrackTintColor(const Color& c) {
    maxTrack_ = c;
    setNeedsDisplay();
}

void Slider::setThumbTintColor(const Color& c) {
    thumbTint_ = c;
    setNeedsDisplay();
}

void Slider::setThumbImage(std::shared_ptr<Image> image, ControlState state) {
    thumbs_[state] = std::move(image);
    // The thumb's height feeds the intrinsic height, so a new image can change it.
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

std::shared_ptr<Image> Slider::thumbImageForState(ControlState state) const {
    if (auto it = thumbs_.find(state); it != thumbs_.end()) return it->second;
    // A state without its own image uses the Normal one; with none at all, draw paints the default
    // circle.
    if (auto it = thumbs_.find(ControlStates::Normal); it != thumbs_.end()) return it->second;
    return nullptr;
}

Size Slider::thumbSize() const {
    if (auto img = currentThumbImage()) return img->size();
    return {28, 28};
}

Size Slider::intrinsicContentSize() const { return {kNoIntrinsicMetric, std::max(31.0, thumbSize().height)}; }

Rect Slider::thumbRect() const {
    const Rect b = bounds();
    const Size t = thumbSize();
    // Width 118, thumb 28 and value 0.5 of 0..1 put the thumb's left edge at 45; an empty or
    // inverted range pins it left.
    const double span = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
    const double x = b.minX() + (b.width() - t.width) * span;
    return {x, b.midY() - t.height / 2, t.width, t.height};
}

float Slider::valueAt(double thumbX) const {
    const Rect b = bounds();
    const double travel = b.width() - thumbSize().width;
    const double span = travel > 0 ? (thumbX - b.minX()) / travel : 0;
    return static_cast<float>(min_ + (max_ - min_) * std::clamp(span, 0.0, 1.0));
}

bool Slider::beginTracking(const Touch& touch, const Event&) {
    const Point p = touch.locationInView(this);
    const Rect thumb = thumbRect();
    changedWhileTracking_ = false;
    // The hit area is the thumb grown by 10 points on each side; a touch elsewhere starts no
    // tracking.
    if (thumb.insetBy(-10, -10).contains(p)) {
        // Touching at 50 with the thumb at 45 gives offset 5, so later moves keep the same point
        // under the finger instead of jumping.
        grabOffset_ = p.x - thumb.minX();
        return true;
    }
    return false;
}

bool Slider::continueTracking(const Touch& touch, const Event&) {
    const float v = valueAt(touch.locationInView(this).x - grabOffset_);
    if (v != value_) {
        value_ = v;
        setNeedsDisplay();
        changedWhileTracking_ = true;
        if (continuous_) sendActions(ControlEvent::ValueChanged);
    }
    return true;
}

void Slider::endTracking(const Touch*, const Event&) {
    // In non-continuous mode a single ValueChanged goes out at the end, and only if some move
    // changed the value.
    if (!continuous_ && changedWhileTracking_) sendActions(ControlEvent::ValueChanged);
}

void Slider::draw(Painter& painter, const Rect&) {
    const Rect b = bounds();
    const Rect thumb = thumbRect();
    const double trackH = 2;
    const double y = b.midY() - trackH / 2;
    // The minimum track runs from the left edge to the thumb's center and the maximum track from
    // there to the right edge, both 2 points tall.
    painter.fillRoundedRect({b.minX(), y, thumb.midX() - b.minX(), trackH}, 1, minimumTrackTintColor());
    painter.fillRoundedRect({thumb.midX(), y, b.maxX() - thumb.midX(), trackH}, 1, maxTrack_);
    if (auto img = currentThumbImage()) {
        painter.drawImage(*img, thumb);
    } else {
        painter.fillEllipse(thumb.offsetBy(0, 1), Color::grey(0, 0.15));
        painter.fillEllipse(thumb, thumbTint_);
        painter.strokeEllipse(thumb.insetBy(0.25, 0.25), 0.5, Color::grey(0, 0.1));
    }
}

}  // namespace ui
