#pragma once
// The InMobi launch splash: asks the splash cache for an ad at creation; once it fills, shows the
// ad's picture full screen with a skip button counting down from 5, pings the render trackers,
// and on a tap pings the click trackers and opens the landing page. It closes by a tap, the skip
// button, the end of the countdown, or at once when the cache has no ad.

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "ads/InMobiRequestHandler.h"
#include "ads/SplashScreenDataClass.h"
#include "app/BaseViewController.h"
#include "platform/base/Timer.h"
#include "platform/services/InMobiSplashCache.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

class InMobiSplashViewController;

// Both required.
class InMobiSplashViewControllerDelegate {
public:
    virtual ~InMobiSplashViewControllerDelegate() = default;
    virtual void inMobiSplashViewControllerDidSplashAdLoad(InMobiSplashViewController& splash, bool loaded) = 0;
    virtual void inMobiSplashViewControllerDidSplashAdDismiss(InMobiSplashViewController& splash, bool clicked) = 0;
};

class InMobiSplashViewController : public BaseViewController, public services::InMobiSplashReceiver {
public:
    static constexpr int64_t kCountdownStart = 5;
    static constexpr int kCacheSize = 10;
    static constexpr int kTimeoutMs = 1500;

    // Sets the cache up and asks it for an ad.
    static std::shared_ptr<InMobiSplashViewController> init();
    ~InMobiSplashViewController() override;

    void setDelegate(std::weak_ptr<InMobiSplashViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    void viewDidLoad() override;
    bool prefersStatusBarHidden() const override { return true; }

    // The cache's answers.
    void splashAdDidFill(const services::SplashAd& ad) override;
    void splashAdDidNotFill() override;

    // The ad object and its images → the splash data; none when "pubContent" cannot be read.
    static std::optional<SplashScreenDataClass> extractInmobiSplashAdFromResponseFromAdDictionary(
        const nlohmann::json& ad, const std::map<std::string, std::string>& adImageData);
    void renderAd(const std::optional<SplashScreenDataClass>& data);
    void OnSplashAdClicked();
    void splashStatus();
    void skipSplash();
    void dismissSplash(bool clicked);

    const std::optional<SplashScreenDataClass>& splashData() const { return splashData_; }
    int64_t countdown() const { return countdown_; }
    bool isDismissed() const { return dismissed_; }

    std::shared_ptr<ui::ImageView> adImage;
    std::shared_ptr<ui::Button> btn_skip;

private:
    void updateSkipTitle();

    std::shared_ptr<InMobiRequestHandler> inMobiRequestHandler_;
    std::shared_ptr<base::Timer> splashTimer_;
    std::weak_ptr<InMobiSplashViewControllerDelegate> delegate_;
    std::optional<SplashScreenDataClass> splashData_;
    // Per screen, so every splash counts from 5.
    int64_t countdown_ = kCountdownStart;
    bool dismissed_ = false;
};
