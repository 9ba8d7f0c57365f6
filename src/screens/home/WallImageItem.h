#pragma once
// One page of the image carousel: the picture, and the ad signs shown on an ad page.

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class WallImageItem : public ui::ImageView {
public:
    static std::shared_ptr<WallImageItem> initWithFrame(const ui::Rect& frame);

    // Starts loading imageUrlStr unless a load of this view is already running.
    void loadingImg();
    // Clears the picture; a load still running no longer shows.
    void endLoading();
    void adSignDisplay(bool show);

    std::string imageUrlStr;
    std::string placeholder;
    bool loading = false;
    // The page this view was last placed at.
    int64_t page = -1;

    std::shared_ptr<ui::Label> lb_ad_sign;
    std::shared_ptr<ui::ImageView> img_ad_sign;

private:
    void buildSelf();
};
