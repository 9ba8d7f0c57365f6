#pragma once
// The player's ad slots on real ad slots: a pre-roll interstitial ("vod") shown when the first
// item is ready, a pause interstitial ("chaping") shown while playback is paused, an
// episode-switch interstitial ("vod_switch") shown when a switched item is ready, and the app's
// own overlay for a native item of any of them.
//
// The app installs it with PlayerAdSlots::setFactory(PlayerAds::make) at launch.
//
// Everything stops at close: the three slots are cancelled and dropped, the overlay goes, and a
// late load, click, close or delayed presentation does nothing. The screen is held weakly.

#include <memory>
#include <optional>
#include <string>

#include "ads/AdHandle.h"
#include "ads/AdHandleDelegate.h"
#include "ads/CustomInterstitial.h"
#include "platform/base/TaskGroup.h"
#include "player/PlayerAdSlots.h"

class PlayerAds : public PlayerAdSlots,
                  public AdHandleDelegate,
                  public CustomInterstitialDelegate,
                  public std::enable_shared_from_this<PlayerAds> {
public:
    static constexpr const char* kPauseType = "chaping";
    static constexpr const char* kPrerollType = "vod";
    static constexpr const char* kSwitchType = "vod_switch";
    // The native overlay shows this long after its item arrived.
    static constexpr double kOverlayDelay = 0.3;

    // Makes the three slots for the screen (pause, pre-roll, switch), not yet loading.
    static std::shared_ptr<PlayerAdSlots> make(const std::shared_ptr<PlayerViewController>& screen);
    explicit PlayerAds(std::weak_ptr<PlayerViewController> screen);
    ~PlayerAds() override;

    // PlayerAdSlots
    void start() override;
    void firstItemReady() override;
    void switchedItemReady() override;
    void episodeSwitch() override;
    void paused() override;
    void resumed() override;
    void becomeActive() override;
    void playerDidBecomeActive() override;
    bool showInterstitial() const override { return showInterstitial_; }
    void raiseOverlay() override;
    void close() override;

    // AdHandleDelegate
    bool loadAdConfigCompleted(AdHandle& slot, const std::optional<base::Error>& error) override;
    void loadAdCompleted(AdHandle& slot, const std::optional<base::Error>& error) override;
    void loadNativeAdCompleted(AdHandle& slot, const std::shared_ptr<services::AdNativeLoader>& adObject,
                               const nlohmann::json& adData, const std::optional<base::Error>& error) override;
    void adViewDidClick(AdHandle& slot) override;
    void adViewDidClose(AdHandle& slot) override;

    // CustomInterstitialDelegate
    void customInterstitialDidClick(CustomInterstitial& overlay) override;
    void customInterstitialDidClose(CustomInterstitial& overlay) override;

    // State, read by tests.
    const std::shared_ptr<AdHandle>& ad() const { return ad_; }
    const std::shared_ptr<AdHandle>& adVod() const { return adVod_; }
    const std::shared_ptr<AdHandle>& adSwitch() const { return adSwitch_; }
    const std::shared_ptr<CustomInterstitial>& customAdView() const { return customAdView_; }
    bool closeBaiduNativeInterstitial() const { return closeBaiduNativeInterstitial_; }
    bool isClosed() const { return closed_; }

private:
    std::shared_ptr<AdHandle> adConfig(const std::string& type);
    // Presents the slot's loaded interstitial; showInterstitial follows only a real presentation.
    void present(AdHandle& slot);
    bool itemIsReady() const;
    // The control bars are hidden (the top bar is moved off): the status bar hides again too.
    void hideStatusBarIfBarsHidden() const;
    // Takes the current overlay away without telling anyone (it is being replaced or the screen closes).
    void dropOverlay();

    std::weak_ptr<PlayerViewController> screen_;
    std::shared_ptr<AdHandle> ad_;
    std::shared_ptr<AdHandle> adVod_;
    std::shared_ptr<AdHandle> adSwitch_;
    std::shared_ptr<CustomInterstitial> customAdView_;
    bool showInterstitial_ = false;
    bool closeBaiduNativeInterstitial_ = false;
    bool closed_ = false;
    base::TaskGroup tasks_;
};
