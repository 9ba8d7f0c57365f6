// The view tree, hit testing, touches, gesture recognisers, controls and animation.

#include <gtest/gtest.h>

#include <limits>

#include "platform/base/RunLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

// Builds a view with the given frame and tag and adds it to the parent only when one is given.
std::shared_ptr<View> box(const std::shared_ptr<View>& parent, Rect frame, int tag = 0) {
    auto v = std::make_shared<View>(frame);
    v->setTag(tag);
    if (parent) parent->addSubview(v);
    return v;
}

// Lists the tags of the direct subviews in their stored order.
std::vector<int> tags(const View& v) {
    std::vector<int> out;
    for (auto& s : v.subviews()) out.push_back(s->tag());
    return out;
}

// Records touches as "began@x,y" and so on.
class TouchLog : public View {
public:
    using View::View;
    std::vector<std::string> seen;
    void record(const char* what, const TouchSet& t) {
        // Only the first touch in the set is logged, in this view's own coordinates, cut to whole
        // numbers.
        const Point p = t.front()->locationInView(this);
        seen.push_back(std::string(what) + "@" + std::to_string(static_cast<int>(p.x)) + "," +
                       std::to_string(static_cast<int>(p.y)));
    }
    void touchesBegan(const TouchSet& t, const Event&) override { record("began", t); }
    void touchesMoved(const TouchSet& t, const Event&) override { record("moved", t); }
    void touchesEnded(const TouchSet& t, const Event&) override { record("ended", t); }
    void touchesCancelled(const TouchSet& t, const Event&) override { record("cancelled", t); }
};

struct EventLog {
    std::vector<std::string> events;
    void watch(Control& c) {
        // Pairs each control event with its log name; one action is added per pair.
        const std::pair<ControlEvents, const char*> names[] = {
            {ControlEvent::TouchDown, "down"},          {ControlEvent::TouchUpInside, "upInside"},
            {ControlEvent::TouchUpOutside, "upOutside"}, {ControlEvent::TouchCancel, "cancel"},
            {ControlEvent::ValueChanged, "changed"},
        };
        for (auto [mask, name] : names) {
            std::string n = name;
            // The name is copied into the action as a string. The action also captures this log,
            // which must outlive the control's use of it.
            c.addAction(mask, [this, n](Control&) { events.push_back(n); });
        }
    }
};

}  // namespace

TEST(ViewTree, SubviewsAddInsertReorderAndRemove) {
    auto root = box(nullptr, {0, 0, 100, 100});
    auto a = box(root, {}, 1), b = box(root, {}, 2), c = box(root, {}, 3);
    EXPECT_EQ(tags(*root), std::vector<int>({1, 2, 3}));
    // Bringing 1 to the front moves it to the end of the list.
    root->bringSubviewToFront(a.get());
    EXPECT_EQ(tags(*root), std::vector<int>({2, 3, 1}));
    root->sendSubviewToBack(c.get());
    EXPECT_EQ(tags(*root), std::vector<int>({3, 2, 1}));
    auto d = box(nullptr, {}, 4);
    root->insertSubview(d, 1);
    EXPECT_EQ(tags(*root), std::vector<int>({3, 4, 2, 1}));
    // c leaves index 0 and goes just after b: 4, 2, 3, 1.
    root->insertSubviewAbove(c, b.get());
    EXPECT_EQ(tags(*root), std::vector<int>({4, 2, 3, 1}));
    // a goes just before d: 1, 4, 2, 3.
    root->insertSubviewBelow(a, d.get());
    EXPECT_EQ(tags(*root), std::vector<int>({1, 4, 2, 3}));
    // Adding to another parent moves the view; a view cannot hold its own ancestor.
    auto other = box(nullptr, {}, 9);
    other->addSubview(b);
    EXPECT_EQ(tags(*root), std::vector<int>({1, 4, 3}));
    EXPECT_EQ(b->superview(), other);
    // other is now b's ancestor, so this add is refused and other keeps no superview.
    b->addSubview(other);
    EXPECT_EQ(other->superview(), nullptr);
    auto deep = box(b, {}, 7);
    // Tag lookup searches below the direct children: other → b → deep.
    EXPECT_EQ(other->viewWithTag(7), deep);
    EXPECT_EQ(root->viewWithTag(7), nullptr);
    c->removeFromSuperview();
    EXPECT_EQ(tags(*root), std::vector<int>({1, 4}));
    EXPECT_EQ(c->superview(), nullptr);
}

