#pragma once
// A view that shows part of a larger content and moves it with the finger.
//
//   content     size, offset (the bounds' origin) set at once or animated, insets
//   behaviour   paging by the view's width, bounce, deceleration, indicators, keyboard dismissal
//   events      to the delegate, in this order for a drag that flicks:
//                 willBeginDragging, didScroll..., didEndDragging(decelerate true),
//                 willBeginDecelerating, didScroll..., didEndDecelerating
//               and for an animated offset: didScroll on every frame, then didEndScrollingAnimation.
//
// Animated moves run on a 60 Hz main-loop timer, so tests step them with the manual clock.
// A touch that never becomes a drag is handed on, so taps still reach the content.

#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace base {
class Timer;
}

namespace ui {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView& scrollView) {}
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) {}
    virtual void scrollViewDidEndDraggingWillDecelerate(ScrollView& scrollView, bool decelerate) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) {}
    virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) {}
};

enum class KeyboardDismissMode { None, OnDrag };

class ScrollView : public View {
public:
    static constexpr double kAnimationDuration = 0.3;
    static constexpr double kFrameInterval = 1.0 / 60;
    // A finger must move this far before the touch becomes a drag.
    static constexpr double kDragThreshold = 10;

    ScrollView();
    explicit ScrollView(const Rect& frame);
    ~ScrollView() override;

    // Content ---------------------------------------------------------------------------------
    Size contentSize() const { return contentSize_; }
    void setContentSize(const Size& size);
    Point contentOffset() const { return bounds().origin; }
    // Animated: the offset moves over 0.3 s, reporting every frame. A new offset or a touch
    // stops a running move where it is.
    void setContentOffset(Point offset, bool animated = false);
    EdgeInsets contentInset() const { return inset_; }
    void setContentInset(const EdgeInsets& inset);
    // Scrolls the least needed to show `rect` (in content coordinates).
    void scrollRectToVisible(const Rect& rect, bool animated);
    // The offsets the content may rest at.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;
    // `p` moved within the minimum and maximum offsets.
    Point clampOffset(Point p) const;

    // Behaviour -------------------------------------------------------------------------------
    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool paging) { paging_ = paging; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
    // How far a flick carries: seconds of the release speed (normal 0.3, fast 0.1).
    double decelerationRate() const { return deceleration_; }
    void setDecelerationRate(double rate) { deceleration_ = rate; }
    bool showsHorizontalScrollIndicator() const { return showsH_; }
    void setShowsHorizontalScrollIndicator(bool s) { showsH_ = s; }
    bool showsVerticalScrollIndicator() const { return showsV_; }
    void setShowsVerticalScrollIndicator(bool s) { showsV_ = s; }
    KeyboardDismissMode keyboardDismissMode() const { return dismissMode_; }
    void setKeyboardDismissMode(KeyboardDismissMode mode) { dismissMode_ = mode; }

    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }

    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { scrollDelegate_ = std::move(delegate); }
    std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return scrollDelegate_.lock(); }
    // Views riding on the scroll view (pull to refresh) hear every event after the delegate.
    void addScrollObserver(std::weak_ptr<ScrollViewDelegate> observer) { observers_.push_back(std::move(observer)); }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void draw(Painter& painter, const Rect& rect) override;

protected:
    // Called after every change of the offset, before the delegate hears of it.
    virtual void contentOffsetDidChange() { setNeedsLayout(); }
    // Subclasses take a touch that does not scroll (a tap on a row) here; false hands it on.
    virtual bool tapEnded(const Touch& touch, const Event& event) { return false; }
    // A horizontal drag the subclass wants for itself (swipe to delete); true claims it.
    virtual bool claimHorizontalSwipe(const Touch& touch, double dx) { return false; }
    virtual void swipeMoved(const Touch& touch, double dx) {}
    virtual void swipeEnded(const Touch& touch, double dx) {}
    virtual void touchDown(const Touch& touch) {}

private:
    enum class Move { None, Animation, Deceleration };
    void applyOffset(Point p);
    void startMove(Point target, Move kind, double duration);
    void stopMove();
    void tick();
    Point pagedTarget(Point velocity) const;
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;

    Size contentSize_;
    EdgeInsets inset_;
    bool paging_ = false;
    bool scrollEnabled_ = true;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    double deceleration_ = 0.3;
    bool showsH_ = true;
    bool showsV_ = true;
    KeyboardDismissMode dismissMode_ = KeyboardDismissMode::None;
    std::weak_ptr<ScrollViewDelegate> scrollDelegate_;
    std::vector<std::weak_ptr<ScrollViewDelegate>> observers_;
    template <class F>
    void notify(F&& f);

    bool tracking_ = false;
    bool dragging_ = false;
    bool swiping_ = false;
    bool decelerating_ = false;
    Point touchStart_;
    Point offsetAtStart_;
    Point lastPoint_;
    double lastTime_ = 0;
    Point velocity_;

    Move move_ = Move::None;
    Point moveFrom_;
    Point moveTo_;
    double moveStart_ = 0;
    double moveDuration_ = 0;
    std::shared_ptr<base::Timer> timer_;
};

}  // namespace ui
