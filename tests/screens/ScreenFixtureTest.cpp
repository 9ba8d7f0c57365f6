// The screen fixture itself: a tiny screen in the window, a tap through the touch path changes
// its label, the picture is written, and finding views skips what is hidden.

#include <QImage>

#include "app/BaseViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/Window.h"
#include "support/ScreenFixture.h"

namespace {

// A portrait screen for the fixture's own checks: a button whose tap sets lb_state's text, a
// hidden label that starts with the same text as lb_state, and a search bar that type() writes
// into.
class TinyScreen : public BaseViewController {
public:
    // Given the identifier "load" so findId reaches it; its frame covers x 20 to 140 and y 120 to
    // 164 of the screen's view.
    std::shared_ptr<ui::Button> btn_load;
    std::shared_ptr<ui::Label> lb_state;
    // Never given a frame and hidden from the start, so a finder that returned it would fail the
    // single-result check on "等待".
    std::shared_ptr<ui::Label> lb_hidden;
    std::shared_ptr<ui::SearchBar> bar;
    std::string typed;

    // Builds the views after the base class's own setup; the button's action names lb_state before
    // it exists, which holds only because the action runs on a tap, after this method has
    // returned.
    void viewDidLoad() override {
        BaseViewController::viewDidLoad();
        view()->setBackgroundColor(ui::Color::white());
        btn_load = ui::Button::make(ui::ButtonType::System);
        btn_load->setTitle("加载");
        btn_load->setFrame({20, 120, 120, 44});
        btn_load->setIdentifier("load");
        // The closure is held by the button, the button by the view and the view by the screen, so
        // a weak pointer keeps that chain from owning the screen; shared_from_this needs the
        // screen to be held by a shared_ptr, as make_shared in the tests does.
        std::weak_ptr<TinyScreen> weak = std::static_pointer_cast<TinyScreen>(shared_from_this());
        btn_load->addAction(ui::ControlEvent::TouchUpInside, [weak](ui::Control&) {
            // Once the screen is gone the lock yields null and the tap does nothing.
            if (auto self = weak.lock()) self->lb_state->setText("已加载");
        });
        lb_state = std::make_shared<ui::Label>();
        lb_state->setText("等待");
        lb_state->setFrame({20, 180, 200, 30});
        lb_hidden = std::make_shared<ui::Label>();
        lb_hidden->setText("等待");
        lb_hidden->setHidden(true);
        // Placed at y 220 to 264, below the label and clear of the point the first test taps
        // beside the button.
        bar = std::make_shared<ui::SearchBar>();
        bar->setFrame({0, 220, 320, 44});
        view()->addSubview(btn_load);
        view()->addSubview(lb_state);
        view()->addSubview(lb_hidden);
        view()->addSubview(bar);
    }
};

// A landscape screen presented over another: panels on a black ground, a button in the top
// panel with a title the screen beneath shows too.
class LandscapeCover : public BaseViewController {
public:
    // Carries the same title as TinyScreen's button, so a search by that text must pick this one
    // once the cover is up.
    std::shared_ptr<ui::Button> btn_load;
    // Counts TouchUpInside events; the second test expects 1, then 2, and still 2 after the cover
    // is dismissed.
    int taps = 0;

    // Landscape right is the only orientation allowed, which is what turns the window to 667 x 375
    // when the cover is presented.
    ui::InterfaceOrientationMask supportedInterfaceOrientations() const override {
        return ui::OrientationMask::LandscapeRight;
    }
    ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
        return ui::InterfaceOrientation::LandscapeRight;
    }
    void viewDidLoad() override {
        BaseViewController::viewDidLoad();
        view()->setBackgroundColor(ui::Color::black());
        // Both panels are 667 wide, the landscape width; the bottom one runs from y 293 to 293 +
        // 82 = 375, the bottom edge.
        auto top = std::make_shared<ui::View>(ui::Rect{0, 0, 667, 64});
        top->setBackgroundColor(ui::Color(0, 0, 0, 0.6));
        auto bottom = std::make_shared<ui::View>(ui::Rect{0, 293, 667, 82});
        bottom->setBackgroundColor(ui::Color(0, 0, 0, 0.6));
        btn_load = ui::Button::make();
        btn_load->setTitle("加载");
        // Inside the 64-high top panel, which sits at the origin, so in window points the button
        // spans x 560 to 650 and y 24 to 54.
        btn_load->setFrame({560, 24, 90, 30});
        btn_load->addAction(ui::ControlEvent::TouchUpInside, [this](ui::Control&) { ++taps; });
        top->addSubview(btn_load);
        view()->addSubview(top);
        view()->addSubview(bottom);
    }
};

// Resets the process-wide current device before the base fixture's teardown, so whatever a test
// left on it does not reach the next test.
class ScreenFixtureTest : public ScreenFixture {
protected:
    void TearDown() override {
        ui::Device::current().reset();
        ScreenFixture::TearDown();
    }
};

