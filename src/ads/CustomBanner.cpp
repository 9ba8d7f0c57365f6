/*
 * Draws a native ad as a banner-sized view and turns taps into clicks. init builds the shared
 * object before prepare runs, and prepare sizes the view to the screen width and bannerHeight and
 * adds the tap handler. createAdContent then keeps the content, adds the image and attaches
 * imNative_. bannerClose unbinds imNative_ and removes the view.
 */
#include "ads/CustomBanner.h"

#include "ads/AdHandle.h"
#include "ads/AdImage.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/VisualFormat.h"
#include "util/Reply.h"
#include "util/UIView_AutoLayoutView.h"

std::shared_ptr<CustomBanner> CustomBanner::init() {
    auto banner = std::make_shared<CustomBanner>();
    // prepare needs shared_from_this, which works only once a shared_ptr owns the banner, so it
    // cannot run from the constructor.
    banner->prepare();
    return banner;
}

void CustomBanner::prepare() {
    setFrame(ui::Rect(0, 0, ui::Screen::main().bounds().width(), AdHandle::bannerHeight()));
    setUserInteractionEnabled(true);
    // The banner is held weakly so that the handler does not keep it alive; a tap that comes after
    // the banner is released does nothing.
    std::weak_ptr<CustomBanner> weak = std::static_pointer_cast<CustomBanner>(shared_from_this());
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->nativeBannerDidClick();
    }));
}

void CustomBanner::createAdContent(const nlohmann::json& content) {
    nativeAdData_ = content;
    img_ad = newAutoLayoutView<ui::ImageView>();
    img_ad->setBackgroundColor(ui::Color::rgb(229, 229, 229));
    img_ad->setContentMode(ui::ContentMode::ScaleAspectFit);
    addSubview(img_ad);
    addConstraints(ui::VisualFormat::constraints("V:|[img_ad]|", 0, {}, {{"img_ad", img_ad}}));
    addConstraint(ui::LayoutConstraint::make(img_ad, ui::LayoutAttribute::CenterX, ui::LayoutRelation::Equal,
                                             shared_from_this(), ui::LayoutAttribute::CenterX));
    // Only type 2 content gets a picture loaded here, read from screenshots.url.
    if (nativeAdType_ == 2) {
        const Reply data(nativeAdData_);
        AdImage::load(img_ad, data["screenshots"]["url"].text());
    }
    if (imNative_) imNative_->attachAd(nullptr, shared_from_this());
}

void CustomBanner::nativeBannerDidClick() {
    if (nativeAdType_ == 2) {
        const Reply data(nativeAdData_);
        if (auto landing = data["landingURL"].string()) {
            auto& application = ui::SharedApplication::shared();
            if (application.canOpenURL(*landing)) application.openURL(*landing);
        }
        if (imNative_) imNative_->clickAd(nullptr);
    }
    // The owner hears of every tap, whatever the content type.
    if (auto delegate = delegate_.lock()) delegate->customBannerDidClick(*this);
}

void CustomBanner::bannerClose() {
    if (imNative_) imNative_->unbind();
    imNative_.reset();
    nativeAdData_ = nullptr;
    removeFromSuperview();
}
