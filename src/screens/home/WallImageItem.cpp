/*
 * Builds carousel pages: an aspect-filled image view with two hidden ad marks, a grey text tag at
 * the top left and an icon at the top right. loadingImg and endLoading bracket an image load
 * through the shared loader. The loading flag keeps a second load from starting while one is still
 * running.
 */
#include "screens/home/WallImageItem.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageLoader.h"

std::shared_ptr<WallImageItem> WallImageItem::initWithFrame(const ui::Rect& frame) {
    auto item = std::make_shared<WallImageItem>();
    item->setFrame(frame);
    item->setClipsToBounds(true);
    item->setContentMode(ui::ContentMode::ScaleAspectFill);
    // buildSelf reads frame().width() to place the icon, so it runs after setFrame.
    item->buildSelf();
    return item;
}

void WallImageItem::buildSelf() {
    lb_ad_sign = std::make_shared<ui::Label>();
    lb_ad_sign->setFrame({0, 5, 35, 18});
    lb_ad_sign->setText("广告");
    lb_ad_sign->setBackgroundColor(ui::Color::rgb(150, 150, 150, 0.8));
    lb_ad_sign->setTextColor(ui::Color::white());
    lb_ad_sign->setTextAlignment(ui::TextAlignment::Center);
    lb_ad_sign->setFont(ui::Font::systemFont(12));
    lb_ad_sign->setHidden(true);
    addSubview(lb_ad_sign);
    img_ad_sign = std::make_shared<ui::ImageView>(ui::Image::named("icon_ad_sign_gdt"));
    // The icon hugs the top right corner: on a 320-wide page it starts at x 302.
    img_ad_sign->setFrame({frame().width() - 18, 0, 18, 13});
    img_ad_sign->setHidden(true);
    addSubview(img_ad_sign);
}

void WallImageItem::adSignDisplay(bool show) {
    lb_ad_sign->setHidden(!show);
    img_ad_sign->setHidden(!show);
}

void WallImageItem::loadingImg() {
    if (loading) return;
    loading = true;
    // The completion holds only a weak reference, so it does not keep the page alive. It clears
    // the flag whatever the load's result, which lets a later call try again.
    std::weak_ptr<WallImageItem> weak = std::static_pointer_cast<WallImageItem>(shared_from_this());
    ui::ImageLoader::shared().setImageWithURL(
        std::static_pointer_cast<ui::ImageView>(shared_from_this()), imageUrlStr, ui::Image::named(placeholder),
        ui::ImageLoaderOption::RetryFailed, [weak](auto, auto, const std::string&) {
            if (auto self = weak.lock()) self->loading = false;
        });
}

void WallImageItem::endLoading() {
    // loading is reset here as well, so the next loadingImg is not stopped by its early return.
    ui::ImageLoader::shared().cancelCurrentImageLoad(*this);
    setImage(nullptr);
    loading = false;
}
