/*
 * Manages a screen's view and its life-cycle events. view() builds the view on first use, and the
 * default RootView brackets each layout pass with the screen's layout hooks and a refresh of the
 * layout guides. beginAppearanceTransition and endAppearanceTransition pass the will and did calls
 * down to the children whose views sit inside this view. presentViewController,
 * dismissViewController and finishPresentation share the presented_, presenting_ and
 * transitioning_ links, and all three route through the outermost parent. A present request that
 * arrives while a dismissal is sliding away is held in presentWhenDismissed_ and is tried again
 * after that dismissal's completion.
 */
#include "platform/ui/ViewController.h"

#include "platform/base/Log.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/Window.h"

#include <utility>

namespace ui {

// The default root view: tells its screen of every layout pass.
class ViewController::RootView : public View {
public:
    explicit RootView(ViewController* owner) : owner_(owner) {}
    void layoutSubviews() override {
        // The controller clears owner_ through detach() when it is destroyed or swaps out this
        // view, because the view can outlive it through shared_ptrs held elsewhere.
        if (!owner_) return;
        owner_->viewWillLayoutSubviews();
        // Guides are placed between the two hooks, so viewDidLayoutSubviews sees guide frames that
        // match the new bounds.
        owner_->updateLayoutGuides();
        owner_->viewDidLayoutSubviews();
    }
    void detach() { owner_ = nullptr; }

private:
    ViewController* owner_;
};

namespace {
// Seconds taken by the present and dismiss slides.
constexpr double kPresentDuration = 0.3;
}

ViewController::ViewController() = default;

ViewController::~ViewController() {
    if (auto root = std::dynamic_pointer_cast<RootView>(view_)) root->detach();
}

// 1. View ------------------------------------------------------------------------------------

std::shared_ptr<View> ViewController::view() {
    // loading_ stops re-entry: a loadView that asks for view() gets null instead of recursing. If
    // loadView sets no view, a bare RootView with a default frame is used. viewDidLoad runs only
    // after loading_ is cleared.
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        if (!view_) setView(std::make_shared<RootView>(this));
        loading_ = false;
        viewDidLoad();
    }
    return view_;
}

void ViewController::loadView() {
    auto root = std::make_shared<RootView>(this);
    root->setFrame(Screen::main().bounds());
    root->setBackgroundColor(Color::white());
    setView(root);
}

void ViewController::setView(std::shared_ptr<View> view) {
    // The replaced RootView is detached so that its later layout passes no longer call back into
    // this screen.
    if (auto old = std::dynamic_pointer_cast<RootView>(view_); old && old != view) old->detach();
    view_ = std::move(view);
    // The view keeps only a weak link to this screen as its next responder, so the screen's
    // lifetime still depends on its owners.
    if (view_) view_->setNextResponderOverride(weak_from_this());
}

Responder* ViewController::nextResponder() const {
    if (!view_) return nullptr;
    // Events leave the screen for its view's superview, not its parent screen.
    return view_->superview().get();
}

// 2. Life cycle ------------------------------------------------------------------------------

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        // A repeated begin in the same direction does nothing, so containers may call it freely.
        // Appearing also loads the view and places the guides before viewWillAppear.
        if (appearance_ == AppearanceState::Appearing || appearance_ == AppearanceState::Appeared) return;
        view();
        updateLayoutGuides();
        appearance_ = AppearanceState::Appearing;
        lastAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == AppearanceState::Disappearing || appearance_ == AppearanceState::Disappeared) return;
        appearance_ = AppearanceState::Disappearing;
        lastAnimated_ = animated;
        viewWillDisappear(animated);
    }
    // Children get their will-call after this screen's own, in the order of children_.
    for (auto& child : appearanceChildren()) child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    if (appearance_ == AppearanceState::Appearing) {
        appearance_ = AppearanceState::Appeared;
        viewDidAppear(lastAnimated_);
    } else if (appearance_ == AppearanceState::Disappearing) {
        appearance_ = AppearanceState::Disappeared;
        viewDidDisappear(lastAnimated_);
    } else {
        return;
    }
    // A child's did-call runs only after its parent's, which mirrors the order of the begin calls.
    for (auto& child : appearanceChildren()) child->endAppearanceTransition();
}

std::vector<std::shared_ptr<ViewController>> ViewController::appearanceChildren() const {
    std::vector<std::shared_ptr<ViewController>> shown;
    for (auto& child : children_) {
        // Only loaded children whose views sit inside this view's tree count. A child whose view
        // has not been added yet hears nothing.
        if (child->isViewLoaded() && view_ && child->view_->isDescendantOf(view_.get())) shown.push_back(child);
    }
    return shown;
}

