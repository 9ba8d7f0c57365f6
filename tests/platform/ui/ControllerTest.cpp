// View controllers, navigation, tab bar, presentation, the screen registry and the application
// object, driven on the manual run loop.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/ui/Device.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/VisualFormat.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

using Log = std::vector<std::string>;

// A screen that writes every life-cycle call as "name.call".
class Recorder : public ViewController {
public:
    // The log is held by reference, so the fixture's log must outlive every Recorder made through
    // screen().
    Recorder(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void viewDidLoad() override { log_.push_back(name_ + ".didLoad"); }
    void viewWillAppear(bool) override { log_.push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override {
        // The "(moving)" suffix marks a screen that is leaving its parent, as on a pop or a
        // dismissal. This tells removal apart from being covered by a push.
        log_.push_back(name_ + ".willDisappear" + (isMovingFromParentViewController() ? "(moving)" : ""));
    }
    void viewDidDisappear(bool) override { log_.push_back(name_ + ".didDisappear"); }
    // The public mask field is read by supportedInterfaceOrientations. A presented screen with a
    // landscape mask turns the device and the screen bounds.
    InterfaceOrientationMask supportedInterfaceOrientations() const override { return mask; }
    InterfaceOrientationMask mask = OrientationMask::Portrait;

private:
    std::string name_;
    Log& log_;
};

// Before and after each test the fixture resets the shared application and the device. It then
// installs a 375 by 667 window that is key and visible, so a root controller set on it receives
// appearance calls at once.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SharedApplication::shared().reset();
        Device::current().reset();
        window = std::make_shared<Window>(Rect(0, 0, 375, 667));
        SharedApplication::shared().setWindow(window);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        SharedApplication::shared().reset();
        Device::current().reset();
    }
    std::shared_ptr<Recorder> screen(const std::string& name) { return std::make_shared<Recorder>(name, log); }
    // Swaps the log out, so each check sees only the calls made since the previous take.
    Log take() {
        Log out;
        out.swap(log);
        return out;
    }

    base::ScopedManualMainLoop loop;
    std::shared_ptr<Window> window;
    Log log;
};

// An animated push makes the will-calls at once and holds the did-calls until the slide has run
// for kSlideDuration. The extra 0.01 steps past the end of the slide. A push without animation
// makes all five calls at once. A pop logs the same four calls in both modes once the loop has
// advanced.
TEST_F(ControllerTest, PushAndPopCallTheLifeCycleOfBothScreensInOrder) {
    auto a = screen("a");
    auto nav = NavigationController::make(a);
    SharedApplication::shared().setRootViewController(nav);
    EXPECT_EQ(take(), (Log{"a.didLoad", "a.willAppear", "a.didAppear"}));

    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "not animated");
        auto b = screen("b");
        nav->pushViewController(b, animated);
        if (animated) {
            EXPECT_EQ(take(), (Log{"b.didLoad", "a.willDisappear", "b.willAppear"}));
            EXPECT_TRUE(nav->isTransitioning());
            loop->advance(NavigationController::kSlideDuration + 0.01);
            EXPECT_EQ(take(), (Log{"a.didDisappear", "b.didAppear"}));
        } else {
            EXPECT_EQ(take(), (Log{"b.didLoad", "a.willDisappear", "b.willAppear", "a.didDisappear", "b.didAppear"}));
        }
        EXPECT_EQ(nav->topViewController(), b);
        EXPECT_EQ(b->navigationController(), nav);
        EXPECT_TRUE(b->view()->isDescendantOf(window.get()));
        // A covered screen's view is taken out of the view tree while another screen is on top.
        EXPECT_FALSE(a->view()->superview());

        EXPECT_EQ(nav->popViewControllerAnimated(animated), b);
        if (animated) loop->advance(NavigationController::kSlideDuration + 0.01);
        EXPECT_EQ(take(), (Log{"b.willDisappear(moving)", "a.willAppear", "b.didDisappear", "a.didAppear"}));
        EXPECT_EQ(nav->viewControllers().size(), 1u);
        EXPECT_FALSE(b->navigationController());
        EXPECT_TRUE(a->view()->isDescendantOf(window.get()));
    }
    // The root never pops.
    EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr);
    EXPECT_TRUE(take().empty());
}