TEST(ViewTree, ParentsAreHeldWeaklyAndChildrenStrongly) {
    std::weak_ptr<View> child;
    {
        auto root = box(nullptr, {0, 0, 10, 10});
        child = box(root, {});
    }
    // Dropping the root destroys its child, since only the parent held it.
    EXPECT_TRUE(child.expired());
    auto orphan = box(nullptr, {});
    {
        auto root = box(nullptr, {});
        root->addSubview(orphan);
    }
    // The destroyed parent leaves the child with no superview, rather than a dangling one.
    EXPECT_EQ(orphan->superview(), nullptr);
}

TEST(ViewTree, GeometryWithBoundsOriginAndTransform) {
    auto root = box(nullptr, {0, 0, 300, 300});
    auto scroller = box(root, {10, 20, 100, 100});
    auto item = box(scroller, {0, 150, 50, 50});
    // Scrolling moves the bounds origin; children move the other way on screen.
    scroller->setBounds({0, 120, 100, 100});
    // Item y 150 minus the bounds origin 120 gives 30 inside the scroller; adding the scroller's
    // origin (10, 20) gives (10, 50).
    EXPECT_EQ(item->convertPoint({0, 0}, root.get()), Point(10, 50));
    // The reverse route: (15 − 10, 55 − 20 + 120 − 150) = (5, 5).
    EXPECT_EQ(root->convertPoint({15, 55}, item.get()), Point(5, 5));
    // A scaled view keeps its centre; its frame grows around it.
    auto scaled = box(root, {100, 100, 40, 20});
    scaled->setTransform(AffineTransform::scale(2, 2));
    // Doubling around the centre (120, 110) makes the frame 80 × 40 from (80, 90), while the
    // bounds stay 40 × 20.
    EXPECT_EQ(scaled->frame(), Rect(80, 90, 80, 40));
    EXPECT_EQ(scaled->bounds(), Rect(0, 0, 40, 20));
    scaled->setFrame({0, 0, 40, 40});
    // Under the 2× scale, a 40 × 40 frame needs 20 × 20 bounds, centred at (20, 20).
    EXPECT_EQ(scaled->bounds().size, Size(20, 20));
    EXPECT_EQ(scaled->center(), Point(20, 20));
}

TEST(HitTesting, FindsTheDeepestVisibleInteractiveView) {
    auto root = box(nullptr, {0, 0, 200, 200}, 1);
    auto panel = box(root, {50, 50, 100, 100}, 2);
    auto inner = box(panel, {10, 10, 30, 30}, 3);
    auto outside = box(panel, {90, 90, 40, 40}, 4);  // pokes out of its parent
    auto label = std::make_shared<Label>();
    label->setFrame({50, 10, 40, 20});
    label->setTag(5);
    panel->addSubview(label);
    struct Case {
        Point p;
        int tag;
    } cases[] = {{{65, 65}, 3}, {{120, 120}, 2}, {{145, 145}, 4}, {{170, 170}, 1}, {{110, 70}, 2}};
    for (auto [p, tag] : cases) EXPECT_EQ(root->hitTest(p, nullptr)->tag(), tag) << p;
    inner->setHidden(true);
    // Hidden views are skipped, so the panel answers.
    EXPECT_EQ(root->hitTest({65, 65}, nullptr)->tag(), 2);
    inner->setHidden(false);
    inner->setAlpha(0);
    // A fully transparent view is skipped in the same way.
    EXPECT_EQ(root->hitTest({65, 65}, nullptr)->tag(), 2);
    panel->setUserInteractionEnabled(false);
    // Turning off interaction on the panel skips its whole subtree.
    EXPECT_EQ(root->hitTest({65, 65}, nullptr)->tag(), 1);
}

TEST(Touches, AreDeliveredToTheHitViewInItsOwnCoordinates) {
    base::ScopedManualMainLoop loop;
    auto window = std::make_shared<Window>(Rect{0, 0, 375, 667});
    auto content = box(nullptr, {}, 0);
    window->setContentView(content);
    auto log = std::make_shared<TouchLog>(Rect{100, 100, 50, 50});
    content->addSubview(log);
    window->sendTouch(TouchPhase::Began, {110, 120});
    // The view hit at Began keeps getting the touch even outside its frame: (300, 400) − (100,
    // 100) = (200, 300).
    window->sendTouch(TouchPhase::Moved, {300, 400});
    window->sendTouch(TouchPhase::Ended, {310, 410});
    window->sendTouch(TouchPhase::Began, {101, 101});
    window->sendTouch(TouchPhase::Cancelled, {101, 101});
    EXPECT_EQ(log->seen, std::vector<std::string>({"began@10,20", "moved@200,300", "ended@210,310", "began@1,1",
                                                   "cancelled@1,1"}));
}

