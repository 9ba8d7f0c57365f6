#pragma once
// Pictures of ad items come from outside data: only http and https addresses are loaded (by the
// image loader, which caps their size), in the form base::WebAddress::of gives; anything else
// leaves the view's grey background.

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"

struct AdImage {
    static bool isWebAddress(const std::string& url);
    static void load(const std::shared_ptr<ui::ImageView>& view, const std::string& url);
};