// Pushing c while b is still sliding in first finishes b's slide, so b's did-calls come before c
// loads. Advancing 1 second then completes c's slide.
TEST_F(ControllerTest, APushDuringASlideCompletesTheSlideFirst) {
    auto a = screen("a");
    auto nav = NavigationController::make(a);
    SharedApplication::shared().setRootViewController(nav);
    take();
    auto b = screen("b");
    auto c = screen("c");
    nav->pushViewController(b, true);
    nav->pushViewController(c, true);
    loop->advance(1);
    EXPECT_EQ(take(), (Log{"b.didLoad", "a.willDisappear", "b.willAppear", "a.didDisappear", "b.didAppear",
                           "c.didLoad", "b.willDisappear", "c.willAppear", "b.didDisappear", "c.didAppear"}));
    EXPECT_EQ(nav->viewControllers().size(), 3u);
    // popToRoot returns both popped screens. Only c was showing, so b gets no disappear calls.
    auto popped = nav->popToRootViewControllerAnimated(false);
    EXPECT_EQ(popped.size(), 2u);
    // Only the screen on top hears of leaving; the one beneath it never showed.
    EXPECT_EQ(take(), (Log{"c.willDisappear(moving)", "a.willAppear", "c.didDisappear", "a.didAppear"}));
}

// Weak pointers watch the stack and both screens while b's slide is pending. Replacing the
// window's root must free all three at once. Advancing the loop afterwards must not bring any of
// them back.
TEST_F(ControllerTest, AStackDroppedDuringASlideIsFreedWithItsScreens) {
    std::vector<std::weak_ptr<ViewController>> gone;
    {
        auto a = screen("a");
        auto nav = NavigationController::make(a);
        SharedApplication::shared().setRootViewController(nav);
        auto b = screen("b");
        nav->pushViewController(b, true);
        ASSERT_TRUE(nav->isTransitioning());
        gone = {nav, a, b};
        // This is the only owning reference the window had, since the local variables end with the
        // block.
        SharedApplication::shared().setRootViewController(screen("other"));
    }
    for (const auto& screen : gone) EXPECT_TRUE(screen.expired());
    loop->advance(1);
    for (const auto& screen : gone) EXPECT_TRUE(screen.expired());
}

// Changes made to a stack outside the window load nothing and log nothing. Once the stack becomes
// the root, only its top screen b loads and appears, and a is never loaded.
TEST_F(ControllerTest, AStackOffScreenOnlyChangesUntilItAppears) {
    auto a = screen("a");
    auto nav = NavigationController::make(a);
    nav->pushViewController(screen("b"), true);
    EXPECT_TRUE(take().empty());
    SharedApplication::shared().setRootViewController(nav);
    EXPECT_EQ(take(), (Log{"b.didLoad", "b.willAppear", "b.didAppear"}));
}

TEST_F(ControllerTest, NavigationBarShowsTitleItemsAndBackTitle) {
    auto a = screen("a");
    a->setTitle("首页");
    auto nav = NavigationController::make(a);
    SharedApplication::shared().setRootViewController(nav);
    window->layoutIfNeeded();
    auto bar = nav->navigationBar();
    // The bar sits below the 20-point status bar and is 44 points tall.
    EXPECT_EQ(bar->frame(), Rect(0, 20, 375, 44));
    EXPECT_EQ(bar->titleLabel()->text(), "首页");
    EXPECT_FALSE(bar->backButton());

    auto b = screen("b");
    int favourite = 0;
    auto fav = BarButtonItem::withTitle("收藏", BarButtonItemStyle::Plain, [&](BarButtonItem&) { ++favourite; });
    auto share = BarButtonItem::withCustomView(std::make_shared<View>(Rect(0, 0, 22, 22)));
    b->navigationItem()->setRightBarButtonItems({fav, BarButtonItem::fixedSpace(10), share});
    nav->pushViewController(b, false);
    window->layoutIfNeeded();
    ASSERT_TRUE(bar->backButton());
    // With no back item set, the back button takes the title of the screen beneath.
    EXPECT_EQ(bar->backButton()->currentTitle(), "首页");
    // The first right item stands outermost; the fixed space sets the gap before the next.
    auto favView = bar->viewForItem(fav.get());
    ASSERT_TRUE(favView);
    EXPECT_DOUBLE_EQ(favView->frame().maxX(), 375 - NavigationBar::kEdgeMargin);
    EXPECT_DOUBLE_EQ(share->customView()->frame().maxX(), favView->frame().minX() - 10);
    // Taps are given in window coordinates, which converting to nullptr produces.
    window->tap(favView->convertPoint(favView->bounds().center(), nullptr));
    EXPECT_EQ(favourite, 1);

    // An empty back item leaves only the arrow; the back button pops.
    a->navigationItem()->setBackBarButtonItem(BarButtonItem::withTitle("", BarButtonItemStyle::Plain, {}));
    window->layoutIfNeeded();
    EXPECT_EQ(bar->backButton()->currentTitle(), "");
    window->tap(bar->backButton()->convertPoint(bar->backButton()->bounds().center(), nullptr));
    // The back button pops with animation, so the loop is advanced to finish the slide.
    loop->advance(1);
    EXPECT_EQ(nav->topViewController(), a);
}

