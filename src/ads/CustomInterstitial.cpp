/*
 * Puts one native item inside a dimmed full-screen overlay and reports its show, tap and close.
 * The calls must come in order: `prepare` builds the box and its chrome, `createAdContent` stores
 * the item and loads its picture for the network type, and `presentAdView` binds the item to that
 * type's loader and adds the overlay to the host. `createAdContent` does nothing if `prepare`
 * never built `view_ad_content`. Taps and the close button reach `interstitialAdClick` and
 * `closeInterstitial` through weak captures. Once `closed_` is set, every entry point returns
 * early.
 */
#include "ads/CustomInterstitial.h"

#include "ads/AdConfig.h"
#include "ads/AdHandle.h"
#include "ads/AdImage.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/VisualFormat.h"
#include "util/CommonFunction.h"
#include "util/Reply.h"
#include "util/UIView_AutoLayoutView.h"

namespace {

using ui::LayoutAttribute;
using ui::LayoutConstraint;
using ui::LayoutRelation;

// An equality constraint between two views' attributes, with multiplier 1 and an optional offset.
std::shared_ptr<LayoutConstraint> pin(const std::shared_ptr<ui::View>& a, LayoutAttribute attr,
                                      const std::shared_ptr<ui::View>& b, LayoutAttribute battr, double constant = 0) {
    return LayoutConstraint::make(a, attr, LayoutRelation::Equal, b, battr, 1.0, constant);
}

// A fixed-size constraint on one attribute, such as width or height, with no second view.
std::shared_ptr<LayoutConstraint> side(const std::shared_ptr<ui::View>& a, LayoutAttribute attr, double constant) {
    return LayoutConstraint::make(a, attr, LayoutRelation::Equal, constant);
}

}  // namespace

// `prepare` calls `shared_from_this`, so the overlay must be owned by a `shared_ptr`; this factory
// provides that.
std::shared_ptr<CustomInterstitial> CustomInterstitial::initWithRootViewController(
    std::shared_ptr<ui::ViewController> root, float btnSize) {
    auto overlay = std::make_shared<CustomInterstitial>();
    overlay->root_ = root;
    overlay->btnSize_ = btnSize;
    overlay->setIdentifier("custom_interstitial");
    return overlay;
}

