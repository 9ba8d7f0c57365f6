#pragma once
// Pull to refresh: a header above a scroll view's content. Pulling past its height and letting
// go, or beginRefreshing from code, shows it (the content moves down by its height) and runs
// the action on the next pass of the main loop; endRefreshing hides it and keeps the time of
// the refresh in the user defaults under the control's key.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace ui {

enum class RefreshState { Idle, Pulling, Refreshing };

class RefreshControl : public View, public ScrollViewDelegate {
public:
    static constexpr double kHeight = 54;

    // Puts a header on `scrollView`; `dateKey` names where the last refresh time is kept.
    static std::shared_ptr<RefreshControl> addToScrollView(const std::shared_ptr<ScrollView>& scrollView,
                                                           std::function<void()> action, const std::string& dateKey);

    RefreshState state() const { return state_; }
    bool isRefreshing() const { return state_ == RefreshState::Refreshing; }
    void beginRefreshing();
    void endRefreshing();
    // Seconds since 1970 of the last ended refresh, from the user defaults.
    std::optional<double> lastUpdatedTime() const;
    const std::string& dateKey() const { return dateKey_; }
    const std::shared_ptr<Label>& statusLabel() const { return status_; }

    void scrollViewDidScroll(ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(ScrollView& scrollView) override;
    void scrollViewDidEndDraggingWillDecelerate(ScrollView& scrollView, bool decelerate) override;
    void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) override;
    void layoutSubviews() override;

private:
    void setState(RefreshState state);

    std::weak_ptr<ScrollView> scrollView_;
    std::function<void()> action_;
    std::string dateKey_;
    RefreshState state_ = RefreshState::Idle;
    std::shared_ptr<Label> status_;
    double insetBefore_ = 0;
    // The slide that opens the header is still running: a refresh that ends meanwhile turns it
    // back, or it would finish at the open position after the header has closed.
    bool sliding_ = false;
};

}  // namespace ui