// View v is pinned between the top and bottom layout guides. Its frame starts at 64 (20 + 44) and
// is 667 - 64 - 49 = 554 points tall.
TEST_F(ControllerTest, LayoutGuidesFollowTheBarsAndHidingTheBottomBar) {
    auto a = screen("a");
    auto nav = NavigationController::make(a);
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({nav, screen("other")});
    SharedApplication::shared().setRootViewController(tabs);
    auto v = std::make_shared<View>();
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    a->view()->addSubview(v);
    VisualFormat::Views views{{"top", a->topLayoutGuide()}, {"bottom", a->bottomLayoutGuide()}, {"v", v}};
    LayoutConstraint::activate(VisualFormat::constraints("V:[top][v][bottom]", 0, {}, views));
    LayoutConstraint::activate(VisualFormat::constraints("|[v]|", 0, {}, views));
    window->layoutIfNeeded();
    // 20 status + 44 navigation bar above, 49 tab bar below.
    EXPECT_EQ(v->frame(), Rect(0, 64, 375, 667 - 64 - 49));

    auto b = screen("b");
    // When a screen that hides the bottom bar is pushed, the tab bar is hidden and that screen's
    // bottom guide shrinks to 0, while its top guide stays at 64. Popping the screen shows the tab
    // bar again.
    b->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(b, false);
    window->layoutIfNeeded();
    EXPECT_TRUE(tabs->isTabBarHidden());
    EXPECT_TRUE(tabs->tabBar()->isHidden());
    EXPECT_DOUBLE_EQ(b->bottomLayoutGuideLength(), 0);
    EXPECT_DOUBLE_EQ(b->topLayoutGuideLength(), 64);
    nav->popViewControllerAnimated(false);
    window->layoutIfNeeded();
    EXPECT_FALSE(tabs->tabBar()->isHidden());

    // Hiding both the navigation bar and the status bar drops the top guide to 0, so v's frame
    // moves up to 0.
    nav->setNavigationBarHidden(true);
    SharedApplication::shared().setStatusBarHidden(true);
    window->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(a->topLayoutGuideLength(), 0);
    EXPECT_EQ(v->frame().minY(), 0);
}

// Only the selected first tab loads and appears when the tab controller becomes the root. The
// other tabs stay unloaded until they are selected.
TEST_F(ControllerTest, TabsSelectRemoveAndShowBadges) {
    auto home = screen("home"), list = screen("list"), local = screen("local"), setting = screen("setting");
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({home, list, local, setting});
    tabs->loadViewIfNeeded();
    SharedApplication::shared().setRootViewController(tabs);
    EXPECT_EQ(take(), (Log{"home.didLoad", "home.willAppear", "home.didAppear"}));

    // The image is 20 by 20 pixels at scale 2.
    auto image = makeImage(QImage(20, 20, QImage::Format_ARGB32_Premultiplied), 2.0);
    auto item = local->tabBarItem();
    item->setImage(image->withRenderingMode(ImageRenderingMode::Original));
    item->setTitleColor(Color::rgb(35, 179, 255), ControlStates::Selected);
    item->setBadgeValue("3");
    EXPECT_EQ(tabs->tabBar()->items()[2]->badgeValue(), "3");

    // A tap on the third slot selects it.
    window->layoutIfNeeded();
    // slotRect is in the tab bar's own coordinates, so it is converted to window coordinates
    // before the tap.
    const Rect slot = tabs->tabBar()->slotRect(2);
    window->tap(tabs->tabBar()->convertPoint(slot.center(), nullptr));
    EXPECT_EQ(tabs->selectedIndex(), 2u);
    EXPECT_EQ(take(), (Log{"local.didLoad", "home.willDisappear", "local.willAppear", "home.didDisappear",
                           "local.didAppear"}));
    EXPECT_EQ(tabs->tabBar()->titleColorForItem(2), Color::rgb(35, 179, 255));

    // Removing the selected tab selects the first; the others keep their order.
    tabs->setViewControllers({home, list, setting});
    EXPECT_EQ(tabs->selectedViewController(), home);
    EXPECT_EQ(tabs->tabBar()->items().size(), 3u);
    EXPECT_EQ(tabs->tabBar()->items()[2], setting->tabBarItem());
    EXPECT_FALSE(local->parentViewController());
    EXPECT_EQ(take(), (Log{"local.willDisappear", "local.didDisappear", "home.willAppear", "home.didAppear"}));
}