// Without a live root the overlay stays empty; later `createAdContent` calls then return at once
// because `view_ad_content` is null.
void CustomInterstitial::prepare() {
    auto root = root_.lock();
    if (!root) return;
    auto host = root->view();
    const ui::Rect bounds = host->bounds();
    setFrame(bounds);
    setBackgroundColor(ui::Color(0, 0, 0, 0.5));

    const auto orientation = ui::Device::current().orientation();
    const bool portrait = orientation == ui::InterfaceOrientation::Portrait ||
                          orientation == ui::InterfaceOrientation::PortraitUpsideDown;
    const double w = bounds.width();
    const double h = bounds.height();
    // The box width comes from the shorter screen side. Portrait 375×667 gives width 345 at x 15.
    // Landscape 667×375 also gives width 345, at x (667−345)/2 = 161.
    const double contentWidth = portrait ? w - 30 : h - 30;
    const double contentX = portrait ? 15 : (w - contentWidth) / 2;
    // The height is 56% of the width: 0.56 × 345 ≈ 193.2. The box is then centred vertically by
    // `contentY`.
    const double contentHeight = static_cast<float>(0.56f * static_cast<float>(contentWidth));
    const double contentY = (h - contentHeight) / 2;

    view_ad_content = newAutoLayoutView<ui::View>();
    view_ad_content->setClipsToBounds(true);
    view_ad_content->setUserInteractionEnabled(true);
    addSubview(view_ad_content);
    const ui::VisualFormat::Metrics metrics{
        {"content_x", contentX}, {"content_y", contentY}, {"contentWidth", contentWidth}, {"contentHeight", contentHeight}};
    const ui::VisualFormat::Views views{{"view_ad_content", view_ad_content}};
    // The equal margins on both sides plus the fixed width and height pin the box to the values
    // computed above.
    addConstraints(ui::VisualFormat::constraints("|-content_x-[view_ad_content(==contentWidth)]-content_x-|", 0, metrics, views));
    addConstraints(ui::VisualFormat::constraints("V:|-content_y-[view_ad_content(==contentHeight)]-content_y-|", 0, metrics, views));
    // Weak captures keep the gesture and button closures from holding the overlay alive after it
    // leaves the screen.
    std::weak_ptr<CustomInterstitial> weak = std::static_pointer_cast<CustomInterstitial>(shared_from_this());
    view_ad_content->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->interstitialAdClick();
    }));

    // `AdConfig` turns the requested size into the side length of the square close button.
    const double size = AdConfig::closeButtonSize(btnSize_);
    btn_close = newAutoLayoutView<ui::Button>();
    btn_close->setBackgroundImage(ui::Image::named("ad_cancel"));
    btn_close->setIdentifier("custom_interstitial_close");
    btn_close->addAction(ui::ControlEvent::TouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->closeInterstitial();
    });
    addSubview(btn_close);
    // The close button goes to the box's top-leading corner when the random number from 1 to 10 is
    // at most 5, otherwise to the top-trailing corner. It sits 5 points inside either way.
    const bool closeAtLeading = CommonFunction::randomNumber(1, 10) <= 5;
    addConstraints({side(btn_close, LayoutAttribute::Width, size), side(btn_close, LayoutAttribute::Height, size),
                    pin(btn_close, LayoutAttribute::Top, view_ad_content, LayoutAttribute::Top, 5),
                    closeAtLeading ? pin(btn_close, LayoutAttribute::Leading, view_ad_content, LayoutAttribute::Leading, 5)
                                   : pin(btn_close, LayoutAttribute::Trailing, view_ad_content, LayoutAttribute::Trailing, -5)});

    lb_ad_sign = newAutoLayoutView<ui::Label>();
    lb_ad_sign->setText("广告");
    lb_ad_sign->setTextColor(ui::Color::white());
    lb_ad_sign->setTextAlignment(ui::TextAlignment::Center);
    lb_ad_sign->setFont(ui::Font::systemFont(12));
    lb_ad_sign->setBackgroundColor(ui::Color::rgb(150, 150, 150, 0.8));
    lb_ad_sign->setShadowColor(ui::Color::black());
    lb_ad_sign->setShadowOffset(ui::Size(0.3, 0.3));
    view_ad_content->addSubview(lb_ad_sign);
    // The sign label takes the top corner opposite the close button, so the two never overlap.
    view_ad_content->addConstraints(
        {side(lb_ad_sign, LayoutAttribute::Width, 35), side(lb_ad_sign, LayoutAttribute::Height, 18),
         pin(lb_ad_sign, LayoutAttribute::Top, view_ad_content, LayoutAttribute::Top),
         closeAtLeading ? pin(lb_ad_sign, LayoutAttribute::Trailing, view_ad_content, LayoutAttribute::Trailing)
                        : pin(lb_ad_sign, LayoutAttribute::Leading, view_ad_content, LayoutAttribute::Leading)});

    // The network logo sits in the box's bottom-trailing corner. Its image is only set for the GDT
    // and Baidu types.
    img_ad_sign = newAutoLayoutView<ui::ImageView>();
    img_ad_sign->setContentMode(ui::ContentMode::BottomRight);
    view_ad_content->addSubview(img_ad_sign);
    view_ad_content->addConstraints(
        {side(img_ad_sign, LayoutAttribute::Width, 18), side(img_ad_sign, LayoutAttribute::Height, 13),
         pin(img_ad_sign, LayoutAttribute::Bottom, view_ad_content, LayoutAttribute::Bottom),
         pin(img_ad_sign, LayoutAttribute::Trailing, view_ad_content, LayoutAttribute::Trailing)});
}

// Stretches the given view to fill the whole box on both axes.
void CustomInterstitial::adImageLayout(const std::shared_ptr<ui::View>& view) {
    view_ad_content->addSubview(view);
    const ui::VisualFormat::Views views{{"img_ad", view}};
    view_ad_content->addConstraints(ui::VisualFormat::constraints("|[img_ad]|", 0, {}, views));
    view_ad_content->addConstraints(ui::VisualFormat::constraints("V:|[img_ad]|", 0, {}, views));
}

