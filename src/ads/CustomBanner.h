#pragma once
// An InMobi native item drawn as a banner inside a slot's container: its picture across the
// banner's height, centred. A tap opens the item's landing page (when the system can) and
// reports the click to the network, then tells the delegate.

#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/services/AdNativeLoader.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

class CustomBanner;

class CustomBannerDelegate {
public:
    virtual ~CustomBannerDelegate() = default;
    virtual void customBannerDidClick(CustomBanner& banner) {}
};

class CustomBanner : public ui::View {
public:
    // Builds the banner: screen width by banner height, taking taps.
    static std::shared_ptr<CustomBanner> init();

    void setNativeAdType(int64_t type) { nativeAdType_ = type; }
    int64_t nativeAdType() const { return nativeAdType_; }
    void setDelegate(std::weak_ptr<CustomBannerDelegate> delegate) { delegate_ = std::move(delegate); }
    void setImNative(std::shared_ptr<services::AdNativeLoader> native) { imNative_ = std::move(native); }
    const std::shared_ptr<services::AdNativeLoader>& imNative() const { return imNative_; }
    const nlohmann::json& nativeAdData() const { return nativeAdData_; }

    // The InMobi content dictionary: shows its picture and registers the impression.
    void createAdContent(const nlohmann::json& content);
    void nativeBannerDidClick();
    // Unbinds from the network, drops the item and leaves the screen.
    void bannerClose();

    std::shared_ptr<ui::ImageView> img_ad;

private:
    void prepare();

    int64_t nativeAdType_ = 2;
    nlohmann::json nativeAdData_;
    std::shared_ptr<services::AdNativeLoader> imNative_;
    std::weak_ptr<CustomBannerDelegate> delegate_;
};
