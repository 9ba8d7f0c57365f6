#pragma once
// A network's launch splash (GDT, Baidu): covers the view it was given (the window or a
// container) with its background while it loads, then draws a sample band, reports Shown, and
// closes itself after three seconds with Dismissed. A tap is a click and closes it as well (a GDT
// splash reports WentToBackground in between, as its landing page leaves the app); a failure
// takes the cover away.

#include <memory>

#include "platform/base/TaskGroup.h"
#include "platform/services/AdObject.h"
#include "platform/ui/View.h"

namespace services {

class AdSplash : public AdObject {
public:
    static constexpr double kShowSeconds = 3.0;

    explicit AdSplash(AdNetwork network);
    ~AdSplash() override;

    // The colour behind the splash while it loads (the launch image as a pattern).
    void setBackgroundColor(const ui::Color& colour) { background_ = colour; }
    // Covers `host` with the background at once, loads, and once filled shows the ad over it.
    void loadAndShowIn(const std::shared_ptr<ui::View>& host);
    // The band while it shows.
    std::shared_ptr<ui::View> overlay() const { return overlay_; }

    void fill(const nlohmann::json& items) override;
    void fail(const std::string& reason) override;
    void click() override;
    void dismiss() override;

private:
    std::weak_ptr<ui::View> host_;
    std::shared_ptr<ui::View> overlay_;
    ui::Color background_ = ui::Color::clear();
    base::TaskGroup tasks_;
};

}  // namespace services
