/*
 * A header placed just above the content at y = -kHeight that observes its scroll view. While a
 * drag runs, the pulled distance picks Idle or Pulling. Letting go in Pulling calls
 * beginRefreshing, which widens the top inset by kHeight, slides the header into view and posts
 * the action. endRefreshing restores the saved inset, slides back when needed and, for a non-empty
 * key, stores the time.
 */
#include "platform/ui/RefreshControl.h"

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"

namespace ui {

std::shared_ptr<RefreshControl> RefreshControl::addToScrollView(const std::shared_ptr<ScrollView>& scrollView,
                                                                std::function<void()> action, const std::string& dateKey) {
    auto control = std::make_shared<RefreshControl>();
    control->scrollView_ = scrollView;
    control->action_ = std::move(action);
    control->dateKey_ = dateKey;
    control->status_ = std::make_shared<Label>();
    control->status_->setFont(Font::boldSystemFont(14));
    control->status_->setTextColor(Color::grey(0.35));
    control->status_->setTextAlignment(TextAlignment::Center);
    control->addSubview(control->status_);
    control->setState(RefreshState::Idle);
    if (scrollView) {
        control->setFrame({0, -kHeight, scrollView->bounds().width(), kHeight});
        scrollView->addSubview(control);
        scrollView->addScrollObserver(std::static_pointer_cast<RefreshControl>(control));
    }
    return control;
}

void RefreshControl::setState(RefreshState state) {
    state_ = state;
    switch (state) {
    case RefreshState::Idle: status_->setText("下拉可以刷新"); break;
    case RefreshState::Pulling: status_->setText("松开立即刷新"); break;
    case RefreshState::Refreshing: status_->setText("正在刷新数据中..."); break;
    }
}

void RefreshControl::layoutSubviews() { status_->setFrame(bounds()); }

void RefreshControl::scrollViewDidScroll(ScrollView& scrollView) {
    if (auto sv = scrollView_.lock()) {
        // The scroll view's width can change after the header is made, so each scroll fits the
        // header to it again.
        if (frame().width() != sv->bounds().width()) setFrame({0, -kHeight, sv->bounds().width(), kHeight});
    }
    // Only an active drag changes the state; a refresh keeps its label until endRefreshing.
    if (state_ == RefreshState::Refreshing || !scrollView.isDragging()) return;
    const double pulled = -(scrollView.contentOffset().y + scrollView.contentInset().top);
    // With a top inset of 64 and an offset y of -130, pulled is 66, which is past 54, so the state
    // becomes Pulling.
    setState(pulled > kHeight ? RefreshState::Pulling : RefreshState::Idle);
}

void RefreshControl::scrollViewWillBeginDragging(ScrollView&) { sliding_ = false; }

void RefreshControl::scrollViewDidEndDraggingWillDecelerate(ScrollView&, bool) {
    // Starting the slide here sets the scroll view moving, so the scroll view skips its own
    // deceleration after this call.
    if (state_ == RefreshState::Pulling) beginRefreshing();
}

void RefreshControl::scrollViewDidEndScrollingAnimation(ScrollView&) { sliding_ = false; }

void RefreshControl::beginRefreshing() {
    if (state_ == RefreshState::Refreshing) return;
    setState(RefreshState::Refreshing);
    if (auto sv = scrollView_.lock()) {
        EdgeInsets inset = sv->contentInset();
        insetBefore_ = inset.top;
        inset.top += kHeight;
        sv->setContentInset(inset);
        // -inset.top is the new minimum offset, which brings the header fully into view.
        sv->setContentOffset({sv->contentOffset().x, -inset.top}, true);
        sliding_ = true;
    }
    // The pointer is weak, so nothing is called if the control is destroyed or the refresh ends
    // before the posted task runs.
    std::weak_ptr<View> weak = weak_from_this();
    base::postToMain([weak] {
        auto self = std::static_pointer_cast<RefreshControl>(weak.lock());
        if (self && self->state_ == RefreshState::Refreshing && self->action_) {
            // A copy is called so the callable stays alive even if it replaces action_.
            auto action = self->action_;
            action();
        }
    });
}

void RefreshControl::endRefreshing() {
    if (state_ != RefreshState::Refreshing) return;
    setState(RefreshState::Idle);
    if (!dateKey_.empty()) {
        auto& defaults = base::UserDefaults::standard();
        defaults.setObject(dateKey_, base::Clock::now());
        defaults.synchronize();
    }
    if (auto sv = scrollView_.lock()) {
        EdgeInsets inset = sv->contentInset();
        inset.top = insetBefore_;
        sv->setContentInset(inset);
        const Point min = sv->minimumContentOffset();
        // Slides to the restored minimum while the opening slide is still running or while the
        // content sits above that minimum: a minimum of -64 with an offset of -118 moves to -64.
        if (sliding_ || sv->contentOffset().y < min.y) sv->setContentOffset({sv->contentOffset().x, min.y}, true);
    }
    sliding_ = false;
}

std::optional<double> RefreshControl::lastUpdatedTime() const {
    auto value = base::UserDefaults::standard().objectForKey(dateKey_);
    // A missing or non-numeric entry gives no time.
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

}  // namespace ui
