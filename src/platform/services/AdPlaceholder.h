#pragma once
// The views the ad stand-ins draw in place of a network's ad: plain, and always marked as a
// local sample so nobody takes them for a real ad.

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace services {

class AdPlaceholder {
public:
    // A strip filling `frame` with the network's name: the banner.
    static std::shared_ptr<ui::View> banner(const ui::Rect& frame, const std::string& text);
    // A dark card centred on a dimmed full-size view, with a close button (identifier
    // "ad_sample_close") that runs `onClose` and a tap on the card that runs `onTap`.
    static std::shared_ptr<ui::View> card(const ui::Rect& bounds, const std::string& text,
                                          std::function<void()> onTap, std::function<void()> onClose);
    // A label in the lower part of a full-size clear view, over whatever lies below: the splash.
    static std::shared_ptr<ui::View> splash(const ui::Rect& bounds, const std::string& text, std::function<void()> onTap);
};

}  // namespace services