TEST_F(ScreenFixtureTest, TapThroughTheWindowChangesTheLabelAndIsSaved) {
    auto screen = std::make_shared<TinyScreen>();
    show(screen);
    // ASSERT rather than EXPECT because every later step taps or reads this button.
    ASSERT_EQ(findText("加载"), screen->btn_load.get());
    EXPECT_EQ(findId("load"), screen->btn_load.get());
    // The hidden label with the same text is not found.
    EXPECT_EQ(findAllText("等待"), std::vector<ui::View*>({screen->lb_state.get()}));

    // A tap beside the button changes nothing; one on it does.
    tapAt({300, 400});
    // The point 300,400 lies outside the button (x 20 to 140, y 120 to 164) and below the bar (y
    // 220 to 264), so the label keeps its text.
    EXPECT_EQ(screen->lb_state->text(), "等待");
    // Taps the view found by its title, through the same touch path as tapAt.
    tap(findText("加载"));
    EXPECT_EQ(screen->lb_state->text(), "已加载");
    EXPECT_EQ(findText("已加载"), screen->lb_state.get());
    // With lb_state changed and lb_hidden skipped, no visible view still shows the old text.
    EXPECT_EQ(findText("等待"), nullptr);

    // The typed text mixes non-ASCII characters with a space, and the bar must read back exactly
    // that.
    type(screen->bar.get(), "片名 ab");
    EXPECT_EQ(screen->bar->text(), "片名 ab");
    EXPECT_EQ(findText("片名 ab"), screen->bar.get());

    // savePng returns the path it wrote; reading the file back proves an image really exists
    // there.
    const std::string path = savePng("screens_fixture_tiny");
    QImage picture(QString::fromStdString(path));
    ASSERT_FALSE(picture.isNull());
    // The saved picture has twice the window's bounds in each dimension, the scale it is written
    // at.
    EXPECT_EQ(picture.size(), QSize(static_cast<int>(window()->bounds().width() * 2),
                                    static_cast<int>(window()->bounds().height() * 2)));
}

TEST_F(ScreenFixtureTest, TextUnderAPresentedLandscapeScreenIsNotFoundAndTheTopButtonTakesTheTap) {
    auto beneath = std::make_shared<TinyScreen>();
    show(beneath);
    auto cover = std::make_shared<LandscapeCover>();
    // Presented without animation; idle then lets the presentation and the turn to landscape
    // finish before the size is checked.
    beneath->presentViewController(cover, false);
    idle();
    ASSERT_EQ(window()->bounds().size, (ui::Size{667, 375}));

    // Whatever is found shows where the top button is drawn, and a tap on its centre reaches it.
    const ui::Rect button = cover->btn_load->convertRect(cover->btn_load->bounds(), nullptr);
    // The finds may include both the button and its title label; each one must be drawn inside the
    // cover's button.
    const auto all = findAllText("加载");
    ASSERT_FALSE(all.empty());
    for (auto* view : all) {
        EXPECT_TRUE(view->isDescendantOf(cover->btn_load.get()));
        const ui::Rect r = view->convertRect(view->bounds(), nullptr);
        EXPECT_TRUE(button.contains(r.center())) << r.x() << "," << r.y() << " is not on the button";
    }
    // The last find is expected to be the title label, and tapping it must still count as a tap on
    // the button.
    auto* label = dynamic_cast<ui::Label*>(all.back());
    ASSERT_TRUE(label) << "the button's title label is among the finds";
    tap(label);
    EXPECT_EQ(cover->taps, 1);
    tap(findText("加载"));
    EXPECT_EQ(cover->taps, 2);
    // Both taps reached the cover, so the button beneath with the same title was never triggered.
    EXPECT_EQ(beneath->lb_state->text(), "等待");
    EXPECT_EQ(findText("等待"), nullptr) << "the label beneath is covered";
    // Scoped to the screen beneath, its own views are still found.
    EXPECT_EQ(findText("等待", beneath), beneath->lb_state.get());

    // Once the cover goes, the screen beneath is found and tapped again.
    cover->dismissViewController(false);
    idle();
    // With the cover gone, the first find by this title is the button beneath; its tap changes
    // lb_state and leaves the cover's count at 2.
    tap(findText("加载"));
    EXPECT_EQ(beneath->lb_state->text(), "已加载");
    EXPECT_EQ(cover->taps, 2);
}

TEST_F(ScreenFixtureTest, SwipeMovesOneFingerThroughTheTouchPath) {
    // Records the touch phases in the order they arrive, so the test can check the first and the
    // last.
    struct Tracker : ui::View {
        std::vector<ui::TouchPhase> phases;
        void touchesBegan(const ui::TouchSet&, const ui::Event&) override { phases.push_back(ui::TouchPhase::Began); }
        void touchesMoved(const ui::TouchSet&, const ui::Event&) override { phases.push_back(ui::TouchPhase::Moved); }
        void touchesEnded(const ui::TouchSet&, const ui::Event&) override { phases.push_back(ui::TouchPhase::Ended); }
    };
    auto screen = std::make_shared<BaseViewController>();
    show(screen, false);
    auto tracker = std::make_shared<Tracker>();
    // Covers the whole window, so every point along the swipe lands on it.
    tracker->setFrame(window()->bounds());
    screen->view()->addSubview(tracker);
    // The fixture's clock, read before and after to show that swipe advances time by exactly its
    // duration.
    const double before = main->now();
    // One finger from 300,300 to 50,300 over 0.3 s.
    swipe({300, 300}, {50, 300}, 0.3);
    EXPECT_NEAR(main->now() - before, 0.3, 1e-9);
    // At least a begin, one move and an end.
    ASSERT_GE(tracker->phases.size(), 3u);
    EXPECT_EQ(tracker->phases.front(), ui::TouchPhase::Began);
    EXPECT_EQ(tracker->phases.back(), ui::TouchPhase::Ended);
}

}  // namespace