// 3. Items -----------------------------------------------------------------------------------

void ViewController::setTitle(const std::string& title) {
    title_ = title;
    // Creates the navigation item if none exists yet. The tab bar item is updated only when one
    // already exists.
    navigationItem()->setTitle(title);
    if (tabBarItem_) tabBarItem_->setTitle(title);
}

const std::shared_ptr<NavigationItem>& ViewController::navigationItem() {
    if (!navigationItem_) navigationItem_ = std::make_shared<NavigationItem>(title_);
    return navigationItem_;
}

const std::shared_ptr<TabBarItem>& ViewController::tabBarItem() {
    if (!tabBarItem_) tabBarItem_ = std::make_shared<TabBarItem>(title_, nullptr, nullptr);
    return tabBarItem_;
}

void ViewController::setTabBarItem(std::shared_ptr<TabBarItem> item) { tabBarItem_ = std::move(item); }

// 4. Containment -----------------------------------------------------------------------------

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    // Ignores null, this screen itself, and a child already here. A child that has another parent
    // is first removed there, which calls its didMoveToParentViewController(nullptr).
    if (!child || child.get() == this) return;
    if (auto old = child->parent_.lock()) {
        if (old.get() == this) return;
        child->removeFromParentViewController();
    }
    child->willMoveToParentViewController(this);
    child->parent_ = weak_from_this();
    children_.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
    auto parent = parent_.lock();
    if (!parent) return;
    // self keeps this screen alive while it is erased, because the parent's vector may hold the
    // last strong reference.
    auto self = shared_from_this();
    auto& siblings = parent->children_;
    std::erase(siblings, self);
    parent_.reset();
    didMoveToParentViewController(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // Walks up the parents, nearest first, and returns the first one of that type.
    for (auto p = parent_.lock(); p; p = p->parent_.lock()) {
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
    }
    return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
    for (auto p = parent_.lock(); p; p = p->parent_.lock()) {
        if (auto tabs = std::dynamic_pointer_cast<TabBarController>(p)) return tabs;
    }
    return nullptr;
}

// 5. Presentation ----------------------------------------------------------------------------

std::shared_ptr<ViewController> ViewController::outermost() {
    auto vc = shared_from_this();
    while (auto p = vc->parent_.lock()) vc = p;
    return vc;
}

