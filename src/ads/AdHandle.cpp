/*
 * Runs one ad slot. It fetches the slot's list of ad sources from the backend, then tries them in
 * order: for each source's id it creates a network object and reports load, failure, click and
 * close to a weakly held delegate. Network objects call back through adNotice, which sends each
 * notice to the banner, interstitial or native handler by format, and drops notices from objects
 * the slot no longer holds. currentAdIndex_ points into adConfigArr_; a failure or click moves it
 * on and, when autoNext_ is set, loads the next source, either at once or through tasks_. After
 * cancelAll, later replies, notices and queued tasks do nothing.
 */
#include "ads/AdHandle.h"

#include "ads/AdSourceId.h"
#include "model/ApiResponse.h"
#include "model/BaseModel.h"
#include "net/ApiServerConfig.h"
#include "platform/services/AdNetworks.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/VisualFormat.h"
#include "util/CommonFunction.h"
#include "util/UIView_AutoLayoutView.h"

using services::AdNetwork;
using services::AdNotice;

namespace {

// Slot types for which a click sets interstitialClick_.
bool isPlayerSlot(const std::string& type) { return type == "vod" || type == "chaping" || type == "vod_switch"; }

// A placement id read as a signed 64-bit number; 0 when it is not one.
int64_t placementNumber(const std::string& text) {
    // stoll stops at the first non-digit, so "12ab" uses 2 of 4 characters and gives 0. Empty,
    // non-numeric or out-of-range text throws, which also gives 0.
    try {
        size_t used = 0;
        const long long value = std::stoll(text, &used, 10);
        return used == text.size() ? value : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace

double AdHandle::bannerHeight() {
    // 90 points on a pad and 50 otherwise; bannerFrame uses this height.
    return ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad ? 90 : 50;
}

AdHandle::AdHandle(const std::string& adType, uint64_t position) : adType_(adType), position_(position) {}

// The Communication needs a shared pointer to the slot, which exists only after make_shared. comm_
// is set only here; a slot built with the bare constructor has no comm_, and loadAdConfig returns
// at once.
std::shared_ptr<AdHandle> AdHandle::initWithConfig(const std::string& adType, uint64_t position) {
    auto slot = std::make_shared<AdHandle>(adType, position);
    slot->comm_ = Communication::init(slot);
    return slot;
}

AdHandle::~AdHandle() {
    // Clears the request delegate so a reply arriving late finds no slot, then detaches every
    // network object still held.
    if (comm_) comm_->setRequestDelegate(nullptr);
    for (auto* ad : std::initializer_list<services::AdObject*>{
             gdtBanner_.get(), googleBanner_.get(), inmobiBanner_.get(), baiduBanner_.get(), gdtInterstitial_.get(),
             googleInterstitial_.get(), inmobiInterstitial_.get(), baiduInterstitial_.get(), gdtNative_.get(),
             baiduNative_.get(), inmobiNative_.get()}) {
        if (ad) ad->detach();
    }
    if (currentAdView_) currentAdView_->removeFromSuperview();
}

// ---- 1. The slot's life ------------------------------------------------------------------------

void AdHandle::loadAdConfig() {
    // cancelAll resets comm_, so a cancelled slot stops at either test.
    if (cancelled_ || !comm_) return;
    const bool pad = ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
    // Sends the vendor id, the slot type, the position in decimal, and devicetype "1" on a pad or
    // "0" elsewhere.
    comm_->startRequestGet(ApiServerConfig::sharedInstance().API_Ad_Config(), std::nullopt,
                           {{"id", base::Device::vendorIdentifier()},
                            {"t", adType_},
                            {"p", base::Text::format("%lu", static_cast<unsigned long>(position_))},
                            {"devicetype", pad ? "1" : "0"}});
}

void AdHandle::apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                                    const std::shared_ptr<Communication>&) {
    if (cancelled_) return;
    // Each reply restarts at the first source and replaces the list. An empty list returns here
    // and leaves currentAdConfig_ as it was.
    currentAdIndex_ = 0;
    adConfigArr_ = AdConfig::arrayWithDics(response ? response->data : nlohmann::json());
    if (adConfigArr_.empty()) return;
    currentAdConfig_ = adConfigArr_.front();
    auto delegate = delegate_.lock();
    // A delegate that answers true takes over, and the slot does not start loading. cancelled_ is
    // checked again because the delegate may have cancelled the slot during the call.
    const bool taken = delegate && delegate->loadAdConfigCompleted(*this, std::nullopt);
    if (!taken && !cancelled_) loadAd();
}

// A failed config request changes nothing in the slot.
void AdHandle::apiRequestDidFailed(const std::shared_ptr<ApiResponse>&, const std::shared_ptr<Communication>&) {}

// Each loader starts a load that does not block and returns; its result comes later through
// adNotice. When the list runs out, the loop ends and no one is told.
void AdHandle::loadAd() {
    // Unknown ids are stepped over here, one after another, without a report.
    while (!cancelled_ && currentAdIndex_ < adConfigArr_.size()) {
        currentAdConfig_ = adConfigArr_[currentAdIndex_];
        // Cleared before each attempt so that presentInterstitial cannot show the previous
        // source's interstitial.
        interstitialFinish_ = false;
        interstitialVC_.reset();
        const auto loader = AdSourceId::loaderFor(currentAdConfig_->adId);
        if (!loader) {
            ++currentAdIndex_;
            continue;
        }
        switch (*loader) {
            case AdLoader::GoogleBanner: loadGoogleBanner(); break;
            case AdLoader::InMobiBanner: loadInMobiBanner(); break;
            case AdLoader::GDTBanner: loadGDTBanner(); break;
            case AdLoader::BaiduBanner: loadBaiduBanner(); break;
            case AdLoader::InMobiInterstitial: loadInMobiInterstitial(); break;
            case AdLoader::GoogleInterstitial: loadGoogleInterstitial(); break;
            case AdLoader::GDTChaping: loadGDTChaping(); break;
            case AdLoader::BaiduInterstitial: loadBaiduInterstitial(); break;
            case AdLoader::GDTNative: loadGDTNative(); break;
            case AdLoader::BaiduNative: loadBaiduNative(); break;
            case AdLoader::InMobiNative: loadInMobiNative(); break;
        }
        return;
    }
}

// The error carries the failing source's id. Native sources go to loadNativeAdCompleted with no
// loader or content, except kInMobiNativeBanner, which shows in a view and is reported like a
// banner.
void AdHandle::excuteDelegate(bool isError) {
    auto delegate = delegate_.lock();
    if (!delegate || !currentAdConfig_) return;
    std::optional<base::Error> error;
    if (isError) {
        error = base::Error{"com.plenx.error", kErrorCode,
                            base::Text::format("load ad error! source id: %ld", static_cast<long>(currentAdConfig_->adId))};
    }
    if (currentAdConfig_->native && currentAdConfig_->adId != AdSourceId::kInMobiNativeBanner) {
        delegate->loadNativeAdCompleted(*this, nullptr, nullptr, error);
    } else {
        delegate->loadAdCompleted(*this, error);
    }
}

void AdHandle::loadFailed() {
    if (cancelled_ || !currentAdConfig_) return;
    // Keeps the failed source, because the delegate call below may load another source and replace
    // currentAdConfig_. The delegate hears of the failure while currentAdConfig_ is still the
    // failed source; only then does the index move on.
    const auto failed = currentAdConfig_;
    base::log("load ad error! source id: %ld", static_cast<long>(failed->adId));
    excuteDelegate(true);
    if (cancelled_) return;
    destroyAdView();
    ++currentAdIndex_;
    if (!autoNext_) return;
    // A non-native failure loads the next source at once. A native failure waits for a later task,
    // and the weak pointer lets a destroyed slot skip that task.
    if (!failed->native) {
        loadAd();
        return;
    }
    std::weak_ptr<AdHandle> weak = weak_from_this();
    tasks_.post([weak] {
        if (auto self = weak.lock()) self->loadAd();
    });
}

// One container is kept and reused across sources until destroyAdView or reportClick drops it.
void AdHandle::createAdView() {
    if (currentAdView_) return;
    currentAdView_ = newAutoLayoutView<ui::View>();
    currentAdView_->setIdentifier("ad_container_" + adType_);
}

// Each call replaces the close button, so repeated calls do not stack buttons. Values below 6 put
// it on the left, otherwise on the right. It is 20 by 20 and centred vertically, and a tap counts
// as a click.
std::shared_ptr<ui::View> AdHandle::adView() {
    if (!currentAdView_) return nullptr;
    if (btn_close_) btn_close_->removeFromSuperview();
    btn_close_ = newAutoLayoutView<ui::Button>();
    btn_close_->setImage(ui::Image::named("ad_cancel"));
    btn_close_->setIdentifier("ad_close_" + adType_);
    btn_close_->addTarget(shared_from_this(), &AdHandle::reportClick, ui::ControlEvent::TouchUpInside);
    currentAdView_->addSubview(btn_close_);
    currentAdView_->bringSubviewToFront(btn_close_.get());
    const ui::VisualFormat::Views views{{"btn_close", btn_close_}};
    const bool left = CommonFunction::randomNumber(1, 10) < 6;
    currentAdView_->addConstraints(
        ui::VisualFormat::constraints(left ? "H:|-[btn_close(==20)]" : "H:[btn_close(==20)]-|", 0, {}, views));
    currentAdView_->addConstraints(ui::VisualFormat::constraints("V:[btn_close(==20)]", 0, {}, views));
    currentAdView_->addConstraint(ui::LayoutConstraint::make(btn_close_, ui::LayoutAttribute::CenterY,
                                                             ui::LayoutRelation::Equal, currentAdView_,
                                                             ui::LayoutAttribute::CenterY));
    return currentAdView_;
}

bool AdHandle::presentInterstitial() {
    // interstitialVC_ is set only by the interstitial loaders, and loadAd and destroyAdView clear
    // it.
    if (cancelled_ || !interstitialVC_ || !interstitialVC_->isReady()) return false;
    return interstitialVC_->presentFromRootViewController(rootViewController_.lock());
}

void AdHandle::reportClick() {
    // The delegate is told first; cancelled_ is then checked again because the delegate may have
    // ended the slot.
    if (cancelled_ || !currentAdConfig_) return;
    if (auto delegate = delegate_.lock()) delegate->adViewDidClick(*this);
    if (cancelled_) return;
    std::weak_ptr<AdHandle> weak = weak_from_this();
    const bool banner = adType_ == "banner";
    // A banner slot's view is destroyed on a later task, not inside this call. The native banner
    // and the container go at once.
    if (banner) {
        tasks_.post([weak] {
            if (auto self = weak.lock()) self->destroyAdView();
        });
    }
    if (nativeBanner_) {
        nativeBanner_->bannerClose();
        nativeBanner_->setDelegate({});
        nativeBanner_.reset();
    }
    if (currentAdView_) {
        currentAdView_->removeFromSuperview();
        currentAdView_.reset();
    }
    // Its own client, no delegate: the reply is never read, so it cannot replace the source list.
    if (!reportComm_) reportComm_ = Communication::init();
    reportComm_->startRequestPost(ApiServerConfig::sharedInstance().API_Ad_Send(), std::nullopt,
                                  {{"i", base::Text::format("%ld", static_cast<long>(currentAdConfig_->adId))},
                                   {"v", base::Bundle::shortVersion()},
                                   {"d", base::Device::vendorIdentifier()}});
    // A click uses up the source. Banner slots with autoNext_ load the next source after
    // kBannerReloadDelay.
    ++currentAdIndex_;
    if (autoNext_ && banner) {
        tasks_.postDelayed(kBannerReloadDelay, [weak] {
            if (auto self = weak.lock()) self->loadAd();
        });
    }
    if (isPlayerSlot(adType_)) interstitialClick_ = true;
    if (banner) {
        if (auto delegate = delegate_.lock()) delegate->adViewDidClose(*this);
    }
}

void AdHandle::closeInterstitial() {
    // Cleared even on a cancelled slot; only the delegate call is skipped.
    interstitialFinish_ = false;
    if (cancelled_) return;
    if (auto delegate = delegate_.lock()) delegate->adViewDidClose(*this);
}

void AdHandle::drop(std::shared_ptr<services::AdObject> ad) {
    // Detaches the object; a null pointer is skipped.
    if (ad) ad->detach();
}

// Removes the views and releases every network object except baiduNative_, which only
// loadBaiduNative and cancelAll detach. Released objects fail holds(), so their late notices are
// ignored.
void AdHandle::destroyAdView() {
    if (currentAdView_) {
        currentAdView_->removeFromSuperview();
        currentAdView_.reset();
    }
    btn_close_.reset();
    for (auto* banner : {&gdtBanner_, &googleBanner_, &inmobiBanner_, &baiduBanner_}) {
        if (*banner) {
            (*banner)->view()->removeFromSuperview();
            drop(*banner);
            banner->reset();
        }
    }
    interstitialVC_.reset();
    for (auto* interstitial : {&gdtInterstitial_, &googleInterstitial_, &inmobiInterstitial_, &baiduInterstitial_}) {
        drop(*interstitial);
        interstitial->reset();
    }
    drop(gdtNative_);
    gdtNative_.reset();
    drop(inmobiNative_);
    inmobiNative_.reset();
    if (nativeBanner_) {
        nativeBanner_->removeFromSuperview();
        nativeBanner_->setDelegate({});
        nativeBanner_.reset();
    }
}

// Nothing shown sets cancelled_ back to false, so a cancelled slot stays ended.
void AdHandle::cancelAll() {
    destroyAdView();
    cancelled_ = true;
    tasks_.cancelAll();
    if (comm_) {
        comm_->setRequestDelegate(nullptr);
        comm_->cancelRequest();
        comm_.reset();
    }
    drop(baiduNative_);
}

// ---- 3. Loaders --------------------------------------------------------------------------------

std::string AdHandle::appkey() const {
    // Empty when there is no current source or it has no key.
    return currentAdConfig_ && currentAdConfig_->appkey ? *currentAdConfig_->appkey : "";
}

std::string AdHandle::placeid() const {
    return currentAdConfig_ && currentAdConfig_->placeid ? *currentAdConfig_->placeid : "";
}

// As wide as the main screen and bannerHeight() tall.
ui::Rect AdHandle::bannerFrame() const { return ui::Rect(0, 0, ui::Screen::main().bounds().width(), bannerHeight()); }

// Banners need a frame at creation. The delegate is held weakly, so the network object does not
// keep the slot alive.
template <class T>
std::shared_ptr<T> AdHandle::make(services::AdNetwork network) {
    std::shared_ptr<T> ad;
    if constexpr (std::is_same_v<T, services::AdBanner>) ad = std::make_shared<T>(network, bannerFrame());
    else ad = std::make_shared<T>(network);
    ad->setDelegate(weak_from_this());
    return ad;
}

void AdHandle::initInMobi() {
    // The network is set up again before every load, with this source's account.
    services::AdNetworks::shared().recordSetup(AdNetwork::InMobi, "initialize", appkey());
}

void AdHandle::loadGoogleBanner() {
    createAdView();
    googleBanner_ = make<services::AdBanner>(AdNetwork::Google);
    googleBanner_->setValue("adSize", "smartBannerPortrait");
    googleBanner_->setValue("adUnitID", placeid());
    const auto root = rootViewController_.lock();
    googleBanner_->setValue("rootViewController", root ? root->storyboardIdentifier() : "");
    googleBanner_->load();
    currentAdView_->addSubview(googleBanner_->view());
}

void AdHandle::loadGoogleInterstitial() {
    googleInterstitial_ = make<services::AdInterstitial>(AdNetwork::Google);
    googleInterstitial_->setValue("adUnitID", placeid());
    googleInterstitial_->load();
    interstitialVC_ = googleInterstitial_;
}

void AdHandle::loadInMobiBanner() {
    createAdView();
    initInMobi();
    inmobiBanner_ = make<services::AdBanner>(AdNetwork::InMobi);
    // A placement id that is not a whole number is sent as 0.
    inmobiBanner_->setValue("placementId", placementNumber(placeid()));
    inmobiBanner_->load();
    currentAdView_->addSubview(inmobiBanner_->view());
}

void AdHandle::loadInMobiInterstitial() {
    initInMobi();
    inmobiInterstitial_ = make<services::AdInterstitial>(AdNetwork::InMobi);
    inmobiInterstitial_->setValue("placementId", placementNumber(placeid()));
    inmobiInterstitial_->load();
    interstitialVC_ = inmobiInterstitial_;
}

void AdHandle::loadInMobiNative() {
    initInMobi();
    inmobiNative_ = make<services::AdNativeLoader>(AdNetwork::InMobi);
    inmobiNative_->setValue("placementId", placementNumber(placeid()));
    inmobiNative_->load();
}

void AdHandle::loadGDTBanner() {
    createAdView();
    gdtBanner_ = make<services::AdBanner>(AdNetwork::GDT);
    gdtBanner_->setValue("appkey", appkey());
    gdtBanner_->setValue("placementId", placeid());
    gdtBanner_->setValue("showCloseBtn", false);
    gdtBanner_->setValue("isGpsOn", false);
    gdtBanner_->setPresentingScreen(rootViewController_);
    gdtBanner_->load();
    currentAdView_->addSubview(gdtBanner_->view());
}

void AdHandle::loadGDTChaping() {
    gdtInterstitial_ = make<services::AdInterstitial>(AdNetwork::GDT);
    gdtInterstitial_->setValue("appkey", appkey());
    gdtInterstitial_->setValue("placementId", placeid());
    gdtInterstitial_->setValue("isGpsOn", false);
    interstitialVC_ = gdtInterstitial_;
    gdtInterstitial_->load();
}

void AdHandle::loadGDTNative() {
    gdtNative_ = make<services::AdNativeLoader>(AdNetwork::GDT);
    gdtNative_->setValue("appkey", appkey());
    gdtNative_->setValue("placementId", placeid());
    // The backend's count is outside data: anything below 1 asks for one item.
    const int64_t count = currentAdConfig_ && currentAdConfig_->count >= 1 ? currentAdConfig_->count : 1;
    gdtNative_->setValue("count", count);
    gdtNative_->setPresentingScreen(rootViewController_);
    gdtNative_->load();
}

void AdHandle::loadBaiduBanner() {
    createAdView();
    baiduBanner_ = make<services::AdBanner>(AdNetwork::Baidu);
    baiduBanner_->setValue("AdUnitTag", placeid());
    baiduBanner_->setValue("AdType", 0);
    baiduBanner_->load();
    currentAdView_->addSubview(baiduBanner_->view());
}

void AdHandle::loadBaiduInterstitial() {
    baiduInterstitial_ = make<services::AdInterstitial>(AdNetwork::Baidu);
    baiduInterstitial_->setValue("AdUnitTag", placeid());
    baiduInterstitial_->setValue("interstitialType", 5);
    baiduInterstitial_->load();
    interstitialVC_ = baiduInterstitial_;
}

void AdHandle::loadBaiduNative() {
    // destroyAdView leaves this loader alone, so the previous one is detached here before it is
    // replaced.
    if (baiduNative_) baiduNative_->detach();
    baiduNative_ = make<services::AdNativeLoader>(AdNetwork::Baidu);
    baiduNative_->load();
}

void AdHandle::createNativeBanner(const nlohmann::json& content) {
    // The banner gets the current native loader and reports taps back through
    // customBannerDidClick.
    nativeBanner_ = CustomBanner::init();
    nativeBanner_->setNativeAdType(2);
    nativeBanner_->setDelegate(weak_from_this());
    nativeBanner_->setImNative(inmobiNative_);
    nativeBanner_->createAdContent(content);
}

// A tap inside the native banner goes through the same click path as a banner.
void AdHandle::customBannerDidClick(CustomBanner&) { reportClick(); }

std::optional<std::string> AdHandle::publisherId(services::AdObject&) { return appkey(); }

std::optional<std::string> AdHandle::nativePlaceId(services::AdObject&) { return placeid(); }

// Matches by address against the eleven held objects; an object that was released or replaced no
// longer matches.
bool AdHandle::holds(const services::AdObject& ad) const {
    for (const services::AdObject* held : std::initializer_list<const services::AdObject*>{
             gdtBanner_.get(), googleBanner_.get(), inmobiBanner_.get(), baiduBanner_.get(), gdtInterstitial_.get(),
             googleInterstitial_.get(), inmobiInterstitial_.get(), baiduInterstitial_.get(), gdtNative_.get(),
             baiduNative_.get(), inmobiNative_.get()}) {
        if (held == &ad) return true;
    }
    return false;
}

void AdHandle::adNotice(services::AdObject& ad, AdNotice notice, const std::optional<base::Error>& error) {
    // A notice of an object this slot has let go of, or of an ended slot, reaches nobody.
    if (cancelled_ || !holds(ad)) return;
    switch (ad.format()) {
        case services::AdFormat::Banner: bannerNotice(ad, notice); break;
        case services::AdFormat::Interstitial: interstitialNotice(ad, notice); break;
        case services::AdFormat::Native: nativeNotice(ad, notice, error); break;
        // Splash notices are not handled by this slot.
        case services::AdFormat::Splash: break;
    }
}

void AdHandle::bannerNotice(services::AdObject& ad, AdNotice notice) {
    // For one network (`baidu`), success is reported on Shown rather than Loaded, and its clicks
    // first ask for portrait orientation.
    const bool baidu = ad.network() == AdNetwork::Baidu;
    switch (notice) {
        case AdNotice::Loaded:
            if (!baidu) excuteDelegate(false);
            break;
        case AdNotice::Shown:
            if (baidu) excuteDelegate(false);
            break;
        // A failure moves to the next source through loadFailed.
        case AdNotice::Failed: loadFailed(); break;
        case AdNotice::Clicked:
        case AdNotice::LeftApplication:
        case AdNotice::PresentedScreen:
            if (baidu) ui::SharedApplication::shared().requestOrientation(ui::InterfaceOrientation::Portrait);
            reportClick();
            break;
        case AdNotice::Closed:
            // GDT counts its own close button as a click.
            if (ad.network() == AdNetwork::GDT) reportClick();
            break;
        default: break;
    }
}

void AdHandle::interstitialNotice(services::AdObject& ad, AdNotice notice) {
    switch (notice) {
        case AdNotice::Loaded:
            // Marks the interstitial as loaded before the delegate hears of it.
            interstitialFinish_ = true;
            excuteDelegate(false);
            break;
        case AdNotice::Failed:
            interstitialFinish_ = false;
            loadFailed();
            break;
        case AdNotice::Clicked:
        case AdNotice::LeftApplication:
            if (ad.network() == AdNetwork::Baidu)
                ui::SharedApplication::shared().requestOrientation(ui::InterfaceOrientation::LandscapeRight);
            reportClick();
            break;
        // A dismissed interstitial is reported as a close.
        case AdNotice::Dismissed: closeInterstitial(); break;
        default: break;
    }
}

void AdHandle::nativeNotice(services::AdObject& ad, AdNotice notice, const std::optional<base::Error>& error) {
    // Only native-format objects reach this handler, and the native loaders create them as
    // AdNativeLoader.
    auto loader = std::static_pointer_cast<services::AdNativeLoader>(ad.shared_from_this());
    // A native source with click_close closes when the user leaves the app or closes the landing
    // page.
    const bool closeOnReturn = currentAdConfig_ && currentAdConfig_->native && currentAdConfig_->click_close;
    switch (notice) {
        case AdNotice::Loaded: {
            if (ad.network() == AdNetwork::InMobi) {
                // Content that is not a JSON object reads as an empty dictionary.
                nlohmann::json content = BaseModel::objectFromJson(loader->content());
                if (!content.is_object()) content = nlohmann::json::object();
                // The kInMobiNativeBanner source builds a banner inside the container and is
                // reported like a banner. Other InMobi sources hand the parsed content to the
                // delegate.
                if (currentAdConfig_ && currentAdConfig_->adId == AdSourceId::kInMobiNativeBanner) {
                    createAdView();
                    createNativeBanner(content);
                    currentAdView_->addSubview(nativeBanner_);
                    excuteDelegate(false);
                } else if (auto delegate = delegate_.lock()) {
                    delegate->loadNativeAdCompleted(*this, loader, content, std::nullopt);
                }
            } else if (auto delegate = delegate_.lock()) {
                // Other networks hand the delegate the loader's items instead of parsed content.
                delegate->loadNativeAdCompleted(*this, loader, loader->items(), std::nullopt);
            }
            break;
        }
        case AdNotice::Failed:
            // Only GDT errors are logged before the next source is tried.
            if (ad.network() == AdNetwork::GDT && error) base::log("%s", error->description.c_str());
            loadFailed();
            break;
        case AdNotice::Clicked:
            // Only Baidu native clicks are reported here as clicks.
            if (ad.network() == AdNetwork::Baidu) reportClick();
            break;
        case AdNotice::LeftApplication:
        case AdNotice::LandingPageClosed:
            if (closeOnReturn) closeInterstitial();
            break;
        case AdNotice::PresentedScreen: base::log("native ad presented a screen"); break;
        default: break;
    }
}
