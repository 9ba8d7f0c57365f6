/*
 * Places a slot's banner view under a screen's top layout guide and moves the given top
 * constraints by the banner height; a failed load or a closed banner sets them back to 0. loaded
 * detaches a different view shown earlier before adding the new one. remove takes the view out of
 * its superview, while closed only drops the reference.
 */
#include "ads/TopBanner.h"

#include "ads/AdHandle.h"
#include "platform/base/Log.h"
#include "platform/ui/VisualFormat.h"

namespace {

// Every non-null constraint gets the same constant; null entries in the list are skipped.
void shift(const TopBanner::Shifts& shifts, double height) {
    for (const auto& constraint : shifts) {
        if (constraint) constraint->setConstant(height);
    }
}

}  // namespace

void TopBanner::loaded(ui::ViewController& screen, AdHandle& ad, const std::optional<base::Error>& error,
                       const Shifts& shifts) {
    if (error) {
        base::log("%s", error->description.c_str());
        shift(shifts, 0);
        remove();
        return;
    }
    auto view = ad.adView();
    // A load that yields no view changes nothing: the constraints and the current banner stay as
    // they are.
    if (!view) return;
    // Only a different view is detached first; the same view is added again in place.
    if (adView_ && adView_ != view) remove();
    adView_ = view;
    adView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    screen.view()->addSubview(adView_);
    const double height = AdHandle::bannerHeight();
    shift(shifts, height);
    const ui::VisualFormat::Views views{{"adView", adView_}, {"topGuide", screen.topLayoutGuide()}};
    // "|[adView]|" pins both side edges to the screen's view. The vertical format stacks the
    // banner right under the top guide at the banner height, so a height of 50 puts each shifted
    // table 50 lower.
    screen.view()->addConstraints(ui::VisualFormat::constraints("|[adView]|", 0, {}, views));
    screen.view()->addConstraints(
        ui::VisualFormat::constraints("V:[topGuide][adView(==height)]", 0, {{"height", height}}, views));
}

// The slot has already taken the view away, so this only drops the reference and does not remove
// it from a superview.
void TopBanner::closed(const Shifts& shifts) {
    shift(shifts, 0);
    adView_.reset();
}

void TopBanner::remove() {
    if (adView_) adView_->removeFromSuperview();
    adView_.reset();
}
