/*
 * Draws a twelve-spoke spinner and brightens the spoke at phase_, fading the ones behind it.
 * startAnimating starts a repeating 1/12-second timer that advances phase_ and asks for a redraw;
 * stopAnimating invalidates it. hidesWhenStopped decides visibility whenever it isn't animating.
 * The view starts sized to its intrinsic size, hidden and ignoring touches.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <cmath>

#include "platform/base/Timer.h"
#include "platform/ui/Painter.h"

namespace ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style) : style_(style) {
    color_ = style == ActivityIndicatorStyle::Gray ? Color::grey(0.5) : Color::white();
    const Size s = intrinsicContentSize();
    setBounds({0, 0, s.width, s.height});
    setUserInteractionEnabled(false);
    // Hidden until started, matching hidesWhenStopped_'s default of true.
    setHidden(true);
}

ActivityIndicatorView::~ActivityIndicatorView() {
    if (timer_) timer_->invalidate();
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle s) {
    style_ = s;
    color_ = s == ActivityIndicatorStyle::Gray ? Color::grey(0.5) : Color::white();
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void ActivityIndicatorView::setColor(const Color& c) {
    color_ = c;
    setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // While animating the view stays visible; the flag takes effect at stopAnimating.
    if (!animating_) setHidden(h);
}

void ActivityIndicatorView::startAnimating() {
    // A second start while running keeps the single existing timer.
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    std::weak_ptr<View> weak = weak_from_this();
    timer_ = base::Timer::scheduled(1.0 / 12, true, [weak](base::Timer&) {
        // The weak capture lets the view be freed while the timer runs; the destructor also
        // invalidates it.
        auto self = std::static_pointer_cast<ActivityIndicatorView>(weak.lock());
        if (!self) return;
        self->phase_ = (self->phase_ + 1) % 12;
        self->setNeedsDisplay();
    });
}

void ActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (hidesWhenStopped_) setHidden(true);
    setNeedsDisplay();
}

Size ActivityIndicatorView::intrinsicContentSize() const {
    return style_ == ActivityIndicatorStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::draw(Painter& painter, const Rect&) {
    const Rect b = bounds();
    const double r = std::min(b.width(), b.height()) / 2;
    const Point c = b.center();
    const double width = r * 0.2;
    for (int i = 0; i < 12; ++i) {
        // Spokes sit 30 degrees apart; spoke 3 points along +x and spoke 0 at -90 degrees.
        const double angle = (i - 3) * M_PI / 6;
        // With phase_ 5, spoke 5 has age 0 and full alpha, spoke 6 has age 11 and alpha 1-11/14,
        // about 0.21; dividing by 14 keeps the faintest spoke visible.
        const int age = (phase_ - i + 12) % 12;
        const Color spoke = color_.withAlpha(color_.alpha * (1.0 - age / 14.0));
        // Each spoke runs from half the radius to half a line width short of the edge.
        const Point a{c.x + std::cos(angle) * r * 0.5, c.y + std::sin(angle) * r * 0.5};
        const Point e{c.x + std::cos(angle) * (r - width / 2), c.y + std::sin(angle) * (r - width / 2)};
        painter.drawLine(a, e, width, spoke, true);
    }
}

}  // namespace ui
