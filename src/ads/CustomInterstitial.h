#pragma once
// A native ad item shown as a full-screen interstitial over a screen (the player, the detail
// screen's navigation controller): a dimmed backdrop, a centred ad box with the item's picture,
// the "广告" sign, the network's logo and a close button.
//
//   auto overlay = CustomInterstitial::initWithRootViewController(screen, closeSize);
//   overlay->setDelegate(...); overlay->setAdHandle(slot); overlay->setNativeAdType(1);
//   overlay->prepare(); overlay->setGdtNative(loader); overlay->createAdContent(item);
//   later: overlay->presentAdView();
//
// An overlay is used once: after closeInterstitial it is empty and never shows again.

#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/services/AdNativeLoader.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

class AdHandle;
class CustomInterstitial;

class CustomInterstitialDelegate {
public:
    virtual ~CustomInterstitialDelegate() = default;
    virtual void customInterstitialDidClick(CustomInterstitial& overlay) {}
    virtual void customInterstitialDidClose(CustomInterstitial& overlay) {}
};

class CustomInterstitial : public ui::View {
public:
    // Native types.
    static constexpr int64_t kTypeGDT = 1;
    static constexpr int64_t kTypeInMobi = 2;
    static constexpr int64_t kTypeBaidu = 3;

    static std::shared_ptr<CustomInterstitial> initWithRootViewController(std::shared_ptr<ui::ViewController> root,
                                                                          float btnSize);

    void setDelegate(std::weak_ptr<CustomInterstitialDelegate> delegate) { delegate_ = std::move(delegate); }
    void setAdHandle(std::shared_ptr<AdHandle> handle) { adHandle_ = std::move(handle); }
    const std::shared_ptr<AdHandle>& adHandle() const { return adHandle_; }
    void setNativeAdType(int64_t type) { nativeAdType_ = type; }
    int64_t nativeAdType() const { return nativeAdType_; }
    const nlohmann::json& nativeAdData() const { return nativeAdData_; }
    float btnSize() const { return btnSize_; }
    std::shared_ptr<ui::ViewController> rootViewController() const { return root_.lock(); }

    void setGdtNative(std::shared_ptr<services::AdNativeLoader> loader) { gdtNative_ = std::move(loader); }
    void setImNative(std::shared_ptr<services::AdNativeLoader> native) { imNative_ = std::move(native); }
    void setBaiduNative(std::shared_ptr<services::AdNativeLoader> loader) { baiduNative_ = std::move(loader); }

    // Lays out the backdrop, the box, the close button, the sign and the logo.
    void prepare();
    // Shows the item in the box.
    void createAdContent(const nlohmann::json& item);
    // Registers the impression and puts the overlay on the host screen; does nothing without an
    // item or once closed.
    void presentAdView();
    // Clears the overlay, takes it off the screen and tells the delegate.
    void closeInterstitial();
    void interstitialAdClick();
    bool isClosed() const { return closed_; }

    std::shared_ptr<ui::View> view_ad_content;
    std::shared_ptr<ui::Button> btn_close;
    std::shared_ptr<ui::ImageView> img_ad;
    std::shared_ptr<ui::Label> lb_ad_sign;
    std::shared_ptr<ui::ImageView> img_ad_sign;

private:
    void adImageLayout(const std::shared_ptr<ui::View>& view);
    void clearContent();

    std::weak_ptr<ui::ViewController> root_;
    float btnSize_ = 20;
    std::weak_ptr<CustomInterstitialDelegate> delegate_;
    std::shared_ptr<AdHandle> adHandle_;
    int64_t nativeAdType_ = 0;
    nlohmann::json nativeAdData_;
    std::shared_ptr<services::AdNativeLoader> gdtNative_;
    std::shared_ptr<services::AdNativeLoader> imNative_;
    std::shared_ptr<services::AdNativeLoader> baiduNative_;
    std::shared_ptr<ui::View> baiduNativeAdView_;
    bool closed_ = false;
};
