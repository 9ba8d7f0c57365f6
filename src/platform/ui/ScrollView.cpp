/*
 * Scrolls by moving the bounds' origin; every offset change goes through applyOffset, which
 * reports didScroll. A touch stops any move and becomes a drag once it passes kDragThreshold. On
 * release the code picks a target: a page, or the release velocity times decelerationRate,
 * clamped. startMove then drives tick from a repeating timer along an ease-out curve until the
 * target is reached. notify sends each event to the delegate first, then to the observers.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Timer.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Painter.h"
#include "platform/ui/TextInputResponder.h"
#include "platform/ui/Window.h"

namespace ui {

ScrollView::ScrollView() { setClipsToBounds(true); }

template <class F>
void ScrollView::notify(F&& f) {
    if (auto d = scrollDelegate_.lock()) f(*d);
    // Iterates a copy, so a callback that adds an observer does not disturb the loop; expired
    // entries are skipped but not removed.
    auto observers = observers_;
    for (auto& w : observers) {
        if (auto o = w.lock()) f(*o);
    }
}

ScrollView::ScrollView(const Rect& frame) : ScrollView() { setFrame(frame); }

ScrollView::~ScrollView() {
    // Stops the repeating frame timer; its callback holds only a weak pointer.
    if (timer_) timer_->invalidate();
}

void ScrollView::setContentSize(const Size& size) {
    if (size == contentSize_) return;
    contentSize_ = size;
    setNeedsLayout();
    setNeedsDisplay();
    // Content that shrank under a resting offset pulls the offset back inside it.
    if (!tracking_ && move_ == Move::None) {
        const Point clamped = clampOffset(contentOffset());
        if (clamped != contentOffset()) applyOffset(clamped);
    }
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
    inset_ = inset;
    setNeedsLayout();
}

// Insets let the content rest past its edges: a top inset of 64 gives a minimum y of -64.
Point ScrollView::minimumContentOffset() const { return {-inset_.left, -inset_.top}; }

Point ScrollView::maximumContentOffset() const {
    const Rect b = bounds();
    const Point min = minimumContentOffset();
    // Content 1000 high in a view 600 high, with no bottom inset, gives a maximum y of 400;
    // content shorter than the view keeps the maximum at the minimum.
    return {std::max(min.x, contentSize_.width + inset_.right - b.width()),
            std::max(min.y, contentSize_.height + inset_.bottom - b.height())};
}

Point ScrollView::clampOffset(Point p) const {
    const Point min = minimumContentOffset();
    const Point max = maximumContentOffset();
    return {std::clamp(p.x, min.x, max.x), std::clamp(p.y, min.y, max.y)};
}

bool ScrollView::canScrollHorizontally() const {
    return alwaysBounceHorizontal_ || maximumContentOffset().x > minimumContentOffset().x;
}

bool ScrollView::canScrollVertically() const {
    return alwaysBounceVertical_ || maximumContentOffset().y > minimumContentOffset().y;
}

void ScrollView::applyOffset(Point p) {
    Rect b = bounds();
    if (b.origin == p) return;
    b.origin = p;
    View::performWithoutAnimation([&] { setBounds(b); });
    contentOffsetDidChange();
    notify([&](ScrollViewDelegate& d) { d.scrollViewDidScroll(*this); });
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    // Any running move stops first, and a deceleration cut short still reports its end.
    stopMove();
    if (!animated) {
        applyOffset(offset);
        return;
    }
    startMove(offset, Move::Animation, kAnimationDuration);
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    const Rect b = bounds();
    Point target = b.origin;
    if (rect.minX() < b.minX()) target.x = rect.minX();
    else if (rect.maxX() > b.maxX()) target.x = rect.maxX() - b.width();
    // With bounds running from y 0 to 600 and a rect from 650 to 700, the target y is 100, the
    // least move that shows the rect's bottom.
    if (rect.minY() < b.minY()) target.y = rect.minY();
    else if (rect.maxY() > b.maxY()) target.y = rect.maxY() - b.height();
    setContentOffset(clampOffset(target), animated);
}

void ScrollView::startMove(Point target, Move kind, double duration) {
    move_ = kind;
    moveFrom_ = contentOffset();
    moveTo_ = target;
    moveStart_ = Animator::now();
    moveDuration_ = duration;
    decelerating_ = kind == Move::Deceleration;
    if (timer_) timer_->invalidate();
    std::weak_ptr<View> weak = weak_from_this();
    // Captures a weak pointer so the timer does not keep the view alive.
    timer_ = base::Timer::scheduled(kFrameInterval, true, [weak](base::Timer&) {
        if (auto self = std::static_pointer_cast<ScrollView>(weak.lock())) self->tick();
    });
}

void ScrollView::stopMove() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    const bool wasDecelerating = move_ == Move::Deceleration;
    move_ = Move::None;
    decelerating_ = false;
    // A deceleration cut short by a touch still ends for the delegate.
    if (wasDecelerating) {
        notify([&](ScrollViewDelegate& d) { d.scrollViewDidEndDecelerating(*this); });
    }
}

void ScrollView::tick() {
    if (move_ == Move::None) return;
    // The fraction of the duration that has elapsed, capped at 1; a zero duration ends on the
    // first tick.
    const double t = moveDuration_ > 0 ? std::min(1.0, (Animator::now() - moveStart_) / moveDuration_) : 1.0;
    // Ease-out: at t = 0.5 the offset is already 0.75 of the way to the target.
    const double eased = 1 - (1 - t) * (1 - t);
    const Point p{moveFrom_.x + (moveTo_.x - moveFrom_.x) * eased, moveFrom_.y + (moveTo_.y - moveFrom_.y) * eased};
    applyOffset(t >= 1 ? moveTo_ : p);
    if (t < 1) return;
    const Move finished = move_;
    move_ = Move::None;
    decelerating_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
    // Keeps the view alive while delegates run, since one of them may drop its last owner.
    auto keep = shared_from_this();
    if (finished == Move::Deceleration) {
        notify([&](ScrollViewDelegate& d) { d.scrollViewDidEndDecelerating(*this); });
    } else {
        notify([&](ScrollViewDelegate& d) { d.scrollViewDidEndScrollingAnimation(*this); });
    }
}

Point ScrollView::pagedTarget(Point velocity) const {
    const Rect b = bounds();
    // Works per axis. With a size of 320 and an offset of 400, the exact page is 1.25, which
    // rounds to page 1 (320). A velocity over 200 lifts it to page 2 (640), and one under -200
    // keeps page 1. The 0.001 stops an offset that already sits on a page from jumping to the
    // next.
    auto page = [](double offset, double size, double v) {
        if (size <= 0) return offset;
        const double exact = offset / size;
        double p = std::round(exact);
        if (v > 200) p = std::ceil(exact - 0.001);
        if (v < -200) p = std::floor(exact + 0.001);
        return p * size;
    };
    return clampOffset({page(b.minX(), b.width(), velocity.x), page(b.minY(), b.height(), velocity.y)});
}

void ScrollView::touchesBegan(const TouchSet& touches, const Event& event) {
    if (touches.empty()) return;
    const auto& touch = *touches.front();
    if (move_ != Move::None) stopMove();
    tracking_ = true;
    dragging_ = false;
    swiping_ = false;
    // Points are taken with nullptr rather than in this view, whose coordinates shift as its
    // bounds origin moves.
    touchStart_ = touch.locationInView(nullptr);
    lastPoint_ = touchStart_;
    lastTime_ = touch.timestamp();
    offsetAtStart_ = contentOffset();
    velocity_ = {};
    touchDown(touch);
}

void ScrollView::touchesMoved(const TouchSet& touches, const Event& event) {
    if (touches.empty() || !tracking_) return;
    const auto& touch = *touches.front();
    const Point p = touch.locationInView(nullptr);
    const double dx = p.x - touchStart_.x;
    const double dy = p.y - touchStart_.y;
    if (swiping_) {
        swipeMoved(touch, dx);
        return;
    }
    if (!dragging_) {
        // A move of (6, 8) is exactly 10 points and starts a drag; anything shorter waits.
        if (std::hypot(dx, dy) < kDragThreshold) return;
        // Movement that is mostly horizontal, over content that cannot scroll sideways, is first
        // offered to the subclass as a swipe.
        if (std::abs(dx) > std::abs(dy) && !canScrollHorizontally() && claimHorizontalSwipe(touch, dx)) {
            swiping_ = true;
            swipeMoved(touch, dx);
            return;
        }
        // With scrolling off the touch never becomes a drag, so its end is handled as a tap.
        if (!scrollEnabled_) return;
        dragging_ = true;
        if (dismissMode_ == KeyboardDismissMode::OnDrag) {
            if (auto* w = window()) {
                // A text input resigns itself; any other first responder is cleared on the window.
                if (auto* input = dynamic_cast<TextInputResponder*>(w->firstResponder().get())) {
                    input->resignFirstResponder();
                } else {
                    w->setFirstResponder(nullptr);
                }
            }
        }
        notify([&](ScrollViewDelegate& d) { d.scrollViewWillBeginDragging(*this); });
    }
    const double dt = touch.timestamp() - lastTime_;
    const Point step{p.x - lastPoint_.x, p.y - lastPoint_.y};
    // The manual clock may stand still between moves; count such a move as one frame.
    const double span = dt > 0 ? dt : kFrameInterval;
    // Velocity is measured in offset terms, opposite to the finger: a 12-point move down in 1/60 s
    // gives a y velocity of -720.
    velocity_ = {-step.x / span, -step.y / span};
    lastPoint_ = p;
    lastTime_ = touch.timestamp();

    // Offsets follow the total travel since touchesBegan rather than each step, and an axis that
    // cannot scroll ignores the finger.
    Point target{offsetAtStart_.x - (canScrollHorizontally() ? dx : 0), offsetAtStart_.y - (canScrollVertically() ? dy : 0)};
    const Point clamped = clampOffset(target);
    // With a minimum y of 0 and a raw target of -100, the clamped 0 plus half of -100 puts the
    // offset at -50.
    if (bounces_) {
        // Past the edges the content follows at half the finger's speed.
        target = {clamped.x + (target.x - clamped.x) / 2, clamped.y + (target.y - clamped.y) / 2};
    } else {
        target = clamped;
    }
    applyOffset(target);
}

void ScrollView::touchesEnded(const TouchSet& touches, const Event& event) {
    if (touches.empty()) return;
    const auto& touch = *touches.front();
    const bool wasDragging = dragging_;
    tracking_ = false;
    dragging_ = false;
    if (swiping_) {
        swiping_ = false;
        swipeEnded(touch, touch.locationInView(nullptr).x - touchStart_.x);
        return;
    }
    if (!wasDragging) {
        // A touch that never became a drag goes to the subclass as a tap, or otherwise up the
        // responder chain.
        if (!tapEnded(touch, event)) View::touchesEnded(touches, event);
        return;
    }
    Point target;
    if (paging_) {
        target = pagedTarget(velocity_);
    } else {
        // A release velocity of 1000 with a rate of 0.3 carries the content 300 points further,
        // and the result is then clamped.
        target = clampOffset({contentOffset().x + velocity_.x * deceleration_, contentOffset().y + velocity_.y * deceleration_});
    }
    const bool decelerate = target != contentOffset();
    auto keep = shared_from_this();
    notify([&](ScrollViewDelegate& d) { d.scrollViewDidEndDraggingWillDecelerate(*this, decelerate); });
    // A delegate that moved the content itself (a refresh header settling) has the last word.
    if (!decelerate || move_ != Move::None) return;
    notify([&](ScrollViewDelegate& d) { d.scrollViewWillBeginDecelerating(*this); });
    startMove(target, Move::Deceleration, paging_ ? kAnimationDuration : 0.5);
}

void ScrollView::touchesCancelled(const TouchSet& touches, const Event& event) {
    const bool wasDragging = dragging_;
    tracking_ = false;
    dragging_ = false;
    if (swiping_) {
        swiping_ = false;
        if (!touches.empty()) swipeEnded(*touches.front(), 0);
        return;
    }
    if (!wasDragging) return;
    // A cancel has no usable release, so the content only settles: onto the nearest page, or back
    // inside the edges.
    const Point target = paging_ ? pagedTarget({}) : clampOffset(contentOffset());
    notify([&](ScrollViewDelegate& d) { d.scrollViewDidEndDraggingWillDecelerate(*this, target != contentOffset()); });
    if (target != contentOffset()) {
        notify([&](ScrollViewDelegate& d) { d.scrollViewWillBeginDecelerating(*this); });
        startMove(target, Move::Deceleration, kAnimationDuration);
    }
}

void ScrollView::draw(Painter& painter, const Rect&) {
    // Indicators show while the content moves.
    if (!(dragging_ || move_ != Move::None)) return;
    const Rect b = bounds();
    const Color c = Color::grey(0, 0.35);
    if (showsV_ && contentSize_.height > b.height() && contentSize_.height > 0) {
        // The indicator's length scales with the visible share: a 600 view over 1200 of content
        // gives 300, and it is never under 10.
        const double h = std::max(10.0, b.height() * b.height() / contentSize_.height);
        // The indicator runs from top to bottom as the offset goes from 0 to its end: an offset of
        // 300 out of a range of 600 puts it halfway, and overscroll pins it to an end.
        const double y = b.minY() + (b.height() - h) * std::clamp(b.minY() / (contentSize_.height - b.height()), 0.0, 1.0);
        // It is drawn in bounds coordinates, so the bar stays at the visible right edge as the
        // content moves.
        painter.fillRoundedRect({b.maxX() - 3.5, y, 2.5, h}, 1.25, c);
    }
    if (showsH_ && contentSize_.width > b.width() && contentSize_.width > 0) {
        const double w = std::max(10.0, b.width() * b.width() / contentSize_.width);
        const double x = b.minX() + (b.width() - w) * std::clamp(b.minX() / (contentSize_.width - b.width()), 0.0, 1.0);
        painter.fillRoundedRect({x, b.maxY() - 3.5, w, 2.5}, 1.25, c);
    }
}

}  // namespace ui
