/*
 * Drives three ad slots for one player screen, plus the app's own overlay for native items. make
 * creates the pause, pre-roll and switch slots with this object as their delegate, and start loads
 * their configurations. After that, only the pre-roll loads its ad at once; the pause slot loads
 * on pause or a return to the foreground, and the switch slot on an episode switch. A slot's
 * interstitial is presented when both its ad has arrived and the player has reported the matching
 * moment, whichever of the two comes second. showInterstitial_ records whether one is up, and
 * closed_ turns every later call into nothing.
 */
#include "player/PlayerAds.h"

#include "platform/base/Log.h"
#include "platform/media/PlayerItem.h"
#include "platform/media/QueuePlayer.h"
#include "platform/services/AdNativeLoader.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/SharedApplication.h"
#include "player/PlayerViewController.h"
#include "util/Reply.h"

std::shared_ptr<PlayerAdSlots> PlayerAds::make(const std::shared_ptr<PlayerViewController>& screen) {
    auto ads = std::make_shared<PlayerAds>(screen);
    // The slots are made here rather than in the constructor because weak_from_this, their
    // delegate, is empty until a shared_ptr owns the object.
    ads->ad_ = ads->adConfig(kPauseType);
    ads->adVod_ = ads->adConfig(kPrerollType);
    ads->adSwitch_ = ads->adConfig(kSwitchType);
    return ads;
}

PlayerAds::PlayerAds(std::weak_ptr<PlayerViewController> screen) : screen_(std::move(screen)) {}

PlayerAds::~PlayerAds() {
    // After close the pointers are already reset, so this only cancels slots of an object that was
    // never closed.
    for (auto* slot : {&ad_, &adVod_, &adSwitch_}) {
        if (*slot) (*slot)->cancelAll();
    }
}

std::shared_ptr<AdHandle> PlayerAds::adConfig(const std::string& type) {
    auto slot = AdHandle::initWithConfig(type, 0);
    slot->setDelegate(weak_from_this());
    slot->setRootViewController(screen_.lock());
    slot->setAutoNext(true);
    return slot;
}

void PlayerAds::start() {
    if (closed_) return;
    for (auto* slot : {&ad_, &adVod_, &adSwitch_}) {
        if (*slot) (*slot)->loadAdConfig();
    }
}

bool PlayerAds::loadAdConfigCompleted(AdHandle& slot, const std::optional<base::Error>& error) {
    // Only the pre-roll loads at once; the pause and switch slots wait for their moments.
    if (!closed_ && !error && &slot == adVod_.get()) slot.loadAd();
    return true;
}

bool PlayerAds::itemIsReady() const {
    auto screen = screen_.lock();
    // No screen, no player or no current item counts as not ready.
    if (!screen || !screen->player()) return false;
    auto item = screen->player()->currentItem();
    return item && item->status() == media::PlayerItemStatus::ReadyToPlay;
}

void PlayerAds::present(AdHandle& slot) {
    // When presentInterstitial returns false, the flag stays as it was.
    if (slot.presentInterstitial()) showInterstitial_ = true;
}

void PlayerAds::loadAdCompleted(AdHandle& slot, const std::optional<base::Error>& error) {
    if (closed_) return;
    if (error) {
        base::log("%s", error->description.c_str());
        return;
    }
    auto screen = screen_.lock();
    if (!screen) return;
    if (&slot == adVod_.get()) {
        // Pre-roll: shown at once if the item is already ready; otherwise firstItemReady shows it
        // when the item gets there.
        if (itemIsReady()) present(slot);
    } else if (&slot == ad_.get()) {
        // Pause slot: the user may have resumed while it loaded, so it shows only while the player
        // is not playing and no other interstitial is up.
        if (!screen->isPlaying() && slot.interstitialFinish() && !showInterstitial_) present(slot);
    } else if (&slot == adSwitch_.get()) {
        // Switch slot: waits for the switched item as the pre-roll does, and never stacks on
        // another interstitial.
        if (itemIsReady() && slot.interstitialFinish() && !showInterstitial_) present(slot);
    }
}

void PlayerAds::firstItemReady() {
    if (closed_) return;
    // The other half of the pre-roll handshake, for an ad that loaded before the item was ready.
    if (adVod_ && adVod_->interstitialFinish() && !showInterstitial_) present(*adVod_);
}

