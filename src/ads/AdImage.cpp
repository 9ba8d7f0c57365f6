#include "ads/AdImage.h"

#include "platform/base/Log.h"
#include "platform/ui/ImageLoader.h"

bool AdImage::isWebAddress(const std::string& url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

void AdImage::load(const std::shared_ptr<ui::ImageView>& view, const std::string& url) {
    if (!view) return;
    if (!isWebAddress(url)) {
        if (!url.empty()) base::log("ad image address refused: %s", url.c_str());
        return;
    }
    ui::ImageLoader::shared().setImageWithURL(view, url);
}
