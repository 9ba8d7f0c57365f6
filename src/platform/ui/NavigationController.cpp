/*
 * Keeps the stack of child screens and sends each change through transition(). Push, pop, popTo
 * and setViewControllers first run any pending finish, then edit stack_. transition() then places
 * the new top's view, refreshes the bar and the tab bar, and begins the appearance calls. It
 * stores the closing steps in pendingFinish_: removing the old view, ending appearance, clearing
 * the moving flags and detaching leaving screens. These run at once when there is no slide, or on
 * the slide's completion if transitionId_ still matches.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/ui/NavigationItem.h"
#include "platform/ui/TabBarController.h"

namespace ui {

std::shared_ptr<NavigationController> NavigationController::make(std::shared_ptr<ViewController> root) {
    auto nav = std::make_shared<NavigationController>();
    // A null root leaves the stack empty.
    if (root) nav->setViewControllers({std::move(root)}, false);
    return nav;
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    auto top = topViewController();
    if (top && top->presentedViewController()) return top->presentedViewController();
    return top;
}

const std::shared_ptr<NavigationBar>& NavigationController::navigationBar() {
    // view() is touched first because bar_ is only made in viewDidLoad.
    view();
    return bar_;
}

void NavigationController::viewDidLoad() {
    view()->setBackgroundColor(Color::white());
    statusBackdrop_ = std::make_shared<View>();
    bar_ = std::make_shared<NavigationBar>();
    view()->addSubview(statusBackdrop_);
    view()->addSubview(bar_);
    // Only the top screen's view is placed; screens below get theirs when they come back to the
    // top.
    for (auto& screen : stack_) {
        if (screen == stack_.back()) placeChild(*screen);
    }
    refreshBar();
}

void NavigationController::placeChild(ViewController& child) {
    if (!isViewLoaded()) return;
    auto v = child.view();
    v->setFrame(frameForChild(child));
    // Child views go beneath the status backdrop, so both bars stay above every screen; a view
    // already in place is not reordered.
    if (v->superview() != view()) view()->insertSubviewBelow(v, statusBackdrop_.get());
    child.updateLayoutGuides();
}

void NavigationController::viewDidLayoutSubviews() {
    const Rect b = view()->bounds();
    const double top = topLayoutGuideLength();
    statusBackdrop_->setFrame({0, 0, b.width(), top});
    // The backdrop takes the bar tint on each layout, so the status area matches the bar.
    statusBackdrop_->setBackgroundColor(bar_->barTintColor());
    statusBackdrop_->setHidden(barHidden_);
    bar_->setFrame({0, top, b.width(), NavigationBar::kHeight});
    bar_->setHidden(barHidden_);
    if (auto t = topViewController(); t && t->isViewLoaded()) {
        // During a slide the top view's centre is being animated, so its frame is left alone;
        // finishPendingTransition() sets it afterwards.
        if (!isTransitioning()) t->view()->setFrame(frameForChild(*t));
        t->updateLayoutGuides();
    }
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    // Only a real change marks layout; the frames themselves change in viewDidLayoutSubviews().
    if (hidden == barHidden_) return;
    barHidden_ = hidden;
    if (isViewLoaded()) {
        view()->setNeedsLayout();
        if (auto t = topViewController(); t && t->isViewLoaded()) t->view()->setNeedsLayout();
    }
}

bool NavigationController::wantsBottomBarHidden() const {
    // The loop starts at 1, so the root's own request never hides the bottom bar.
    for (size_t i = 1; i < stack_.size(); ++i) {
        if (stack_[i]->hidesBottomBarWhenPushed()) return true;
    }
    return false;
}

void NavigationController::refreshBar() {
    // bar_ is null until the view loads; viewDidLoad() calls this again.
    if (!bar_) return;
    std::shared_ptr<NavigationItem> top, below;
    if (!stack_.empty()) top = stack_.back()->navigationItem();
    if (stack_.size() > 1) below = stack_[stack_.size() - 2]->navigationItem();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The back handler holds the controller weakly and pops with animation.
    bar_->setItems(top, below, [weak] {
        if (auto self = std::static_pointer_cast<NavigationController>(weak.lock())) self->popViewControllerAnimated(true);
    });
    bar_->setNeedsLayout();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::appearanceChildren() const {
    // No child is listed during a slide, since transition() makes those appearance calls itself.
    if (stack_.empty() || isTransitioning()) return {};
    return {stack_.back()};
}

double NavigationController::barHeightAbove(const ViewController&) const {
    return topLayoutGuideLength() + (barHidden_ ? 0 : NavigationBar::kHeight);
}

double NavigationController::barHeightBelow(const ViewController&) const { return bottomLayoutGuideLength(); }

bool NavigationController::shouldAutorotate() const {
    auto t = topViewController();
    return t ? t->shouldAutorotate() : ViewController::shouldAutorotate();
}

InterfaceOrientationMask NavigationController::supportedInterfaceOrientations() const {
    auto t = topViewController();
    return t ? t->supportedInterfaceOrientations() : ViewController::supportedInterfaceOrientations();
}

bool NavigationController::prefersStatusBarHidden() const {
    auto t = topViewController();
    return t ? t->prefersStatusBarHidden() : false;
}

StatusBarStyle NavigationController::preferredStatusBarStyle() const {
    auto t = topViewController();
    return t ? t->preferredStatusBarStyle() : StatusBarStyle::Default;
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> screen, bool animated) {
    // A null screen or one already in the stack is ignored.
    if (!screen || std::find(stack_.begin(), stack_.end(), screen) != stack_.end()) return;
    finishPendingTransition();
    auto from = topViewController();
    addChildViewController(screen);
    stack_.push_back(screen);
    screen->setMovingToParent(true);
    // A push slides only when there was a screen to slide from.
    transition(from, {}, true, animated && from != nullptr);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    finishPendingTransition();
    // The root is never popped; the call then returns null without changing the stack.
    if (stack_.size() <= 1) return nullptr;
    auto from = stack_.back();
    stack_.pop_back();
    transition(from, {from}, false, animated);
    return from;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& screen, bool animated) {
    finishPendingTransition();
    auto it = std::find(stack_.begin(), stack_.end(), screen);
    // A screen not in the stack, or one already on top, changes nothing and returns an empty list.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    std::vector<std::shared_ptr<ViewController>> leaving(it + 1, stack_.end());
    auto from = stack_.back();
    // Popping to B in A B C D leaves A B, with C and D leaving and D as the slide's source.
    stack_.erase(it + 1, stack_.end());
    transition(from, leaving, false, animated);
    return leaving;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> screens, bool animated) {
    finishPendingTransition();
    // Null screens are dropped before any comparison.
    std::erase(screens, nullptr);
    auto from = topViewController();
    std::vector<std::shared_ptr<ViewController>> leaving;
    for (auto& old : stack_) {
        if (std::find(screens.begin(), screens.end(), old) == screens.end()) leaving.push_back(old);
    }
    for (auto& s : screens) addChildViewController(s);
    // The move counts as forward only when there was no top or the old top is absent from the new
    // list.
    const bool forward = from == nullptr || std::find(screens.begin(), screens.end(), from) == screens.end();
    stack_ = std::move(screens);
    // With the same top there is no slide and no appearance call: leaving screens are only
    // detached.
    if (topViewController() == from) {
        for (auto& l : leaving) l->removeFromParentViewController();
        refreshBar();
        return;
    }
    if (topViewController()) topViewController()->setMovingToParent(forward);
    transition(from, leaving, forward, animated && from != nullptr);
}

void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      std::vector<std::shared_ptr<ViewController>> leaving, bool forward,
                                      bool animated) {
    auto to = topViewController();
    // Only a stack that has appeared makes appearance calls; otherwise the top hears of it when
    // the stack appears.
    const bool onScreen = appearanceState() == AppearanceState::Appeared;
    animated = animated && onScreen && isViewLoaded();
    for (auto& l : leaving) l->setMovingFromParent(true);

    if (isViewLoaded() && to) {
        placeChild(*to);
        // When going back, the revealed view goes beneath the leaving one, which slides off above
        // it.
        if (!forward && from && from->isViewLoaded()) view()->insertSubviewBelow(to->view(), from->view().get());
    }
    refreshBar();
    // The tab bar rechecks visibility because the new stack may change wantsBottomBarHidden().
    if (auto tabs = tabBarController()) tabs->updateTabBarVisibility();

    if (onScreen) {
        if (from) from->beginAppearanceTransition(false, animated);
        if (to) to->beginAppearanceTransition(true, animated);
    }
    // Each transition gets a new id, so a completion from an older slide finds a different id and
    // does nothing.
    const uint64_t id = ++transitionId_;
    // Neither the pending step nor the slide's completion keeps the controller: one dropped
    // mid-slide goes with its whole stack.
    pendingFinish_ = [from, to, leaving, onScreen] {
        // The old top's view leaves only if that screen is not still the top.
        if (from && from != to && from->isViewLoaded()) from->view()->removeFromSuperview();
        if (onScreen) {
            if (from) from->endAppearanceTransition();
            if (to) to->endAppearanceTransition();
        }
        if (to) to->setMovingToParent(false);
        for (auto& l : leaving) {
            l->setMovingFromParent(false);
            l->removeFromParentViewController();
        }
    };
    // Without a slide (off screen, view not loaded, or a missing end), the closing steps run at
    // once.
    if (!animated || !from || !to) {
        finishPendingTransition();
        return;
    }
    const double w = view()->bounds().width();
    auto toView = to->view();
    auto fromView = from->view();
    const Point toEnd = toView->center();
    const Point fromStart = fromView->center();
    // For w = 320, a pushed view starts 320 to the right while the old one ends about 107 to the
    // left; going back reverses this.
    View::performWithoutAnimation([&] { toView->setCenter({toEnd.x + (forward ? w : -w / 3), toEnd.y}); });
    View::animate(kSlideDuration,
                  [&] {
                      toView->setCenter(toEnd);
                      fromView->setCenter({fromStart.x + (forward ? -w / 3 : w), fromStart.y});
                  },
                  [weak = std::weak_ptr<NavigationController>(
                       std::static_pointer_cast<NavigationController>(shared_from_this())),
                   id](bool) {
                      // The completion holds the controller weakly, so a controller that is gone
                      // ends nothing.
                      auto self = weak.lock();
                      if (self && self->transitionId_ == id) self->finishPendingTransition();
                  });
}

void NavigationController::finishPendingTransition() {
    if (!pendingFinish_) return;
    // pendingFinish_ is cleared before the steps run, so a push or pop from inside their
    // life-cycle calls finds nothing pending.
    auto finish = std::move(pendingFinish_);
    pendingFinish_ = nullptr;
    finish();
    // The top view gets its proper frame back after the slide has moved its centre.
    if (auto t = topViewController(); t && t->isViewLoaded() && isViewLoaded()) t->view()->setFrame(frameForChild(*t));
}

}  // namespace ui
