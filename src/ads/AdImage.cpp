/*
 * Loads an ad picture only through the address form base::WebAddress::of gives; a null view or a
 * refused address leaves the view as it was.
 */
#include "ads/AdImage.h"

#include "platform/base/Log.h"
#include "platform/base/WebAddress.h"
#include "platform/ui/ImageLoader.h"

bool AdImage::isWebAddress(const std::string& url) { return base::WebAddress::of(url).has_value(); }

void AdImage::load(const std::shared_ptr<ui::ImageView>& view, const std::string& url) {
    if (!view) return;
    const auto address = base::WebAddress::of(url);
    if (!address) {
        // Empty addresses are refused without a log line.
        if (!url.empty()) base::log("ad image address refused: %s", url.c_str());
        return;
    }
    ui::ImageLoader::shared().setImageWithURL(view, *address);
}
