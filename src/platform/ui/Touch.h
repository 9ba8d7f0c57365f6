#pragma once
// One finger on the screen, and the event that carries the touches of one moment.

#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

namespace ui {

class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
public:
    Touch(std::weak_ptr<View> view, std::weak_ptr<Window> window, Point windowPoint, double timestamp);

    TouchPhase phase() const { return phase_; }
    // The view the touch began in (the hit-test result).
    std::shared_ptr<View> view() const { return view_.lock(); }
    std::shared_ptr<Window> window() const { return window_.lock(); }
    // The location in `view`'s bounds; in the window's coordinates when `view` is null.
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    double timestamp() const { return timestamp_; }
    int tapCount() const { return tapCount_; }

    // Moves the touch; used by the window as input arrives.
    void update(TouchPhase phase, Point windowPoint, double timestamp);
    void setTapCount(int n) { tapCount_ = n; }

private:
    std::weak_ptr<View> view_;
    std::weak_ptr<Window> window_;
    Point point_;
    Point previous_;
    double timestamp_;
    TouchPhase phase_ = TouchPhase::Began;
    int tapCount_ = 1;
};

using TouchSet = std::vector<std::shared_ptr<Touch>>;

struct Event {
    double timestamp = 0;
    TouchSet allTouches;
};

}  // namespace ui
