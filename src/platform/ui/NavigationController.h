#pragma once
// A stack of screens under a navigation bar: push and pop, animated or not, with the life-cycle
// calls of both screens in order (the leaving screen's will-disappear, the coming screen's
// will-appear, then after the slide did-disappear and did-appear).
//
// While the stack itself is not on screen, pushes and pops only change the stack; the top
// screen hears of appearing when the stack does. A push or pop during a running slide first
// completes that slide.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

namespace ui {

class NavigationController : public ViewController {
public:
    static constexpr double kSlideDuration = 0.35;

    static std::shared_ptr<NavigationController> make(std::shared_ptr<ViewController> root);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    // Replaces the stack; only the old and the new top hear of it.
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> screens, bool animated);
    std::shared_ptr<ViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    // The top screen, or what it presents.
    std::shared_ptr<ViewController> visibleViewController() const;

    void pushViewController(std::shared_ptr<ViewController> screen, bool animated);
    // The popped screen, or none at the root.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& screen,
                                                                     bool animated);

    const std::shared_ptr<NavigationBar>& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    // True when a screen above the root asks for the bottom bar to hide.
    bool wantsBottomBarHidden() const;
    // Whether a slide is running.
    bool isTransitioning() const { return static_cast<bool>(pendingFinish_); }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    bool shouldAutorotate() const override;
    InterfaceOrientationMask supportedInterfaceOrientations() const override;
    bool prefersStatusBarHidden() const override;
    StatusBarStyle preferredStatusBarStyle() const override;

protected:
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;
    double barHeightAbove(const ViewController& child) const override;
    double barHeightBelow(const ViewController& child) const override;

private:
    // Moves from the shown top `from` to the new top; `leaving` screens leave the stack.
    void transition(const std::shared_ptr<ViewController>& from, std::vector<std::shared_ptr<ViewController>> leaving,
                    bool forward, bool animated);
    void finishPendingTransition();
    void refreshBar();
    void placeChild(ViewController& child);

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<View> statusBackdrop_;
    bool barHidden_ = false;
    std::function<void()> pendingFinish_;
    uint64_t transitionId_ = 0;
};

}  // namespace ui