TEST(Touches, TapRecognisersFireAndCancelTheViewsTouchesButNotAControls) {
    base::ScopedManualMainLoop loop;
    auto window = std::make_shared<Window>(Rect{0, 0, 375, 667});
    auto sheet = std::make_shared<TouchLog>(Rect{0, 0, 375, 667});
    window->setContentView(sheet);
    int taps = 0;
    sheet->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& g) {
        ++taps;
        EXPECT_EQ(g.locationInView(sheet.get()), Point(30, 40));
    }));
    auto button = Button::make();
    button->setFrame({200, 200, 65, 74});
    sheet->addSubview(button);
    int presses = 0;
    button->addAction(ControlEvent::TouchUpInside, [&](Control&) { ++presses; });

    window->tap({30, 40});
    EXPECT_EQ(taps, 1);
    // The recogniser fired, and the view saw its touch cancelled at the same point.
    EXPECT_EQ(sheet->seen, std::vector<std::string>({"began@30,40", "cancelled@30,40"}));

    // A finger that wanders is no tap: the view sees the whole touch.
    sheet->seen.clear();
    window->sendTouch(TouchPhase::Began, {30, 40});
    // A move of 50 points keeps the recogniser from firing, so the view gets the ended phase.
    window->sendTouch(TouchPhase::Moved, {80, 40});
    window->sendTouch(TouchPhase::Ended, {80, 40});
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(sheet->seen.back(), "ended@80,40");

    window->tap({230, 230});
    EXPECT_EQ(presses, 1);
    // The button takes the tap, and the sheet's recogniser does not fire.
    EXPECT_EQ(taps, 1);
}

TEST(Controls, ButtonSendsTouchEventsAndShowsPerStateValues) {
    base::ScopedManualMainLoop loop;
    auto window = std::make_shared<Window>(Rect{0, 0, 375, 667});
    window->setContentView(box(nullptr, {}));
    auto button = Button::make(ButtonType::Custom);
    button->setFrame({100, 100, 80, 40});
    window->contentView()->addSubview(button);
    button->setTitle("播放");
    button->setTitle("暂停", ControlStates::Selected);
    button->setTitleColor(Color::red_());
    button->setTitleColor(Color::red_().withAlpha(0.2), ControlStates::Highlighted);
    EventLog log;
    log.watch(*button);

    window->sendTouch(TouchPhase::Began, {110, 110});
    EXPECT_TRUE(button->isHighlighted());
    // While highlighted, the title uses the colour set for the Highlighted state.
    EXPECT_EQ(button->titleLabel()->textColor(), Color::red_().withAlpha(0.2));
    window->sendTouch(TouchPhase::Ended, {110, 110});
    EXPECT_FALSE(button->isHighlighted());
    // Dragged far away before lifting: up outside.
    window->sendTouch(TouchPhase::Began, {110, 110});
    window->sendTouch(TouchPhase::Moved, {370, 600});
    // Dragging far outside removes the highlight before the finger lifts.
    EXPECT_FALSE(button->isHighlighted());
    window->sendTouch(TouchPhase::Ended, {370, 600});
    window->sendTouch(TouchPhase::Began, {110, 110});
    window->sendTouch(TouchPhase::Cancelled, {110, 110});
    EXPECT_EQ(log.events, std::vector<std::string>({"down", "upInside", "down", "upOutside", "down", "cancel"}));

    button->setSelected(true);
    EXPECT_EQ(button->titleLabel()->text(), "暂停");
    // Selected and highlighted falls back to selected, then to normal.
    button->setHighlighted(true);
    EXPECT_EQ(button->currentTitle(), "暂停");
    button->setSelected(false);
    button->setHighlighted(false);
    button->setEnabled(false);
    EXPECT_EQ(button->currentTitle(), "播放");
    log.events.clear();
    window->tap({110, 110});
    // A disabled button sends no events.
    EXPECT_TRUE(log.events.empty());
}

