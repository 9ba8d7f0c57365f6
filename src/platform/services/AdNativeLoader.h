#pragma once
// A network's native ads: the GDT and Baidu native loaders and the InMobi native object. The app
// draws the items itself and tells the network of impressions and clicks.
//
// Items (each a JSON object; tests may fill with their own):
//   GDT     {"title", "desc", "icon", kGdtImageKey: image address}
//   Baidu   {"title", "text", "iconImageURLString", "mainImageURLString",
//            "materialType": 0 image | 2 web page, "expired": bool}
//   InMobi  one content text: {"screenshots": {"url": ...}, "landingURL": ...} as JSON text
// The placeholder items have no image address, so the app's image boxes stay grey.

#include <memory>
#include <string>

#include "platform/services/AdObject.h"
#include "platform/ui/View.h"

namespace services {

class AdNativeLoader : public AdObject {
public:
    // Key of the image address in a GDT item's properties.
    static constexpr const char* kGdtImageKey = "img";

    explicit AdNativeLoader(AdNetwork network);
    ~AdNativeLoader() override;

    // The items of the last fill (an array; empty before).
    const nlohmann::json& items() const { return items_; }
    // InMobi: the ad's content as JSON text ("" before a fill).
    std::string content() const;

    // The app shows an item: GDT attaches it to a view, InMobi binds its object to a view,
    // Baidu tracks the impression of its view.
    void attachAd(const nlohmann::json& item, const std::shared_ptr<ui::View>& view);
    // InMobi: the view no longer shows the ad.
    void unbind();
    // The app reports a tap on an item (GDT click, InMobi report): its landing page is recorded.
    void clickAd(const nlohmann::json& item);

    void fill(const nlohmann::json& items) override;
    // The user comes back from the landing page.
    void dismiss() override;

private:
    nlohmann::json placeholderItems() const;
    nlohmann::json items_ = nlohmann::json::array();
    std::weak_ptr<ui::View> bound_;
};

}  // namespace services
