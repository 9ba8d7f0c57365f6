#pragma once
// A network's interstitial: loads, then covers the presenting screen's window with a dark sample
// card and a close button when presented. Closing sends Dismissed; a tap on the card is a click.

#include <memory>

#include "platform/services/AdObject.h"
#include "platform/ui/ViewController.h"

namespace services {

class AdInterstitial : public AdObject {
public:
    explicit AdInterstitial(AdNetwork network);
    ~AdInterstitial() override;

    // Shows the card over the screen's window; false (nothing shown) unless the ad is ready.
    bool presentFromRootViewController(const std::shared_ptr<ui::ViewController>& root);
    // The card while it shows.
    std::shared_ptr<ui::View> overlay() const { return overlay_; }

    void dismiss() override;

private:
    std::shared_ptr<ui::View> overlay_;
};

}  // namespace services
