#pragma once
// A screen: owns a view tree, loads it on first need, and hears of its appearing and leaving.
//
// Sections of this header:
//   1. View          loading (loadView, viewDidLoad), layout hooks
//   2. Life cycle    will/did appear, will/did disappear, in that order; moving to or from a parent
//   3. Items         title, navigation item, tab bar item, hiding the bottom bar when pushed
//   4. Containment   parent and child screens; the enclosing navigation and tab bar controllers
//   5. Presentation  modal present and dismiss with completion
//   6. Orientation   supported orientations, autorotation, status bar hidden and style
//   7. Layout guides the bottom of the bars above and the top of the bars below the screen
//   8. Storyboard    the registry that made the screen; segues by name with prepareForSegue
//
// Screens are owned by std::shared_ptr; a parent holds its children strongly, a child its
// parent weakly. The view keeps the screen as its next responder.

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Device.h"
#include "platform/ui/Responder.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/View.h"

namespace ui {

class NavigationController;
class NavigationItem;
class ScreenRegistry;
class StoryboardSegue;
class TabBarController;
class TabBarItem;

enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // 1. View -----------------------------------------------------------------------------
    // Loads the view (loadView, then viewDidLoad) on first ask.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { view(); }
    // Makes a plain white view of the screen's size; override to build another.
    virtual void loadView();
    // Called once, after the view is loaded.
    virtual void viewDidLoad() {}
    // Around every layout pass of the view.
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // Screens that build their view in loadView set it here.
    void setView(std::shared_ptr<View> view);

    // 2. Life cycle -----------------------------------------------------------------------
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    AppearanceState appearanceState() const { return appearance_; }
    bool isVisible() const { return appearance_ == AppearanceState::Appeared; }
    // True inside the appearance calls of a pop or a dismissal that takes this screen away.
    bool isMovingFromParentViewController() const { return movingFromParent_; }
    bool isMovingToParentViewController() const { return movingToParent_; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    // Containers drive their children with these: begin calls will-appear or will-disappear,
    // end the matching did-call. A begin that changes nothing calls nothing.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // 3. Items ----------------------------------------------------------------------------
    const std::string& title() const { return title_; }
    // Also the navigation item's title.
    void setTitle(const std::string& title);
    const std::shared_ptr<NavigationItem>& navigationItem();
    const std::shared_ptr<TabBarItem>& tabBarItem();
    void setTabBarItem(std::shared_ptr<TabBarItem> item);
    bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
    void setHidesBottomBarWhenPushed(bool hides) { hidesBottomBar_ = hides; }

    // 4. Containment ----------------------------------------------------------------------
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* parent) {}
    virtual void didMoveToParentViewController(ViewController* parent) {}
    // The nearest enclosing controllers, through parents and the presenting chain's parents.
    std::shared_ptr<NavigationController> navigationController() const;
    std::shared_ptr<TabBarController> tabBarController() const;

    // 5. Presentation ---------------------------------------------------------------------
    // Covers the window with `screen`; the presenter disappears beneath it. `completion` runs
    // once the presented screen has appeared. A screen already presenting another refuses.
    // Asked for while the presented screen slides away, one request waits and runs after the
    // dismissal's completion; refused then (the presenter left the window, or something else
    // was presented meanwhile), its completion still runs, with nothing presented.
    void presentViewController(std::shared_ptr<ViewController> screen, bool animated,
                               std::function<void()> completion = {});
    // Called on the presenter or on the presented screen: takes the presented screen away.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }

    // 6. Orientation and status bar ---------------------------------------------------------
    virtual bool shouldAutorotate() const { return true; }
    virtual InterfaceOrientationMask supportedInterfaceOrientations() const { return OrientationMask::Portrait; }
    virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() const;
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    // Applies the preferences of the screen on top to the application's status bar.
    void setNeedsStatusBarAppearanceUpdate();

    // 7. Layout guides ----------------------------------------------------------------------
    // Zero-width views inside the view: the top guide reaches from the view's top down to the
    // bottom of the status and navigation bars; the bottom guide starts at the top of the tab bar.
    // Constraints read them ("V:[topGuide][table][bottomGuide]").
    std::shared_ptr<View> topLayoutGuide();
    std::shared_ptr<View> bottomLayoutGuide();
    double topLayoutGuideLength() const;
    double bottomLayoutGuideLength() const;
    bool automaticallyAdjustsScrollViewInsets() const { return adjustsInsets_; }
    void setAutomaticallyAdjustsScrollViewInsets(bool adjusts) { adjustsInsets_ = adjusts; }

    // 8. Storyboard -----------------------------------------------------------------------
    // The registry that made this screen, else the one of its parent or presenter.
    std::shared_ptr<ScreenRegistry> storyboard() const;
    const std::string& storyboardIdentifier() const { return storyboardId_; }
    // Looks the segue up, makes its destination, calls prepareForSegue, then pushes (or
    // presents). Returns false when the registry has no such segue.
    bool performSegueWithIdentifier(const std::string& identifier, const std::any& sender = {});
    virtual void prepareForSegue(StoryboardSegue& segue, const std::any& sender) {}

    // --- responder chain -----------------------------------------------------------------
    Responder* nextResponder() const override;

protected:
    // The children that appear and disappear with this screen; containers narrow it.
    virtual std::vector<std::shared_ptr<ViewController>> appearanceChildren() const;
    // The frame a child's view gets inside this container; the whole view by default.
    virtual Rect frameForChild(const ViewController& child) const;
    // Containers read these when they place their bars.
    virtual double barHeightAbove(const ViewController& child) const;
    virtual double barHeightBelow(const ViewController& child) const;
    void setMovingFromParent(bool moving) { movingFromParent_ = moving; }
    void setMovingToParent(bool moving) { movingToParent_ = moving; }
    void updateLayoutGuides();

private:
    friend class ScreenRegistry;
    friend class NavigationController;
    friend class TabBarController;
    class RootView;
    void finishPresentation(bool appearing, const std::shared_ptr<ViewController>& presented,
                            const std::shared_ptr<ViewController>& presenter, std::function<void()> completion);
    // The screen whose view fills the window beneath `this` (the outermost parent).
    std::shared_ptr<ViewController> outermost();

    std::shared_ptr<View> view_;
    std::string title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    std::shared_ptr<TabBarItem> tabBarItem_;
    bool hidesBottomBar_ = false;
    bool adjustsInsets_ = true;
    AppearanceState appearance_ = AppearanceState::Disappeared;
    bool lastAnimated_ = false;
    bool movingFromParent_ = false;
    bool movingToParent_ = false;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool loading_ = false;

    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    InterfaceOrientation orientationBeforePresenting_ = InterfaceOrientation::Unknown;
    bool transitioning_ = false;
    // Asked for while the screen above was still leaving: shown once it has left.
    std::function<void()> presentWhenDismissed_;

    std::shared_ptr<View> topGuide_;
    std::shared_ptr<View> bottomGuide_;

    std::weak_ptr<ScreenRegistry> storyboard_;
    std::string storyboardId_;
};

}  // namespace ui
