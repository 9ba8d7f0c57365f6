/*
 * Keeps a list of child screens and shows only the selected one's view beneath a tab bar built
 * when the view loads. Bar items, selection and appearance callbacks are kept in step whenever the
 * list or the selection changes. Taps on the bar come back through tapped, which asks the delegate
 * before selecting. The bar hides while the selected navigation stack asks to hide the bottom bar.
 * Layout places the bar along the bottom and the selected child's frame above it.
 */
#include "platform/ui/TabBarController.h"

#include <algorithm>

#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarItem.h"

namespace ui {

const std::shared_ptr<TabBar>& TabBarController::tabBar() {
    // The bar is made in viewDidLoad, so view() is called first for bar_ to be set.
    view();
    return bar_;
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
    // An out-of-range selection, which includes any index when there are no screens, gives null.
    return selected_ < screens_.size() ? screens_[selected_] : nullptr;
}

void TabBarController::viewDidLoad() {
    view()->setBackgroundColor(Color::white());
    bar_ = std::make_shared<TabBar>();
    // The controller owns the bar, so the bar's handler captures the controller weakly to avoid a
    // cycle.
    std::weak_ptr<ViewController> weak = weak_from_this();
    bar_->setSelectHandler([weak](size_t index) {
        if (auto self = std::static_pointer_cast<TabBarController>(weak.lock())) self->tapped(index);
    });
    view()->addSubview(bar_);
    std::vector<std::shared_ptr<TabBarItem>> items;
    for (auto& s : screens_) items.push_back(s->tabBarItem());
    bar_->setItems(items);
    // -1 tells the bar that nothing is selected when there are no screens.
    bar_->setSelectedIndex(screens_.empty() ? -1 : static_cast<int>(selected_));
    showSelected();
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> screens, bool) {
    // Null entries are dropped first, so every later step can dereference the screens.
    std::erase(screens, nullptr);
    auto old = selectedViewController();
    auto it = std::find(screens.begin(), screens.end(), old);
    const bool keep = it != screens.end();
    const bool onScreen = appearanceState() == AppearanceState::Appeared;
    // A selected screen that is leaving while the controller is on screen begins disappearing
    // here. It ends after its view is removed below, so it sees a full begin/end pair.
    if (!keep && old && onScreen) old->beginAppearanceTransition(false, false);
    for (auto& s : screens_) {
        if (std::find(screens.begin(), screens.end(), s) == screens.end()) {
            if (s->isViewLoaded()) s->view()->removeFromSuperview();
            if (!keep && s == old && onScreen) s->endAppearanceTransition();
            s->removeFromParentViewController();
        }
    }
    for (auto& s : screens) addChildViewController(s);
    screens_ = std::move(screens);
    // Example: old list A B C with B selected and new list C B keeps B, now at index 1. A new list
    // without B selects index 0.
    selected_ = keep ? static_cast<size_t>(it - screens_.begin()) : 0;
    if (bar_) {
        std::vector<std::shared_ptr<TabBarItem>> items;
        for (auto& s : screens_) items.push_back(s->tabBarItem());
        bar_->setItems(items);
        bar_->setSelectedIndex(screens_.empty() ? -1 : static_cast<int>(selected_));
    }
    if (isViewLoaded()) showSelected();
    auto now = selectedViewController();
    // The new selection gets an appear pair only when the selection changed while the controller
    // is on screen. Begin and end run back to back, unanimated.
    if (!keep && now && onScreen) {
        now->beginAppearanceTransition(true, false);
        now->endAppearanceTransition();
    }
    updateTabBarVisibility();
}

void TabBarController::setSelectedIndex(size_t index) {
    // An out-of-range or unchanged index does nothing, so reselecting fires no appearance calls.
    if (index >= screens_.size() || index == selected_) return;
    auto old = selectedViewController();
    auto now = screens_[index];
    now->loadViewIfNeeded();
    const bool onScreen = appearanceState() == AppearanceState::Appeared;
    // Both transitions begin before the swap and end after it, so each screen's callbacks bracket
    // the view change.
    if (onScreen) {
        old->beginAppearanceTransition(false, false);
        now->beginAppearanceTransition(true, false);
    }
    selected_ = index;
    if (bar_) bar_->setSelectedIndex(static_cast<int>(index));
    if (isViewLoaded()) showSelected();
    if (onScreen) {
        old->endAppearanceTransition();
        now->endAppearanceTransition();
    }
    updateTabBarVisibility();
}

void TabBarController::setSelectedViewController(const std::shared_ptr<ViewController>& screen) {
    auto it = std::find(screens_.begin(), screens_.end(), screen);
    if (it != screens_.end()) setSelectedIndex(static_cast<size_t>(it - screens_.begin()));
}

void TabBarController::tapped(size_t index) {
    if (index >= screens_.size()) return;
    auto screen = screens_[index];
    if (auto d = delegate_.lock()) {
        // Only an explicit false vetoes. A nullopt answer, or no delegate at all, lets the tap
        // select.
        if (d->shouldSelectViewController(*this, *screen) == false) return;
    }
    setSelectedIndex(index);
    // didSelect also runs when the tapped tab was already selected, because only setSelectedIndex
    // returns early.
    if (auto d = delegate_.lock()) d->didSelectViewController(*this, *screen);
}

void TabBarController::showSelected() {
    auto now = selectedViewController();
    for (auto& s : screens_) {
        // Another screen's view is removed only when it sits directly in this view; views placed
        // elsewhere are left alone.
        if (s != now && s->isViewLoaded() && s->view()->superview() == view()) s->view()->removeFromSuperview();
    }
    if (!now) return;
    auto v = now->view();
    v->setFrame(frameForChild(*now));
    // The child goes below the bar so the bar stays on top of it.
    if (v->superview() != view()) view()->insertSubviewBelow(v, bar_.get());
}

void TabBarController::updateTabBarVisibility() {
    auto nav = std::dynamic_pointer_cast<NavigationController>(selectedViewController());
    const bool hidden = nav && nav->wantsBottomBarHidden();
    // Only a change in hidden state does anything. A selection that is not a navigation controller
    // always shows the bar.
    if (hidden == tabBarHidden_) return;
    tabBarHidden_ = hidden;
    // The controller, the selected screen and its top screen are all marked for layout, since the
    // bottom inset from barHeightBelow changes.
    if (isViewLoaded()) view()->setNeedsLayout();
    if (auto s = selectedViewController(); s && s->isViewLoaded()) s->view()->setNeedsLayout();
    if (nav) {
        if (auto top = nav->topViewController(); top && top->isViewLoaded()) top->view()->setNeedsLayout();
    }
}

void TabBarController::viewDidLayoutSubviews() {
    const Rect b = view()->bounds();
    // The bar is 49 high along the bottom; in a 568-high view its top is at 519. This needs bar_,
    // which exists only after viewDidLoad.
    bar_->setFrame({0, b.height() - TabBar::kHeight, b.width(), TabBar::kHeight});
    bar_->setHidden(tabBarHidden_);
    if (auto s = selectedViewController(); s && s->isViewLoaded()) {
        s->view()->setFrame(frameForChild(*s));
        s->updateLayoutGuides();
    }
}

std::vector<std::shared_ptr<ViewController>> TabBarController::appearanceChildren() const {
    // Only the selected screen receives forwarded appearance calls.
    if (auto s = selectedViewController()) return {s};
    return {};
}

double TabBarController::barHeightBelow(const ViewController&) const {
    // Children see the bar's height plus this controller's own bottom guide, or just the guide
    // while the bar is hidden.
    return (tabBarHidden_ ? 0 : TabBar::kHeight) + bottomLayoutGuideLength();
}

}  // namespace ui