// Presenting a landscape-only screen turns the device, so the screen, the window and the presented
// view all take 667 by 375 bounds before the slide starts. The completion and the did-calls wait
// until the loop has advanced 0.31 seconds.
TEST_F(ControllerTest, PresentAndDismissWithCompletionTurnTheScreenForLandscape) {
    auto home = screen("home");
    auto nav = NavigationController::make(home);
    SharedApplication::shared().setRootViewController(nav);
    take();
    auto player = screen("player");
    player->mask = OrientationMask::LandscapeRight;
    bool presented = false;
    home->presentViewController(player, true, [&] { presented = true; });
    EXPECT_EQ(nav->presentedViewController(), player);
    EXPECT_EQ(player->presentingViewController(), nav);
    EXPECT_EQ(Device::current().orientation(), InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(Screen::main().bounds(), Rect(0, 0, 667, 375));
    EXPECT_EQ(window->bounds(), Rect(0, 0, 667, 375));
    EXPECT_EQ(player->view()->frame().size, Size(667, 375));
    // The presented screen's will-appear comes before home's will-disappear.
    EXPECT_EQ(take(), (Log{"player.didLoad", "player.willAppear", "home.willDisappear"}));
    EXPECT_FALSE(presented);
    loop->advance(0.31);
    EXPECT_TRUE(presented);
    EXPECT_EQ(take(), (Log{"home.didDisappear", "player.didAppear"}));
    EXPECT_EQ(SharedApplication::shared().topViewController(), player);

    // A second presentation while one shows is refused.
    home->presentViewController(screen("other"), false);
    EXPECT_EQ(nav->presentedViewController(), player);

    bool dismissed = false;
    player->dismissViewController(true, [&] { dismissed = true; });
    // Portrait bounds come back as soon as the dismissal begins, before its animation ends.
    EXPECT_EQ(Screen::main().bounds(), Rect(0, 0, 375, 667));
    loop->advance(0.31);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(take(), (Log{"player.willDisappear(moving)", "home.willAppear", "player.didDisappear", "home.didAppear"}));
    EXPECT_FALSE(nav->presentedViewController());
    EXPECT_FALSE(player->view()->superview());
    EXPECT_EQ(home->view()->frame().size, Size(375, 667));
}

// A presentation asked for while first is sliding out waits and starts once the dismissal ends. A
// third request made while one is already waiting is refused, so second is the only one shown.
TEST_F(ControllerTest, APresentationAskedForWhileTheScreenAboveLeavesFollowsOnceItHasLeft) {
    auto home = screen("home");
    auto nav = NavigationController::make(home);
    SharedApplication::shared().setRootViewController(nav);
    auto first = screen("first");
    home->presentViewController(first, false);
    take();

    first->dismissViewController(true);
    auto second = screen("second");
    bool shown = false;
    home->presentViewController(second, false, [&] { shown = true; });
    home->presentViewController(screen("third"), false);  // one waits; a later one is refused
    EXPECT_EQ(nav->presentedViewController(), first);
    loop->advance(0.31);
    EXPECT_TRUE(shown);
    EXPECT_EQ(nav->presentedViewController(), second);
    EXPECT_FALSE(first->view()->superview());
    EXPECT_EQ(take(), (Log{"first.willDisappear(moving)", "home.willAppear", "first.didDisappear", "home.didAppear",
                           "second.didLoad", "second.willAppear", "home.willDisappear", "home.didDisappear",
                           "second.didAppear"}));
}

// In both cases the window changes while the dismissal slides out, either through the dismissal's
// completion or through a new root. The waiting request is then dropped without loading its
// screen, but its completion is still called once.
TEST_F(ControllerTest, APresentationWaitingForADismissalIsRefusedWithItsCompletionWhenTheWindowMovedOn) {
    enum class Meanwhile { CompletionPresents, RootReplaced };
    struct Case {
        const char* name;
        Meanwhile meanwhile;
    };
    for (const Case& c : {Case{"the dismissal's completion presents another screen", Meanwhile::CompletionPresents},
                          Case{"the window's root is replaced during the slide", Meanwhile::RootReplaced}}) {
        SCOPED_TRACE(c.name);
        auto nav = NavigationController::make(screen("home"));
        SharedApplication::shared().setRootViewController(nav);
        auto first = screen("first");
        nav->presentViewController(first, false);
        auto other = screen("other");
        // The dismissal's completion runs when the slide ends, before the waiting request is
        // looked at, so other takes the presented slot first.
        first->dismissViewController(true, [&] {
            if (c.meanwhile == Meanwhile::CompletionPresents) nav->presentViewController(other, false);
        });
        auto waiting = screen("waiting");
        int told = 0;
        nav->presentViewController(waiting, false, [&] { ++told; });
        if (c.meanwhile == Meanwhile::RootReplaced) SharedApplication::shared().setRootViewController(screen("login"));
        loop->advance(0.31);
        take();

        EXPECT_FALSE(waiting->presentingViewController());
        EXPECT_FALSE(waiting->isViewLoaded()) << "the waiting screen was shown";
        EXPECT_EQ(told, 1) << "the refused request's completion was not told";
        EXPECT_EQ(nav->presentedViewController(), c.meanwhile == Meanwhile::CompletionPresents ? other : nullptr);
        EXPECT_FALSE(first->view()->superview());
        if (c.meanwhile == Meanwhile::RootReplaced) {
            EXPECT_FALSE(SharedApplication::shared().rootViewController()->presentedViewController());
            EXPECT_EQ(SharedApplication::shared().topViewController(), SharedApplication::shared().rootViewController());
        }
        // The presentation and root are cleared at the end of each case, so the next case starts
        // from an empty window.
        if (nav->presentedViewController()) nav->dismissViewController(false);
        SharedApplication::shared().setRootViewController(nullptr);
    }
}

// A screen that takes what prepareForSegue hands over.
class Source : public Recorder {
public:
    using Recorder::Recorder;
    // Records the segue identifier and the destination's top screen, which for a navigation
    // controller is its root screen. It also records the sender when it is a string, and whether
    // the destination was visible while being prepared.
    void prepareForSegue(StoryboardSegue& segue, const std::any& sender) override {
        segues.push_back(segue.identifier());
        destination = segue.destinationTopViewController();
        if (auto* vid = std::any_cast<std::string>(&sender)) this->sender = *vid;
        destinationWasShown = destination->isVisible();
    }
    std::vector<std::string> segues;
    std::shared_ptr<ViewController> destination;
    std::string sender;
    // This defaults to true, so the later false check proves that prepareForSegue ran before the
    // destination was shown.
    bool destinationWasShown = true;
};

TEST_F(ControllerTest, SeguesInstantiatePrepareAndShowTheirDestination) {
    // The registry is looked up by name, so registrations left from an earlier run are cleared
    // first.
    auto registry = ScreenRegistry::named("ControllerTest");
    registry->clear();
    registry->registerScreen("HomeView", [this] { return std::make_shared<Source>("home", log); });
    registry->registerScreen("DetailView", [this] { return std::make_shared<Recorder>("detail", log); });
    registry->registerScreen("WebNav", [this] { return NavigationController::make(std::make_shared<Recorder>("web", log)); });
    // The three-argument form registers a segue that can be performed from any screen. The
    // four-argument form binds toWeb to screens whose identifier is HomeView.
    registry->registerSegue("toDetail", "DetailView", SegueKind::Push);
    registry->registerSegue("HomeView", "toWeb", "WebNav", SegueKind::Modal);

    auto home = std::static_pointer_cast<Source>(registry->instantiateViewControllerWithIdentifier("HomeView"));
    ASSERT_TRUE(home);
    EXPECT_EQ(home->storyboardIdentifier(), "HomeView");
    // An unregistered identifier yields null.
    EXPECT_FALSE(registry->instantiateViewControllerWithIdentifier("Nope"));
    auto nav = NavigationController::make(home);
    SharedApplication::shared().setRootViewController(nav);
    take();

    // The push segue runs with animation, so the destination is on top of the stack only after the
    // loop advances.
    EXPECT_TRUE(home->performSegueWithIdentifier("toDetail", std::string("vid-42")));
    EXPECT_EQ(home->sender, "vid-42");
    EXPECT_FALSE(home->destinationWasShown);
    EXPECT_EQ(home->destination->storyboardIdentifier(), "DetailView");
    loop->advance(1);
    EXPECT_EQ(nav->topViewController(), home->destination);
    // The destination made by the registry finds its segues through the same registry.
    EXPECT_EQ(home->destination->storyboard(), registry);

    // Popping first leaves home as the top screen, so the modal segue presents over the stack.
    nav->popViewControllerAnimated(false);
    EXPECT_TRUE(home->performSegueWithIdentifier("toWeb"));
    // The destination is a navigation controller; prepareForSegue got its top screen.
    auto presented = std::dynamic_pointer_cast<NavigationController>(nav->presentedViewController());
    ASSERT_TRUE(presented);
    EXPECT_EQ(presented->topViewController(), home->destination);

    // The per-screen segue is not known from another screen, and unknown segues do nothing.
    EXPECT_FALSE(home->destination->performSegueWithIdentifier("toWeb"));
    EXPECT_FALSE(home->performSegueWithIdentifier("toNowhere"));
    // Failed segues never reach prepareForSegue, so only the two that ran are listed.
    EXPECT_EQ(home->segues, (std::vector<std::string>{"toDetail", "toWeb"}));
}

// openURL records only the addresses it opens. A custom scheme opens only after it is listed as
// installed. The https scheme and the store scheme open without being installed, and a string
// without a scheme is refused and not recorded.
TEST_F(ControllerTest, ApplicationObjectRecordsWhatItOpens) {
    auto& app = SharedApplication::shared();
    app.setApplicationIconBadgeNumber(5);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 5);
    app.setIdleTimerDisabled(true);
    EXPECT_TRUE(app.isIdleTimerDisabled());
    EXPECT_TRUE(app.isActive());
    app.setApplicationState(ApplicationState::Background);
    EXPECT_FALSE(app.isActive());

    EXPECT_FALSE(app.canOpenURL("weixin://app/123"));
    EXPECT_FALSE(app.openURL("weixin://app/123"));
    app.setInstalledSchemes({"weixin"});
    EXPECT_TRUE(app.openURL("weixin://app/123"));
    EXPECT_TRUE(app.openURL("https://127.0.0.1/x"));
    EXPECT_FALSE(app.openURL("no scheme"));
    // The store app is always there.
    EXPECT_TRUE(app.openURL("itms-apps://store.example/app"));
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"weixin://app/123", "https://127.0.0.1/x",
                                                          "itms-apps://store.example/app"}));

    // The idiom is set directly on the device, and the screen scale stays at 2.
    Device::current().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    EXPECT_EQ(Device::current().userInterfaceIdiom(), UserInterfaceIdiom::Pad);
    EXPECT_DOUBLE_EQ(Device::current().screenScale(), 2);
}

