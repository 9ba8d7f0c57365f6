/*
 * Keeps a page count and a current page that is always clamped to it, draws a centred row of dots
 * whose size comes from sizeForNumberOfPages, and turns a released touch into a one-page step.
 * Every setter marks the control for redraw, and changing the count also invalidates the intrinsic
 * size.
 */
#include "platform/ui/PageControl.h"

#include <algorithm>

#include "platform/ui/Painter.h"

namespace ui {

PageControl::PageControl() = default;

void PageControl::setNumberOfPages(int n) {
    pages_ = std::max(0, n);
    // With zero pages the upper bound collapses to 0, so the current page becomes 0.
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int page) {
    current_ = std::clamp(page, 0, std::max(0, pages_ - 1));
    setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool h) {
    hidesForSinglePage_ = h;
    setNeedsDisplay();
}

void PageControl::setPageIndicatorTintColor(const Color& c) {
    dotTint_ = c;
    setNeedsDisplay();
}

void PageControl::setCurrentPageIndicatorTintColor(const Color& c) {
    currentTint_ = c;
    setNeedsDisplay();
}

Size PageControl::sizeForNumberOfPages(int n) {
    if (n <= 0) return {0, 37};
    // Each dot takes seven points, with nine between neighbours; three pages give 21 + 18 = 39
    // points across.
    return {7.0 * n + 9.0 * (n - 1), 37};
}

void PageControl::endTracking(const Touch* touch, const Event&) {
    if (!touch || pages_ <= 1) return;
    const Point p = touch->locationInView(this);
    if (!bounds().contains(p)) return;
    // A touch left of centre steps back and any other steps forward; at either end the clamp
    // returns the same page, so the next check exits without sending ValueChanged.
    const int next = std::clamp(current_ + (p.x < bounds().midX() ? -1 : 1), 0, pages_ - 1);
    if (next == current_) return;
    current_ = next;
    setNeedsDisplay();
    sendActions(ControlEvent::ValueChanged);
}

void PageControl::draw(Painter& painter, const Rect&) {
    if (pages_ <= 0 || (hidesForSinglePage_ && pages_ == 1)) return;
    const Rect b = bounds();
    const Size s = sizeForNumberOfPages(pages_);
    const double x0 = b.midX() - s.width / 2;
    for (int i = 0; i < pages_; ++i) {
        // Dots are spaced 16 points (7 + 9), starting from the left edge that centres the width
        // computed by sizeForNumberOfPages.
        painter.fillEllipse({x0 + 16.0 * i, b.midY() - 3.5, 7, 7}, i == current_ ? currentTint_ : dotTint_);
    }
}

}  // namespace ui