void ViewController::presentViewController(std::shared_ptr<ViewController> screen, bool animated,
                                           std::function<void()> completion) {
    // Hands the request up to the outermost parent, so each chain of parents has only one
    // presented screen.
    if (!screen || screen.get() == this) return;
    // A screen presents from the top of its presentation chain's owner: its outermost parent.
    auto presenter = outermost();
    if (presenter.get() != this) {
        presenter->presentViewController(std::move(screen), animated, std::move(completion));
        return;
    }
    // The request can be queued only while the current presented screen is being dismissed, only
    // if no request is queued already, and only if the screen is not presented elsewhere.
    if (transitioning_ && presented_ && presented_->beingDismissed_ && !presentWhenDismissed_ &&
        !screen->presenting_.lock()) {
        // A tap right after a screen starts to leave is meant for the screen it uncovers. By the
        // time it has left, the window may have moved on: the root replaced under the presenter,
        // or the dismissal's own completion presenting something else. The request is then
        // refused, and its completion still runs so nobody waits on it for ever.
        presentWhenDismissed_ = [weakSelf = weak_from_this(), screen, animated, completion]() mutable {
            // The closure holds the presenter weakly, so a queued request does not keep a dead
            // presenter alive.
            auto self = weakSelf.lock();
            if (!self) return;
            const bool inWindow = self->view_ && self->view_->window();
            if (!inWindow || self->presented_ || self->transitioning_ || screen->presenting_.lock()) {
                base::log("ui: the screen below has moved on; dropping the presentation that waited for it");
                if (completion) completion();
                return;
            }
            self->presentViewController(std::move(screen), animated, std::move(completion));
        };
        return;
    }
    // Unlike a refused queued request, this refusal does not run completion.
    if (presented_ || transitioning_ || screen->presenting_.lock()) {
        base::log("ui: a screen is already presented; ignoring the new presentation");
        return;
    }
    auto& device = Device::current();
    const InterfaceOrientationMask mask = screen->supportedInterfaceOrientations();
    orientationBeforePresenting_ = InterfaceOrientation::Unknown;
    // The device orientation is changed only when the screen does not support the current one, and
    // the old orientation is kept for the dismissal to restore.
    if (!orientationInMask(device.orientation(), mask)) {
        orientationBeforePresenting_ = device.orientation();
        device.setOrientation(screen->preferredInterfaceOrientationForPresentation());
    }

    presented_ = screen;
    screen->presenting_ = weak_from_this();
    screen->beingPresented_ = true;
    transitioning_ = true;

    // The window is searched in this order: the presenter's own window, then the application's
    // window, then the key window. With none found, nothing is added to a window and the
    // presentation finishes at once without animating.
    std::shared_ptr<Window> window;
    if (view_ && view_->window()) window = std::static_pointer_cast<Window>(view_->window()->shared_from_this());
    if (!window) window = SharedApplication::shared().window();
    if (!window) window = Window::keyWindow();
    auto shown = screen->view();
    if (window) {
        const Rect b = window->bounds();
        shown->setFrame(b);
        window->presentOverlay(shown);
    }
    screen->beginAppearanceTransition(true, animated);
    // Screen and presenter both start their transitions before the slide, so viewWillAppear and
    // viewWillDisappear run before any movement.
    const bool coverAppeared = appearance_ != AppearanceState::Disappeared;
    if (coverAppeared) beginAppearanceTransition(false, animated);

    auto self = shared_from_this();
    if (animated && window) {
        const Point end = shown->center();
        // The view starts one window height lower. For example, with end (160, 240) and a 480-high
        // window it starts at (160, 720) and rises to its place.
        View::performWithoutAnimation([&] { shown->setCenter({end.x, end.y + window->bounds().height()}); });
        View::animate(kPresentDuration, [&] { shown->setCenter(end); },
                      [self, screen, completion](bool) { self->finishPresentation(true, screen, self, completion); });
    } else {
        finishPresentation(true, screen, self, std::move(completion));
    }
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    // Called on the presenter, this screen is used. Called on the presented screen, its presenter
    // is used. With neither, completion runs at once.
    auto presenter = presented_ ? shared_from_this() : presenting_.lock();
    if (!presenter) {
        if (completion) completion();
        return;
    }
    auto screen = presenter->presented_;
    // A dismissal requested during a running transition is dropped, and its completion does not
    // run.
    if (presenter->transitioning_) return;
    // Screens presented above the one going away go with it, at once.
    if (screen->presented_) screen->dismissViewController(false);

    presenter->transitioning_ = true;
    screen->beingDismissed_ = true;
    // Puts back the orientation that presenting forced, then resizes the presenter's view to the
    // window bounds, which may have changed with the rotation.
    if (presenter->orientationBeforePresenting_ != InterfaceOrientation::Unknown) {
        Device::current().setOrientation(presenter->orientationBeforePresenting_);
        presenter->orientationBeforePresenting_ = InterfaceOrientation::Unknown;
        if (auto v = presenter->view_) {
            if (auto* w = v->window()) v->setFrame(w->bounds());
        }
    }
    // Marks the screen as moving from its parent for the length of its disappearance calls.
    // finishPresentation clears the mark.
    screen->setMovingFromParent(true);
    screen->beginAppearanceTransition(false, animated);
    presenter->beginAppearanceTransition(true, animated);

    auto shown = screen->view_;
    if (animated && shown && shown->window()) {
        const Point c = shown->center();
        const double h = shown->window()->bounds().height();
        // Slides the view down by one window height from where it stands.
        View::animate(kPresentDuration, [&] { shown->setCenter({c.x, c.y + h}); },
                      [presenter, screen, completion](bool) {
                          presenter->finishPresentation(false, screen, presenter, completion);
                      });
    } else {
        presenter->finishPresentation(false, screen, presenter, std::move(completion));
    }
}

void ViewController::finishPresentation(bool appearing, const std::shared_ptr<ViewController>& presented,
                                        const std::shared_ptr<ViewController>& presenter,
                                        std::function<void()> completion) {
    if (appearing) {
        // The presenter's did-disappear runs before the presented screen's did-appear.
        presenter->endAppearanceTransition();
        presented->endAppearanceTransition();
        presented->beingPresented_ = false;
    } else {
        // The view leaves the window before the did-calls, so viewDidDisappear sees it already
        // removed.
        if (presented->view_) presented->view_->removeFromSuperview();
        presented->endAppearanceTransition();
        presenter->endAppearanceTransition();
        presented->beingDismissed_ = false;
        presented->setMovingFromParent(false);
        presented->presenting_.reset();
        // The link is cleared only if it still points to this screen.
        if (presenter->presented_ == presented) presenter->presented_.reset();
    }
    // transitioning_ is cleared before completion, so the completion itself can present or
    // dismiss.
    presenter->transitioning_ = false;
    if (completion) completion();
    // The queued request runs after the dismissal's completion. std::exchange empties the slot
    // before the call, so the request may queue another one.
    if (!appearing && presenter->presentWhenDismissed_) std::exchange(presenter->presentWhenDismissed_, nullptr)();
}