// The top screen's preferences take effect only after setNeedsStatusBarAppearanceUpdate. Setting
// the root alone leaves the status bar shown.
TEST_F(ControllerTest, StatusBarFollowsTheTopScreenWhenAsked) {
    class Dark : public ViewController {
    public:
        bool prefersStatusBarHidden() const override { return true; }
        StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::LightContent; }
    };
    auto dark = std::make_shared<Dark>();
    auto nav = NavigationController::make(dark);
    SharedApplication::shared().setRootViewController(nav);
    EXPECT_FALSE(SharedApplication::shared().isStatusBarHidden());
    dark->setNeedsStatusBarAppearanceUpdate();
    EXPECT_TRUE(SharedApplication::shared().isStatusBarHidden());
    EXPECT_EQ(SharedApplication::shared().statusBarStyle(), StatusBarStyle::LightContent);
}

// Once the child is added and its view placed inside the parent's, the parent loads before the
// child. Each appearance call then reaches the parent first and the child second.
TEST_F(ControllerTest, ChildControllersAppearWithTheirParent) {
    auto parent = screen("parent");
    auto child = screen("child");
    parent->addChildViewController(child);
    parent->view()->addSubview(child->view());
    child->didMoveToParentViewController(parent.get());
    SharedApplication::shared().setRootViewController(parent);
    EXPECT_EQ(take(), (Log{"parent.didLoad", "child.didLoad", "parent.willAppear", "child.willAppear",
                           "parent.didAppear", "child.didAppear"}));
    // Removing the child takes it out of the parent's child list.
    child->removeFromParentViewController();
    EXPECT_TRUE(parent->childViewControllers().empty());
}

}  // namespace
