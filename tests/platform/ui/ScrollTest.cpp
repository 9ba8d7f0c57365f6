// The scroll view's offsets and the order of its delegate events, driven by touches and by
// animated offsets on the manual run loop.

#include <gtest/gtest.h>

#include "platform/base/RunLoop.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInputResponder.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

// Writes the events; a run of scrolls is one "scroll" entry, the offsets are kept apart.
struct Events : ScrollViewDelegate {
    // One entry per event in order, except that consecutive scrolls collapse into a single
    // "scroll", so the expected logs stay short however many frames ran.
    std::vector<std::string> log;
    // The x offset at every scroll callback, with none collapsed, so tests can check which way the
    // offsets moved and where they ended.
    std::vector<double> xs;
    void add(const std::string& e) {
        // Example: scroll, scroll, willBeginDecelerating, scroll is logged as scroll,
        // willBeginDecelerating, scroll, while xs still gets three values.
        if (e == "scroll" && !log.empty() && log.back() == "scroll") return;
        log.push_back(e);
    }
    void scrollViewDidScroll(ScrollView& s) override {
        add("scroll");
        xs.push_back(s.contentOffset().x);
    }
    void scrollViewWillBeginDragging(ScrollView&) override { add("willBeginDragging"); }
    void scrollViewDidEndDraggingWillDecelerate(ScrollView&, bool d) override {
        add(d ? "didEndDragging(decelerate)" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override { add("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { add("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { add("didEndScrollingAnimation"); }
};

class ScrollTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<Window>(Rect(0, 0, 375, 667));
        window->setContentView(std::make_shared<View>());
        // 300 wide over 900 of content gives three pages, at offsets 0, 300 and 600; the touch row
        // y = 200 falls inside the frame's 100 to 300.
        scroll = std::make_shared<ScrollView>(Rect(0, 100, 300, 200));
        scroll->setContentSize({900, 200});
        scroll->setPagingEnabled(true);
        scroll->setDelegate(events);
        window->contentView()->addSubview(scroll);
    }
    // A drag in steps of `step` points along x, one frame apart.
    void drag(double fromX, double toX, double step = 30) {
        const double y = 200;
        window->sendTouch(TouchPhase::Began, {fromX, y});
        const double dir = toX > fromX ? 1 : -1;
        // Moves continue until the next step would pass toX: drag(250, 100) moves to 220, 190,
        // 160, 130 and 100, each one frame apart, then ends at 100. When the step does not divide
        // the distance, the last move stops short and the Ended touch covers the rest.
        for (double x = fromX + dir * step; dir * (toX - x) >= 0; x += dir * step) {
            loop->advance(ScrollView::kFrameInterval);
            window->sendTouch(TouchPhase::Moved, {x, y});
        }
        window->sendTouch(TouchPhase::Ended, {toX, y});
    }

    // Declared first, so it is built before the window and views declared after it and destroyed
    // after them.
    base::ScopedManualMainLoop loop;
    std::shared_ptr<Window> window;
    std::shared_ptr<ScrollView> scroll;
    // Made at construction so SetUp can hand this same object to the scroll view as its delegate.
    std::shared_ptr<Events> events = std::make_shared<Events>();
};

TEST_F(ScrollTest, AFlickPagesWithEventsInOrder) {
    // Moving the finger 150 points left pushes the content forward, and on release the flick
    // decelerates to the next page at x = 300.
    drag(250, 100);
    EXPECT_TRUE(scroll->isDecelerating());
    // Gives the deceleration time to settle before the log and offset are checked.
    loop->advance(1);
    EXPECT_EQ(events->log, (std::vector<std::string>{"willBeginDragging", "scroll", "didEndDragging(decelerate)",
                                                     "willBeginDecelerating", "scroll", "didEndDecelerating"}));
    EXPECT_EQ(scroll->contentOffset(), Point(300, 0));
    EXPECT_FALSE(scroll->isDecelerating());
    // The offsets only ever moved forward, and the last report is the page.
    EXPECT_TRUE(std::is_sorted(events->xs.begin(), events->xs.end()));
    EXPECT_DOUBLE_EQ(events->xs.back(), 300);

    // A short slow drag back settles on the same page; a drag past the start bounces back.
    events->log.clear();
    // Thirty points in steps of two per frame is too slow and too short to leave page 300.
    drag(100, 130, 2);
    loop->advance(1);
    EXPECT_EQ(scroll->contentOffset(), Point(300, 0));
    // 180 points back is more than half a page, so it settles on page 0.
    drag(100, 280);
    loop->advance(1);
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0));
    // At offset 0 a rightward drag pulls past the start, and the bounce returns it to 0.
    drag(120, 200);
    loop->advance(1);
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0));
}