// 6. Orientation and status bar --------------------------------------------------------------

InterfaceOrientation ViewController::preferredInterfaceOrientationForPresentation() const {
    const auto mask = supportedInterfaceOrientations();
    // Returns the first supported orientation in this fixed order, and Portrait if the mask
    // contains none of them.
    for (auto o : {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeRight,
                   InterfaceOrientation::LandscapeLeft, InterfaceOrientation::PortraitUpsideDown}) {
        if (orientationInMask(o, mask)) return o;
    }
    return InterfaceOrientation::Portrait;
}

void ViewController::setNeedsStatusBarAppearanceUpdate() {
    auto& app = SharedApplication::shared();
    auto top = app.topViewController();
    // The preferences come from the application's top screen. This screen is used only when there
    // is none.
    if (!top) top = shared_from_this();
    app.setStatusBarHidden(top->prefersStatusBarHidden());
    app.setStatusBarStyle(top->preferredStatusBarStyle());
}

// 7. Layout guides ---------------------------------------------------------------------------

double ViewController::topLayoutGuideLength() const {
    // The parent reports the bars above this child. A screen with no parent uses the status bar
    // height.
    if (auto p = parent_.lock()) return p->barHeightAbove(*this);
    return SharedApplication::shared().statusBarHeight();
}

double ViewController::bottomLayoutGuideLength() const {
    if (auto p = parent_.lock()) return p->barHeightBelow(*this);
    return 0;
}

// By default a container hands on its own guide length. A chain of plain parents therefore ends at
// the root's status bar height, for example 20 through any depth.
double ViewController::barHeightAbove(const ViewController&) const { return topLayoutGuideLength(); }
double ViewController::barHeightBelow(const ViewController&) const { return bottomLayoutGuideLength(); }

Rect ViewController::frameForChild(const ViewController&) const { return view_ ? view_->bounds() : Rect(); }

static std::shared_ptr<View> makeGuide() {
    auto guide = std::make_shared<View>();
    // A guide is hidden and takes no touches. It exists only to be placed and read by constraints.
    guide->setHidden(true);
    guide->setUserInteractionEnabled(false);
    return guide;
}

std::shared_ptr<View> ViewController::topLayoutGuide() {
    if (!topGuide_) {
        topGuide_ = makeGuide();
        // Calling view() here may load the view and run viewDidLoad first.
        view()->addSubview(topGuide_);
        updateLayoutGuides();
    }
    return topGuide_;
}

std::shared_ptr<View> ViewController::bottomLayoutGuide() {
    if (!bottomGuide_) {
        bottomGuide_ = makeGuide();
        view()->addSubview(bottomGuide_);
        updateLayoutGuides();
    }
    return bottomGuide_;
}

void ViewController::updateLayoutGuides() {
    if (!view_) return;
    const Rect b = view_->bounds();
    if (topGuide_) {
        // For example, with bounds (0, 0, 320, 480) and a length of 64, the top guide frame is (0,
        // 0, 0, 64).
        const Rect r(0, b.minY(), 0, topLayoutGuideLength());
        // An unchanged frame is not set again.
        if (topGuide_->frame() != r) topGuide_->setFrame(r);
    }
    if (bottomGuide_) {
        const double len = bottomLayoutGuideLength();
        // For example, with a bottom length of 49 in bounds 480 high, the guide frame is (0, 431,
        // 0, 49).
        const Rect r(0, b.maxY() - len, 0, len);
        if (bottomGuide_->frame() != r) bottomGuide_->setFrame(r);
    }
}

// 8. Storyboard ------------------------------------------------------------------------------

std::shared_ptr<ScreenRegistry> ViewController::storyboard() const {
    // The lookup goes through this screen's own registry, then its parent's, then its presenter's,
    // repeating up each chain.
    if (auto own = storyboard_.lock()) return own;
    if (auto p = parent_.lock()) return p->storyboard();
    if (auto presenter = presenting_.lock()) return presenter->storyboard();
    return nullptr;
}

bool ViewController::performSegueWithIdentifier(const std::string& identifier, const std::any& sender) {
    auto registry = storyboard();
    // With no registry anywhere in the chain, the registry named "Main" is used.
    if (!registry) registry = ScreenRegistry::named("Main");
    auto segue = registry->segueNamed(identifier, shared_from_this());
    if (!segue) {
        base::log("ui: no segue named \"%s\" from \"%s\"", identifier.c_str(), storyboardId_.c_str());
        return false;
    }
    // prepareForSegue runs before perform, so the destination is set up before it is shown.
    prepareForSegue(*segue, sender);
    segue->perform();
    return true;
}

}  // namespace ui