void CustomInterstitial::createAdContent(const nlohmann::json& item) {
    // Guards against a call before `prepare` or after close.
    if (!view_ad_content || closed_) return;
    img_ad = newAutoLayoutView<ui::ImageView>();
    img_ad->setBackgroundColor(ui::Color::rgb(229, 229, 229));
    img_ad->setContentMode(ui::ContentMode::ScaleAspectFill);
    img_ad->setClipsToBounds(true);
    // The item is stored before layout; `presentAdView` later refuses to show while it is null.
    nativeAdData_ = item;
    const Reply data(nativeAdData_);
    // Any type other than the three constants leaves `img_ad` built but never added, so the box
    // shows only its sign label.
    if (nativeAdType_ == kTypeGDT) {
        adImageLayout(img_ad);
        AdImage::load(img_ad, data[services::AdNativeLoader::kGdtImageKey].text());
        img_ad_sign->setImage(ui::Image::named("icon_ad_sign_gdt"));
    } else if (nativeAdType_ == kTypeInMobi) {
        adImageLayout(img_ad);
        AdImage::load(img_ad, data["screenshots"]["url"].text());
    } else if (nativeAdType_ == kTypeBaidu) {
        img_ad_sign->setImage(ui::Image::named("icon_ad_sign_baidu"));
        // A missing `materialType` reads as −1, so only the logo is set and no content view is
        // built.
        const int64_t material = data["materialType"].integer(-1);
        if (material == 0 || material == 2) {
            // The network's own view draws the item; here a plain view stands for it.
            baiduNativeAdView_ = newAutoLayoutView<ui::View>();
            adImageLayout(baiduNativeAdView_);
            if (material == 0) {
                baiduNativeAdView_->addSubview(img_ad);
                const ui::VisualFormat::Views views{{"img_ad", img_ad}};
                baiduNativeAdView_->addConstraints(ui::VisualFormat::constraints("|[img_ad]|", 0, {}, views));
                baiduNativeAdView_->addConstraints(ui::VisualFormat::constraints("V:|[img_ad]|", 0, {}, views));
                AdImage::load(img_ad, data["mainImageURLString"].text());
            } else {
                baiduNativeAdView_->setBackgroundColor(ui::Color(0, 0, 1, 1));
                auto web = std::make_shared<ui::View>(ui::Rect(0, 0, 100, 100));
                web->setBackgroundColor(ui::Color(1, 0, 0, 1));
                baiduNativeAdView_->addSubview(web);
            }
            view_ad_content->bringSubviewToFront(baiduNativeAdView_.get());
        }
    }
    // The sign and the logo are raised last so the picture or network view never covers them.
    view_ad_content->bringSubviewToFront(lb_ad_sign.get());
    view_ad_content->bringSubviewToFront(img_ad_sign.get());
}

void CustomInterstitial::presentAdView() {
    auto root = root_.lock();
    // `closeInterstitial` nulls `nativeAdData_`, so this one check also blocks showing a closed
    // overlay.
    if (closed_ || !root || nativeAdData_.is_null()) return;
    if (nativeAdType_ == kTypeGDT && gdtNative_) gdtNative_->attachAd(nativeAdData_, view_ad_content);
    // For InMobi the whole overlay, not just the box, is handed to the loader.
    if (nativeAdType_ == kTypeInMobi && imNative_) imNative_->attachAd(nullptr, shared_from_this());
    if (nativeAdType_ == kTypeBaidu && baiduNative_) baiduNative_->attachAd(nativeAdData_, baiduNativeAdView_);
    auto host = root->view();
    host->addSubview(shared_from_this());
    host->bringSubviewToFront(this);
}

void CustomInterstitial::interstitialAdClick() {
    if (closed_) return;
    if (nativeAdType_ == kTypeGDT && gdtNative_) gdtNative_->clickAd(nativeAdData_);
    if (nativeAdType_ == kTypeInMobi && imNative_) {
        imNative_->unbind();
        imNative_->clickAd(nullptr);
    }
    if (auto delegate = delegate_.lock()) delegate->customInterstitialDidClick(*this);
}

// The subview list is copied first, because removing a view from its superview changes the live
// list.
void CustomInterstitial::clearContent() {
    if (view_ad_content) {
        const auto subviews = view_ad_content->subviews();
        for (const auto& sub : subviews) sub->removeFromSuperview();
    }
    removeFromSuperview();
}

void CustomInterstitial::closeInterstitial() {
    if (closed_) return;
    // Setting the flag before anything else makes a second tap, or a call made from the delegate,
    // return at the guard.
    closed_ = true;
    clearContent();
    nativeAdData_ = nullptr;
    // Only the loader for the current type is released; loaders set for other types are kept.
    if (nativeAdType_ == kTypeGDT) gdtNative_.reset();
    if (nativeAdType_ == kTypeInMobi) imNative_.reset();
    if (nativeAdType_ == kTypeBaidu) {
        if (baiduNativeAdView_) baiduNativeAdView_->removeFromSuperview();
        baiduNativeAdView_.reset();
        baiduNative_.reset();
    }
    if (auto delegate = delegate_.lock()) delegate->customInterstitialDidClose(*this);
}
