#pragma once
// One ad slot of a screen or of the player: asks the backend for the slot's ordered ad sources,
// loads them one after another through the networks, and tells its owner what loaded or failed.
//
//   auto ad = AdHandle::initWithConfig("banner", 4);
//   ad->setDelegate(self); ad->setRootViewController(self); ad->setAutoNext(true);
//   ad->loadAdConfig();
//   ... loadAdCompleted: place ad->adView() under the top guide at bannerHeight()
//   ... at close: ad->cancelAll();
//
// Sections: 1. the slot's life (list, load, present, click, close, teardown); 2. state read by
// owners; 3. the network loaders by source id and the networks' notices.
//
// Main thread only. Delayed steps (the next-turn auto-next, the 0.3 s reload after a banner
// click, the delayed destroy) hold the slot weakly and stop at cancelAll. The click report goes
// out on a client of its own whose reply nobody reads, so it can never pass for a source list.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/AdConfig.h"
#include "ads/AdHandleDelegate.h"
#include "ads/CustomBanner.h"
#include "net/Communication.h"
#include "net/RequestDelegate.h"
#include "platform/base/TaskGroup.h"
#include "platform/services/AdBanner.h"
#include "platform/services/AdInterstitial.h"
#include "platform/services/AdNativeLoader.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

class AdHandle : public RequestDelegate,
                 public services::AdDelegate,
                 public CustomBannerDelegate,
                 public std::enable_shared_from_this<AdHandle> {
public:
    static constexpr long kErrorCode = 999;
    static constexpr double kBannerReloadDelay = 0.3;

    // 50 points on a phone, 90 on a tablet.
    static double bannerHeight();

    static std::shared_ptr<AdHandle> initWithConfig(const std::string& adType, uint64_t position);
    ~AdHandle() override;

    void setDelegate(std::weak_ptr<AdHandleDelegate> delegate) { delegate_ = std::move(delegate); }
    void setRootViewController(std::shared_ptr<ui::ViewController> root) { rootViewController_ = std::move(root); }
    void setAutoNext(bool autoNext) { autoNext_ = autoNext; }

    // 1. The slot's life ---------------------------------------------------------------------
    void loadAdConfig();
    void loadAd();
    // The loaded banner's container with a fresh close button; none when no banner is held.
    std::shared_ptr<ui::View> adView();
    // Shows the current source's interstitial when its network says it is ready; true when shown.
    bool presentInterstitial();
    void reportClick();
    void closeInterstitial();
    void destroyAdView();
    // Ends the slot: no request, delayed step or network notice reaches it afterwards.
    void cancelAll();

    // 2. State ------------------------------------------------------------------------------
    const std::string& adType() const { return adType_; }
    uint64_t position() const { return position_; }
    bool autoNext() const { return autoNext_; }
    bool interstitialFinish() const { return interstitialFinish_; }
    bool interstitialClick() const { return interstitialClick_; }
    void setInterstitialClick(bool click) { interstitialClick_ = click; }
    const std::shared_ptr<AdConfig>& currentAdConfig() const { return currentAdConfig_; }
    const std::vector<std::shared_ptr<AdConfig>>& adConfigArr() const { return adConfigArr_; }
    uint64_t currentAdIndex() const { return currentAdIndex_; }
    const std::shared_ptr<ui::View>& currentAdView() const { return currentAdView_; }
    const std::shared_ptr<ui::Button>& btn_close() const { return btn_close_; }
    const std::shared_ptr<services::AdInterstitial>& interstitialVC() const { return interstitialVC_; }
    const std::shared_ptr<CustomBanner>& nativeBanner() const { return nativeBanner_; }
    bool isCancelled() const { return cancelled_; }
    // Whether the source-list request or a click report is out and its reply not handled yet.
    bool isWaitingForReply() const {
        return (comm_ && comm_->isRunning()) || (reportComm_ && reportComm_->isRunning());
    }

    // Used by the loaders.
    void createAdView();
    void excuteDelegate(bool isError);
    void loadFailed();
    void createNativeBanner(const nlohmann::json& content);

    // 3. Loaders ----------------------------------------------------------------------------
    void loadGoogleBanner();
    void loadGoogleInterstitial();
    void loadInMobiBanner();
    void loadInMobiInterstitial();
    void loadInMobiNative();
    void loadGDTBanner();
    void loadGDTChaping();
    void loadGDTNative();
    void loadBaiduBanner();
    void loadBaiduInterstitial();
    void loadBaiduNative();

    // RequestDelegate
    void apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                              const std::shared_ptr<Communication>& communication) override;
    void apiRequestDidFailed(const std::shared_ptr<ApiResponse>& response,
                             const std::shared_ptr<Communication>& communication) override;
    // services::AdDelegate
    void adNotice(services::AdObject& ad, services::AdNotice notice, const std::optional<base::Error>& error) override;
    std::optional<std::string> publisherId(services::AdObject& ad) override;
    std::optional<std::string> nativePlaceId(services::AdObject& ad) override;
    std::optional<bool> enableLocation(services::AdObject& ad) override { return false; }
    // CustomBannerDelegate
    void customBannerDidClick(CustomBanner& banner) override;

    AdHandle(const std::string& adType, uint64_t position);

private:
    std::string appkey() const;
    std::string placeid() const;
    ui::Rect bannerFrame() const;
    // The network objects this slot holds now.
    bool holds(const services::AdObject& ad) const;
    template <class T>
    std::shared_ptr<T> make(services::AdNetwork network);
    void bannerNotice(services::AdObject& ad, services::AdNotice notice);
    void interstitialNotice(services::AdObject& ad, services::AdNotice notice);
    void nativeNotice(services::AdObject& ad, services::AdNotice notice, const std::optional<base::Error>& error);
    void initInMobi();
    static void drop(std::shared_ptr<services::AdObject> ad);

    std::string adType_;
    uint64_t position_ = 0;
    std::weak_ptr<AdHandleDelegate> delegate_;
    // Held weakly: the root is usually the screen that owns the slot.
    std::weak_ptr<ui::ViewController> rootViewController_;
    bool autoNext_ = false;
    bool interstitialFinish_ = false;
    bool interstitialClick_ = false;
    bool cancelled_ = false;
    std::shared_ptr<AdConfig> currentAdConfig_;
    std::shared_ptr<Communication> comm_;
    std::shared_ptr<Communication> reportComm_;
    std::vector<std::shared_ptr<AdConfig>> adConfigArr_;
    uint64_t currentAdIndex_ = 0;
    std::shared_ptr<ui::View> currentAdView_;
    std::shared_ptr<ui::Button> btn_close_;

    std::shared_ptr<services::AdBanner> gdtBanner_, googleBanner_, inmobiBanner_, baiduBanner_;
    std::shared_ptr<services::AdInterstitial> gdtInterstitial_, googleInterstitial_, inmobiInterstitial_,
        baiduInterstitial_;
    std::shared_ptr<services::AdNativeLoader> gdtNative_, baiduNative_, inmobiNative_;
    std::shared_ptr<services::AdInterstitial> interstitialVC_;
    std::shared_ptr<CustomBanner> nativeBanner_;

    base::TaskGroup tasks_;
};