void PlayerAds::switchedItemReady() {
    if (closed_) return;
    if (adSwitch_ && adSwitch_->interstitialFinish() && !showInterstitial_) present(*adSwitch_);
}

void PlayerAds::episodeSwitch() {
    // No switch ad is even loaded while an interstitial is up.
    if (closed_ || showInterstitial_) return;
    if (adSwitch_) adSwitch_->loadAd();
}

void PlayerAds::paused() {
    if (!closed_ && ad_) ad_->loadAd();
}

void PlayerAds::resumed() {
    if (!closed_ && adVod_) adVod_->destroyAdView();
}

void PlayerAds::becomeActive() {
    if (closed_) return;
    // A return caused by clicking through any slot's interstitial loads no pause ad. The click
    // flags are then cleared, so the next return counts as a plain one.
    const bool leftThroughAd = (ad_ && ad_->interstitialClick()) || (adVod_ && adVod_->interstitialClick()) ||
                               (adSwitch_ && adSwitch_->interstitialClick());
    if (!showInterstitial_ && !leftThroughAd && ad_) ad_->loadAd();
    for (auto* slot : {&adVod_, &ad_, &adSwitch_}) {
        if (*slot && (*slot)->interstitialClick()) (*slot)->setInterstitialClick(false);
    }
}

void PlayerAds::playerDidBecomeActive() {
    // The overlay never marks itself as showing, so a clicked Baidu overlay closes on the return
    // whether or not a slot's interstitial is flagged too.
    if (closed_ || !closeBaiduNativeInterstitial_) return;
    if (!customAdView_ || customAdView_->nativeAdType() != CustomInterstitial::kTypeBaidu) return;
    hideStatusBarIfBarsHidden();
    showInterstitial_ = false;
    customAdView_->closeInterstitial();
    // Cleared so that a later return does not close an overlay that was not clicked.
    closeBaiduNativeInterstitial_ = false;
}

void PlayerAds::hideStatusBarIfBarsHidden() const {
    auto screen = screen_.lock();
    // A nonzero constant on the top bar's constraint means the bars are off screen; without a
    // screen or constraint nothing changes.
    if (screen && screen->topViewCon && screen->topViewCon->constant() != 0) {
        ui::SharedApplication::shared().setStatusBarHidden(true);
    }
}

void PlayerAds::loadNativeAdCompleted(AdHandle& slot, const std::shared_ptr<services::AdNativeLoader>& adObject,
                                      const nlohmann::json& adData, const std::optional<base::Error>& error) {
    // A failed, empty or late item is ignored and leaves the current overlay in place.
    if (closed_ || error || !adObject) return;
    auto screen = screen_.lock();
    if (!screen || screen->isClosed()) return;
    // One overlay at a time: a new item replaces the one before instead of orphaning it.
    dropOverlay();
    const auto config = slot.currentAdConfig();
    // Without a slot configuration, the close button falls back to AdConfig::kDefaultCloseSize.
    const float closeSize = config ? config->closeButtonSize() : AdConfig::kDefaultCloseSize;
    auto overlay = CustomInterstitial::initWithRootViewController(screen, closeSize);
    overlay->setDelegate(weak_from_this());
    overlay->setAdHandle(slot.shared_from_this());
    // Made current before its content is filled in, which is what the delayed task below checks
    // against.
    customAdView_ = overlay;

    const Reply data(adData);
    const auto items = data.objects();
    switch (adObject->network()) {
        case services::AdNetwork::GDT:
            overlay->setNativeAdType(CustomInterstitial::kTypeGDT);
            overlay->prepare();
            if (!items.empty()) {
                overlay->setGdtNative(adObject);
                overlay->createAdContent(items.front().json());
            }
            break;
        case services::AdNetwork::InMobi:
            overlay->setNativeAdType(CustomInterstitial::kTypeInMobi);
            overlay->prepare();
            overlay->setImNative(adObject);
            // A reply that is not an object hands the overlay an empty object instead.
            overlay->createAdContent(data.isObject() ? adData : nlohmann::json::object());
            break;
        case services::AdNetwork::Baidu:
            // Only the first item is used; an item flagged expired gets no type and no content.
            if (!items.empty() && !items.front()["expired"].truth()) {
                overlay->setNativeAdType(CustomInterstitial::kTypeBaidu);
                overlay->prepare();
                overlay->setBaiduNative(adObject);
                overlay->createAdContent(items.front().json());
            }
            break;
        default: break;
    }

    // Both captures are weak, so the task keeps neither object alive. A newer overlay, or a close
    // within kOverlayDelay (0.3 s), which also cancels tasks_, stops the presentation.
    std::weak_ptr<PlayerAds> weak = weak_from_this();
    std::weak_ptr<CustomInterstitial> weakOverlay = overlay;
    tasks_.postDelayed(kOverlayDelay, [weak, weakOverlay] {
        auto self = weak.lock();
        auto shown = weakOverlay.lock();
        if (!self || self->closed_ || !shown || shown != self->customAdView_) return;
        auto screen = self->screen_.lock();
        if (!screen || screen->isClosed() || !screen->isViewLoaded()) return;
        shown->presentAdView();
        // Only an overlay that presentAdView attached to a view is brought to the front of the
        // screen's view.
        if (shown->superview()) screen->view()->bringSubviewToFront(shown.get());
    });
}