TEST(Controls, TargetsAreHeldWeakly) {
    struct Screen {
        int closes = 0;
        void close() { ++closes; }
    };
    auto button = Button::make(ButtonType::System);
    auto screen = std::make_shared<Screen>();
    button->addTarget(screen, &Screen::close, ControlEvent::TouchUpInside);
    button->sendActions(ControlEvent::TouchUpInside);
    EXPECT_EQ(screen->closes, 1);
    screen.reset();
    // The target was freed; the call is made only to show that the button returns without using
    // it.
    button->sendActions(ControlEvent::TouchUpInside);
}

TEST(Controls, SystemButtonFollowsItsTintAndSizesToItsContent) {
    auto button = Button::make(ButtonType::System);
    button->setTitle("关闭");
    // With no title colour set, a system button's title takes the system blue.
    EXPECT_EQ(button->currentTitleColor(), Color::systemBlue());
    button->setTintColor(Color::white());
    EXPECT_EQ(button->titleLabel()->textColor(), Color::white());
    button->setHighlighted(true);
    // Highlighting draws the tint at 0.2 alpha.
    EXPECT_EQ(button->titleLabel()->textColor().alpha, 0.2);
    const Size title = button->titleLabel()->intrinsicContentSize();
    button->setContentEdgeInsets({2, 6, 2, 6});
    // The insets add 6 + 6 = 12 to the width and 2 + 2 = 4 to the height of the title.
    EXPECT_EQ(button->sizeThatFits({}), Size(title.width + 12, title.height + 4));
}

TEST(Controls, SliderValueIsKeptInItsRangeAndNotANumberTakesTheMinimum) {
    Slider slider;
    slider.setMinimumValue(0.25f);
    // The range runs from 0.25 to the maximum of 1. Values above it become 1, values below become
    // 0.25, NaN becomes the minimum, and infinity becomes 1.
    for (auto [given, kept] : std::vector<std::pair<float, float>>{{0.5f, 0.5f},
                                                                   {2.0f, 1.0f},
                                                                   {-1.0f, 0.25f},
                                                                   {std::numeric_limits<float>::quiet_NaN(), 0.25f},
                                                                   {std::numeric_limits<float>::infinity(), 1.0f}}) {
        slider.setValue(given);
        EXPECT_EQ(slider.value(), kept) << given;
    }
}

TEST(Controls, UprightSliderFollowsTheFingerAndReportsEachMove) {
    base::ScopedManualMainLoop loop;
    auto window = std::make_shared<Window>(Rect{0, 0, 375, 667});
    window->setContentView(box(nullptr, {}));
    auto bar = box(window->contentView(), {-4, 94, 44, 150});
    auto slider = std::make_shared<Slider>();
    // Rotated three quarters of a turn so the track runs upright, with its minimum at the bottom.
    slider->setTransform(AffineTransform::rotation(4.71238898038469));
    slider->setFrame({7, 8, 30, 105});
    bar->addSubview(slider);
    EventLog log;
    log.watch(*slider);
    std::vector<float> values;
    slider->addAction(ControlEvent::ValueChanged, [&](Control& c) { values.push_back(static_cast<Slider&>(c).value()); });

    // Value 0 puts the thumb at the bottom end: window (18, 94 + 113 - 14).
    window->sendTouch(TouchPhase::Began, {18, 193});
    // A 38.5-point drag gives a value of 0.5, so the full track is 77 points long.
    window->sendTouch(TouchPhase::Moved, {18, 193 - 38.5});
    window->sendTouch(TouchPhase::Moved, {18, 193 - 77});
    window->sendTouch(TouchPhase::Moved, {18, 100});
    window->sendTouch(TouchPhase::Ended, {18, 100});
    // The last move is past the end: the value stays at 1 and nothing more is sent.
    ASSERT_EQ(values.size(), 2u);
    // The first move gives 0.5; the second reaches 1.
    EXPECT_FLOAT_EQ(values[0], 0.5f);
    EXPECT_FLOAT_EQ(values[1], 1.0f);
    EXPECT_EQ(log.events.front(), "down");
    EXPECT_EQ(log.events.back(), "upInside");

    // A touch on the track away from the thumb does not move it.
    values.clear();
    slider->setValue(0);
    // The thumb is at y 193 and this touch at 110, so the touch misses the thumb.
    window->sendTouch(TouchPhase::Began, {18, 110});
    window->sendTouch(TouchPhase::Moved, {18, 120});
    window->sendTouch(TouchPhase::Ended, {18, 120});
    EXPECT_TRUE(values.empty());

    slider->setValue(7);
    // Without a range set, values are clamped to 0 to 1.
    EXPECT_EQ(slider->value(), 1.0f);
    slider->setValue(-1);
    EXPECT_EQ(slider->value(), 0.0f);
}