TEST_F(ScrollTest, AnimatedOffsetReportsEveryFrameThenEnds) {
    scroll->setContentOffset({600, 0}, true);
    // An animated offset moves only as frames run, so right after the call it is unchanged.
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0));
    loop->advance(ScrollView::kAnimationDuration / 2);
    const double midway = scroll->contentOffset().x;
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, 600);
    loop->advance(ScrollView::kAnimationDuration);
    EXPECT_EQ(scroll->contentOffset(), Point(600, 0));
    EXPECT_EQ(events->log, (std::vector<std::string>{"scroll", "didEndScrollingAnimation"}));
    // The collapsed log hides how many frames reported; xs shows at least 15 of them.
    EXPECT_GE(events->xs.size(), 15u);
    EXPECT_TRUE(std::is_sorted(events->xs.begin(), events->xs.end()));

    // A finger stops a running animation where it is; no end of animation follows.
    events->log.clear();
    scroll->setContentOffset({0, 0}, true);
    // 0.1 seconds in, the animation is part way back towards 0 when the finger lands.
    loop->advance(0.1);
    window->sendTouch(TouchPhase::Began, {150, 200});
    const Point held = scroll->contentOffset();
    loop->advance(1);
    EXPECT_EQ(scroll->contentOffset(), held);
    window->sendTouch(TouchPhase::Ended, {150, 200});
    // A touch that never moved raises no willBeginDragging, so the collapsed scroll from the
    // animated frames is all the log holds.
    EXPECT_EQ(events->log, (std::vector<std::string>{"scroll"}));
}

TEST_F(ScrollTest, OffsetsStayWithinContentAndInsets) {
    scroll->setPagingEnabled(false);
    scroll->setBounces(false);
    scroll->setContentInset({0, 20, 0, 10});
    // The left inset lets the offset go 20 below zero, and the right one gives 900 + 10 - 300 =
    // 610 at the far end.
    EXPECT_EQ(scroll->minimumContentOffset(), Point(-20, 0));
    EXPECT_EQ(scroll->maximumContentOffset(), Point(610, 0));
    drag(100, 250);
    loop->advance(1);
    // With bouncing off, the 150-point drag right stops at the inset edge, -20, not -150.
    EXPECT_EQ(scroll->contentOffset(), Point(-20, 0));
    scroll->scrollRectToVisible({850, 0, 40, 10}, false);
    // The rect ends at 850 + 40 = 890, so the smallest move that shows it puts the view's right
    // edge there: 890 - 300 = 590.
    EXPECT_EQ(scroll->contentOffset(), Point(590, 0));
    // Content smaller than the view does not scroll sideways at all.
    scroll->setContentSize({100, 100});
    scroll->setContentInset({});
    scroll->setContentOffset({0, 0});
    drag(250, 100);
    loop->advance(1);
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0));
}

struct Field : View, TextInputResponder {
    bool canBecomeFirstResponder() const override { return true; }
    // Makes itself the window's first responder through its own shared pointer, so it must already
    // be in a window.
    bool becomeFirstResponder() override { return window()->setFirstResponder(std::dynamic_pointer_cast<Responder>(shared_from_this())); }
    bool resignFirstResponder() override {
        // Counts resigns so the test can tell whether dragging asked the field to give up focus.
        ++resigned;
        return window()->setFirstResponder(nullptr);
    }
    bool isFirstResponder() const override { return false; }
    int resigned = 0;
};

TEST_F(ScrollTest, DraggingDismissesTheKeyboardWhenAsked) {
    auto field = std::make_shared<Field>();
    window->contentView()->addSubview(field);
    field->becomeFirstResponder();
    drag(250, 200);
    // With the default dismiss mode the drag leaves focus where it was.
    EXPECT_EQ(field->resigned, 0);
    scroll->setKeyboardDismissMode(KeyboardDismissMode::OnDrag);
    drag(250, 200);
    EXPECT_EQ(field->resigned, 1);
    EXPECT_FALSE(window->firstResponder());
}

}  // namespace