void PlayerAds::raiseOverlay() {
    auto screen = screen_.lock();
    // There is nothing to raise when no overlay exists or it is not attached yet.
    if (!screen || !customAdView_ || !customAdView_->superview()) return;
    screen->view()->bringSubviewToFront(customAdView_.get());
}

void PlayerAds::adViewDidClick(AdHandle& slot) {
    if (closed_) return;
    const auto config = slot.currentAdConfig();
    // A click on a kTypeBaidu overlay of a native config asks for landscape and keeps click_close,
    // which playerDidBecomeActive acts on at the return; any other click clears the flag.
    if (config && config->native && customAdView_ && customAdView_->nativeAdType() == CustomInterstitial::kTypeBaidu) {
        ui::SharedApplication::shared().requestOrientation(ui::InterfaceOrientation::LandscapeRight);
        closeBaiduNativeInterstitial_ = config->click_close;
    } else {
        closeBaiduNativeInterstitial_ = false;
    }
}

void PlayerAds::adViewDidClose(AdHandle& slot) {
    if (closed_) return;
    hideStatusBarIfBarsHidden();
    showInterstitial_ = false;
    const auto config = slot.currentAdConfig();
    // A native config shows through the overlay, so closing the slot closes the overlay too.
    if (config && config->native && customAdView_) customAdView_->closeInterstitial();
}

void PlayerAds::customInterstitialDidClick(CustomInterstitial& overlay) {
    if (closed_) return;
    auto slot = overlay.adHandle();
    if (!slot) return;
    const auto config = slot->currentAdConfig();
    // click_close is read before reportClick, and closed_ is checked again after it in case the
    // report led to close.
    const bool clickClose = config && config->click_close;
    slot->reportClick();
    if (closed_) return;
    if (overlay.nativeAdType() == CustomInterstitial::kTypeInMobi) {
        // Only the kTypeInMobi overlay opens its landingURL here, and only when the item has one
        // and the application can open it.
        const auto landing = Reply(overlay.nativeAdData())["landingURL"].string();
        auto& application = ui::SharedApplication::shared();
        if (landing && application.canOpenURL(*landing)) application.openURL(*landing);
        if (clickClose) overlay.closeInterstitial();
    }
}

void PlayerAds::customInterstitialDidClose(CustomInterstitial& overlay) {
    showInterstitial_ = false;
    // Only the current overlay is released; the flag clears either way.
    if (&overlay == customAdView_.get()) customAdView_.reset();
}

void PlayerAds::dropOverlay() {
    if (!customAdView_) return;
    // Moved out first so customAdView_ is already empty. The delegate is cleared before
    // closeInterstitial so the close calls nothing back here, and showInterstitial_ is left
    // untouched.
    auto old = std::move(customAdView_);
    old->setDelegate({});
    old->closeInterstitial();
    old->setAdHandle(nullptr);
}

void PlayerAds::close() {
    if (closed_) return;
    // Set first, so callbacks set off by the cancellations below return at once.
    closed_ = true;
    tasks_.cancelAll();
    dropOverlay();
    // Every slot goes, the switch slot too: a late load must not present over a closed player.
    for (auto* slot : {&ad_, &adVod_, &adSwitch_}) {
        if (!*slot) continue;
        (*slot)->cancelAll();
        (*slot)->setDelegate({});
        (*slot)->setRootViewController(nullptr);
        // With the pointers reset, the destructor finds no slot left to cancel.
        slot->reset();
    }
}