TEST(Controls, SwitchSegmentsAndPageDotsChangeOnTaps) {
    base::ScopedManualMainLoop loop;
    auto window = std::make_shared<Window>(Rect{0, 0, 375, 667});
    window->setContentView(box(nullptr, {}));
    auto sw = std::make_shared<Switch>();
    sw->setCenter({50, 50});
    auto seg = std::make_shared<SegmentedControl>(std::vector<std::string>{"流畅", "高清", "原画"});
    seg->setFrame({0, 100, 300, 29});
    auto dots = std::make_shared<PageControl>();
    dots->setNumberOfPages(3);
    dots->setFrame({0, 200, 100, 37});
    for (auto v : std::vector<std::shared_ptr<View>>{sw, seg, dots}) window->contentView()->addSubview(v);
    int changes = 0;
    for (Control* c : std::vector<Control*>{sw.get(), seg.get(), dots.get()}) {
        c->addAction(ControlEvent::ValueChanged, [&](Control&) { ++changes; });
    }
    window->tap({50, 50});
    EXPECT_TRUE(sw->isOn());
    // Three 100-point segments across 300 put x 250 in segment 2.
    window->tap({250, 110});
    EXPECT_EQ(seg->selectedSegmentIndex(), 2);
    window->tap({250, 110});  // already selected: no change
    window->tap({80, 210});
    window->tap({80, 210});
    window->tap({80, 210});
    // Each tap on the right side advances one page: 0 → 1 → 2, and the third tap at the last page
    // changes nothing.
    EXPECT_EQ(dots->currentPage(), 2);
    // Four changes: the switch once, the segments once and the dots twice.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(PageControl::sizeForNumberOfPages(3), Size(39, 37));
}

TEST(Controls, ProgressClampsAndTheSpinnerTurnsOnTheLoopsClock) {
    base::ScopedManualMainLoop loop;
    ProgressView bar;
    bar.setProgress(1.7f);
    EXPECT_EQ(bar.progress(), 1.0f);
    bar.setProgress(std::nanf(""));
    // NaN progress becomes 0.
    EXPECT_EQ(bar.progress(), 0.0f);

    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::WhiteLarge);
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_EQ(spinner->bounds().size, Size(37, 37));
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    loop->advance(0.55);
    EXPECT_EQ(spinner->phase(), 6);
    spinner->stopAnimating();
    loop->advance(1);
    // Stopping freezes the phase and hides the spinner, however far the loop runs afterwards.
    EXPECT_EQ(spinner->phase(), 6);
    EXPECT_TRUE(spinner->isHidden());
}

TEST(Animation, PresentationValuesMoveOnTheLoopsClockWithDelayAndCurve) {
    base::ScopedManualMainLoop loop;
    auto v = box(nullptr, {0, 0, 100, 100});
    std::vector<double> finishedAt;
    View::AnimationOptions options;
    options.delay = 0.5;
    options.curve = AnimationCurve::Linear;
    View::animate(1.0, options, [&] {
        v->setAlpha(0);
        v->setBackgroundColor(Color::white());
    }, [&](bool finished) { finishedAt.push_back(loop->now()); });
    // The model value changes at once; only the presentation value animates.
    EXPECT_EQ(v->alpha(), 0);
    loop->advance(0.5);
    // During the 0.5 s delay, the presentation value keeps its start value.
    EXPECT_DOUBLE_EQ(v->presentationAlpha(), 1);
    loop->advance(0.25);
    // 0.25 s into a linear 1 s run, alpha is 1 − 0.25 = 0.75 and the colour's alpha has risen to
    // 0.25.
    EXPECT_DOUBLE_EQ(v->presentationAlpha(), 0.75);
    EXPECT_DOUBLE_EQ(v->presentationBackgroundColor().alpha, 0.25);
    loop->advance(0.75);
    EXPECT_DOUBLE_EQ(v->presentationAlpha(), 0);
    // The completion runs at delay plus duration, 0.5 + 1 = 1.5 s on the loop's clock.
    EXPECT_EQ(finishedAt, std::vector<double>({1.5}));

    View::performWithoutAnimation([&] { v->setAlpha(1); });
    // Without animation, the presentation value jumps straight to the model value.
    EXPECT_EQ(v->presentationAlpha(), 1);
}
