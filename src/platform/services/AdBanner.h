#pragma once
// A network's banner: a view of the frame it is given, which shows a sample strip naming the
// network once the banner fills. A Baidu banner reports its impression (Shown) after it loads;
// the others report Loaded. The network's own close button (when the app leaves it on) sends
// Closed.

#include <memory>

#include "platform/services/AdObject.h"
#include "platform/ui/View.h"

namespace services {

class AdBanner : public AdObject {
public:
    AdBanner(AdNetwork network, const ui::Rect& frame);
    ~AdBanner() override;

    const std::shared_ptr<ui::View>& view() const { return view_; }

    void fill(const nlohmann::json& items) override;
    void dismiss() override;

private:
    std::shared_ptr<ui::View> view_;
};

}  // namespace services
