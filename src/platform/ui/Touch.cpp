/*
 * A Touch holds one finger's current and previous window point and converts either into a view's
 * coordinates through the window it refers to weakly; update shifts the current point into
 * previous, so previous is always the location from one update earlier.
 */
#include "platform/ui/Touch.h"

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

// Previous starts equal to the current point, so the first move measures its delta from the
// touch-down point.
Touch::Touch(std::weak_ptr<View> view, std::weak_ptr<Window> window, Point p, double timestamp)
    : view_(std::move(view)), window_(std::move(window)), point_(p), previous_(p), timestamp_(timestamp) {}

Point Touch::locationInView(const View* view) const {
    auto w = window_.lock();
    // Without a view or a live window, the raw window point is returned unconverted.
    if (!view || !w) return point_;
    return view->convertPointFrom(point_, w.get());
}

Point Touch::previousLocationInView(const View* view) const {
    auto w = window_.lock();
    if (!view || !w) return previous_;
    return view->convertPointFrom(previous_, w.get());
}

void Touch::update(TouchPhase phase, Point p, double timestamp) {
    previous_ = point_;
    point_ = p;
    phase_ = phase;
    timestamp_ = timestamp;
}

}  // namespace ui
