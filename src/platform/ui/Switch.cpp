/*
 * Draws a fixed 51 by 31 on/off switch and flips it when a touch ends on or near it, firing
 * ValueChanged. setOn only changes the state and redraws, with no action sent.
 */
#include "platform/ui/Switch.h"

#include "platform/ui/Painter.h"

namespace ui {

Switch::Switch() { setBounds({0, 0, 51, 31}); }

void Switch::setOn(bool on, bool) {
    if (on == on_) return;
    on_ = on;
    setNeedsDisplay();
}

void Switch::setOnTintColor(const Color& c) {
    onTint_ = c;
    setNeedsDisplay();
}

void Switch::setThumbTintColor(const Color& c) {
    thumbTint_ = c;
    setNeedsDisplay();
}

void Switch::endTracking(const Touch* touch, const Event&) {
    // The hit area grows by 70 points on every side, so a touch ending up to 70 points outside the
    // switch still flips it. A null touch does nothing.
    if (!touch || !bounds().insetBy(-70, -70).contains(touch->locationInView(this))) return;
    on_ = !on_;
    setNeedsDisplay();
    sendActions(ControlEvent::ValueChanged);
}

void Switch::draw(Painter& painter, const Rect&) {
    // Drawing uses this fixed box rather than the bounds.
    const Rect b{0, 0, 51, 31};
    const double r = b.height() / 2;
    if (on_) {
        painter.fillRoundedRect(b, r, onTint_);
    } else {
        painter.fillRoundedRect(b, r, Color::grey(0.9));
        painter.fillRoundedRect(b.insetBy(1.5, 1.5), r - 1.5, Color::white());
    }
    // The thumb is 31 - 4 = 27 across with a 2-point margin. When on, its x is 51 - 2 - 27 = 22;
    // when off, it is 2.
    const double d = b.height() - 4;
    const Rect thumb{on_ ? b.maxX() - 2 - d : 2, 2, d, d};
    // A faint shadow is drawn one point below the thumb before the thumb itself.
    painter.fillEllipse(thumb.offsetBy(0, 1), Color::grey(0, 0.12));
    painter.fillEllipse(thumb, thumbTint_);
}

}  // namespace ui
