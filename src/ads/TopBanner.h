#pragma once
// A banner slot's view pinned right under a screen's top layout guide, full width, at the banner
// height (AdHandle::bannerHeight); the screen's tables move down by the same height through their
// top constraints, and back to 0 when the banner fails or closes.
//
//   banner_.loaded(*this, ad, error, {tbConstraintTop});    from loadAdCompleted
//   banner_.closed({tbConstraintTop});                       from adViewDidClose
//
// The search, channels and ranked-list screens share it.

#include <memory>
#include <optional>
#include <vector>

#include "platform/base/Error.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

class AdHandle;

class TopBanner {
public:
    using Shifts = std::vector<std::shared_ptr<ui::LayoutConstraint>>;

    // A load without an error places the slot's banner; with one, the error is logged and the
    // banner shown until now goes away.
    void loaded(ui::ViewController& screen, AdHandle& ad, const std::optional<base::Error>& error, const Shifts& shifts);
    // The slot took its own view away.
    void closed(const Shifts& shifts);

    // The banner container while one shows.
    const std::shared_ptr<ui::View>& adView() const { return adView_; }

private:
    void remove();
    std::shared_ptr<ui::View> adView_;
};
