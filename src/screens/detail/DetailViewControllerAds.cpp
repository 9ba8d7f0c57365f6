// The detail screen's sharing and ads: the top banner, the inline native row, the end-of-play
// overlay, the web-ad strip, and the share sheet with its results. Kept apart from the screen's
// main file only for length; these are members of DetailViewController.
//
// The three slots hold the screen as their presenting screen; teardown cancels and drops them,
// which ends that cycle. Every delayed step goes through the screen's task group, holds the
// screen weakly and looks at the state again before it acts.

#include "screens/detail/DetailViewController.h"

#include "ads/AdImage.h"
#include "app/AppDelegate.h"
#include "platform/base/Log.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/TabBarController.h"
#include "util/CommonFunction.h"
#include "util/Reply.h"

namespace {

using ui::Color;
using ui::Font;

const Color kNativeRowBackground = Color::rgb(240, 240, 245);
const Color kWebAdText = Color::rgb(60, 118, 61);
constexpr float kThumbSize = 110;

}  // namespace

// --- set-up ---------------------------------------------------------------------------------

void DetailViewController::setupAds() {
    // The slots get the screen only as a weak delegate; dropAds later clears that link and then
    // the slots themselves.
    std::weak_ptr<AdHandleDelegate> delegate = std::static_pointer_cast<AdHandleDelegate>(self());
    // make captures by reference and runs only inside this function, so delegate is still alive
    // for each slot it builds; the three slots differ only in type, position and the autoNext
    // flag.
    auto make = [&](const char* type, uint64_t position, bool autoNext) {
        auto slot = AdHandle::initWithConfig(type, position);
        slot->setDelegate(delegate);
        slot->setRootViewController(self());
        slot->setAutoNext(autoNext);
        return slot;
    };
    ad_ = make("banner", 4, true);
    ad2_ = make("native_detail", 0, false);
    // The end-of-play slot is built now, but loadAdConfigCompleted holds back its load until a
    // play ends.
    ad3_ = make("vod_end", 0, true);
    std::weak_ptr<DetailViewController> weak = self();
    // The token is kept so that dropAds can remove the observer. The block holds the screen
    // weakly, so a notification that arrives after the screen is gone does nothing.
    activeObserver_ = base::NotificationCenter::defaultCenter().addObserver(
        AppDelegate::kAppDidActiveNotification, [weak](const std::string&, const nlohmann::json&) {
            if (auto screen = weak.lock()) screen->detaiViewBecomeActive();
        });
}

void DetailViewController::setupNativeRow() {
    // The row starts hidden inside the pager with nativeAdConstraint still 0, so it takes no room
    // until showNativeRow reveals it.
    view_native_ad = std::make_shared<ui::View>();
    view_native_ad->setIdentifier("view_native_ad");
    view_native_ad->setBackgroundColor(kNativeRowBackground);
    view_native_ad->setClipsToBounds(true);
    std::weak_ptr<DetailViewController> weak = self();
    // A tap anywhere on the row goes to clickNativeAdView, which acts only when a GDT item is
    // stored.
    auto tap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto screen = weak.lock()) screen->clickNativeAdView();
    });
    view_native_ad->addGestureRecognizer(tap);

    img_native_ad = std::make_shared<ui::ImageView>();
    img_native_ad->setBackgroundColor(Color::rgb(229, 229, 229));
    img_native_ad->setContentMode(ui::ContentMode::ScaleAspectFill);
    img_native_ad->setClipsToBounds(true);
    lb_native_title = std::make_shared<ui::Label>();
    lb_native_title->setFont(Font::boldSystemFont(15));
    lb_native_title->setTextColor(Color::grey(0.267));
    lb_native_desc = std::make_shared<ui::Label>();
    lb_native_desc->setFont(Font::systemFont(14));
    lb_native_desc->setTextColor(Color::grey(0.4));
    lb_native_desc->setNumberOfLines(2);
    lb_native_sign = std::make_shared<ui::Label>();
    lb_native_sign->setText("广告");
    lb_native_sign->setFont(Font::systemFont(12));
    lb_native_sign->setTextColor(Color::grey(0.6));
    lb_native_sign->setTextAlignment(ui::TextAlignment::Center);
    lb_native_sign->layer().setBorderWidth(0.7);
    lb_native_sign->layer().setBorderColor(Color::grey(0.6));
    lb_native_sign->layer().setCornerRadius(3);
    img_native_sign = std::make_shared<ui::ImageView>();
    btn_native_close = ui::Button::make();
    btn_native_close->setIdentifier("btn_native_close");
    btn_native_close->setImage(ui::Image::named("ad_cancel"));
    // The close button only hides the row and gives its height back; it leaves the loaders and
    // stored items alone.
    btn_native_close->addTarget(self(), &DetailViewController::btn_event_closeAd, ui::ControlEvent::TouchUpInside);
    for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{
             img_native_ad, lb_native_title, lb_native_desc, lb_native_sign, img_native_sign, btn_native_close}) {
        view_native_ad->addSubview(v);
    }
    // The sign label, sign image and close button stay hidden together with the row until
    // showNativeRow reveals all four.
    for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{lb_native_sign, img_native_sign, btn_native_close}) {
        v->setHidden(true);
    }
    view_native_ad->setHidden(true);
    pager->addSubview(view_native_ad);
}

// --- ad slots -------------------------------------------------------------------------------

bool DetailViewController::loadAdConfigCompleted(AdHandle& slot, const std::optional<base::Error>&) {
    // The end-of-play slot waits for a play to end.
    if (!tornDown_ && &slot != ad3_.get()) slot.loadAd();
    // The answer is true whatever the error.
    return true;
}

void DetailViewController::loadAdCompleted(AdHandle& slot, const std::optional<base::Error>& error) {
    if (tornDown_) return;
    // The end-of-play interstitial is shown only when the load had no error, the slot reports its
    // interstitial finished and readyToPresentAd_ is still set; otherwise nothing appears now.
    if (&slot == ad3_.get()) {
        if (!error && slot.interstitialFinish() && readyToPresentAd_) slot.presentInterstitial();
        return;
    }
    // Only the banner slot's own news moves the banner; another slot's failure leaves it alone.
    if (&slot != ad_.get()) return;
    banner_.loaded(*this, slot, error, {});
    // constraintTop must be set before layoutContent runs, so that the page sits below the banner
    // or moves back up to the top guide when there is none.
    constraintTop = banner_.adView() ? AdHandle::bannerHeight() : 0;
    layoutContent();
    if (!banner_.adView()) return;
    std::weak_ptr<DetailViewController> weak = self();
    // Once a banner has pushed the page down, the grid height is measured again after
    // kGridHeightDelay. The weak hold turns this into a no-op if the screen has gone by then.
    tasks_.postDelayed(kGridHeightDelay, [weak] {
        if (auto screen = weak.lock()) screen->cvHeight();
    });
}

void DetailViewController::loadNativeAdCompleted(AdHandle& slot, const std::shared_ptr<services::AdNativeLoader>& adObject,
                                                 const nlohmann::json& adData, const std::optional<base::Error>& error) {
    // A failed load or a missing loader leaves every row and overlay as it was.
    if (tornDown_ || error || !adObject) return;
    const Reply data(adData);
    // Every branch that reads the list uses only its first item.
    const auto items = data.objects();
    std::weak_ptr<DetailViewController> weak = self();
    if (&slot == ad2_.get()) {
        // A list without an item shows nothing.
        if (items.empty()) return;
        // Both branches store the loader and the item first, so that the builder and
        // clickNativeAdView can read them. The GDT row is built after kGdtRowDelay and the other
        // network's row at once. Any other network on this slot is ignored.
        if (adObject->network() == services::AdNetwork::GDT) {
            gdtNative_ = adObject;
            gdtAdData_ = items.front().json();
            tasks_.postDelayed(kGdtRowDelay, [weak] {
                if (auto screen = weak.lock()) screen->buildGDTAdView();
            });
        } else if (adObject->network() == services::AdNetwork::Baidu) {
            baiduNative_ = adObject;
            baiduNativeObject_ = items.front().json();
            buildBaiduAdView();
        }
        return;
    }
    // Any other slot's native item becomes the end-of-play overlay.
    std::shared_ptr<AdHandle> owner = &slot == ad3_.get() ? ad3_ : &slot == ad_.get() ? ad_ : nullptr;
    if (!owner || !slot.currentAdConfig()) return;

    // The end-of-play overlay.
    int64_t type = 0;
    nlohmann::json content;
    switch (adObject->network()) {
        case services::AdNetwork::GDT:
            // A GDT item becomes the overlay only when the source id equals kGdtOverlaySource and
            // the list has an item.
            if (slot.currentAdConfig()->adId != kGdtOverlaySource || items.empty()) return;
            type = CustomInterstitial::kTypeGDT;
            content = items.front().json();
            break;
        case services::AdNetwork::Baidu:
            if (items.empty()) return;
            type = CustomInterstitial::kTypeBaidu;
            content = items.front().json();
            break;
        case services::AdNetwork::InMobi:
            type = CustomInterstitial::kTypeInMobi;
            // For InMobi the overlay gets the whole adData when it is an object, else an empty
            // object, not the first item.
            content = data.isObject() ? adData : nlohmann::json::object();
            break;
        default: return;
    }
    // The older overlay is detached and closed before the new one takes its place, so at most one
    // overlay is live at a time.
    closeOverlay();
    // The overlay is hosted by the navigation controller when there is one, else by the screen
    // itself.
    auto host = navigationController() ? std::static_pointer_cast<ui::ViewController>(navigationController())
                                       : std::static_pointer_cast<ui::ViewController>(self());
    customAdView_ = CustomInterstitial::initWithRootViewController(host, slot.currentAdConfig()->closeButtonSize());
    customAdView_->setDelegate(std::static_pointer_cast<CustomInterstitialDelegate>(self()));
    customAdView_->setAdHandle(owner);
    if (type == CustomInterstitial::kTypeGDT) customAdView_->setGdtNative(adObject);
    else if (type == CustomInterstitial::kTypeBaidu) customAdView_->setBaiduNative(adObject);
    else customAdView_->setImNative(adObject);
    customAdView_->setNativeAdType(type);
    customAdView_->prepare();
    customAdView_->createAdContent(content);
    std::weak_ptr<CustomInterstitial> overlay = customAdView_;
    // The overlay is built now and presented kEndOfPlayDelay later. It is presented only if it is
    // still customAdView_ and readyToPresentAd_ is still true; a segue in between runs
    // clearInterstitial, which turns this into a no-op.
    tasks_.postDelayed(kEndOfPlayDelay, [weak, overlay] {
        auto screen = weak.lock();
        auto shown = overlay.lock();
        // Only the overlay made for this item, and only while the user stays after the play.
        if (!screen || !shown || shown != screen->customAdView_ || !screen->readyToPresentAd_) return;
        shown->presentAdView();
    });
}

void DetailViewController::buildGDTAdView() {
    // This runs after a delay, so it checks teardown again along with the loader and item stored
    // by loadNativeAdCompleted.
    if (tornDown_ || !gdtNative_ || !gdtAdData_.is_object()) return;
    const Reply item(gdtAdData_);
    lb_native_title->setText(item["title"].text());
    lb_native_desc->setText(item["desc"].text());
    AdImage::load(img_native_ad, item["icon"].text());
    showNativeRow("icon_ad_sign_gdt");
    // The loader receives the whole row view after the texts are set and the row is revealed.
    gdtNative_->attachAd(gdtAdData_, view_native_ad);
}

void DetailViewController::buildBaiduAdView() {
    if (tornDown_ || !baiduNative_ || !baiduNativeObject_.is_object()) return;
    const Reply item(baiduNativeObject_);
    // The network's own view draws the row: it takes the picture and the texts.
    if (baiduNativeAdView_) baiduNativeAdView_->removeFromSuperview();
    baiduNativeAdView_ = std::make_shared<ui::View>();
    baiduNativeAdView_->setIdentifier("baiduNativeAdView");
    for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{img_native_ad, lb_native_title, lb_native_desc}) {
        baiduNativeAdView_->addSubview(v);
    }
    view_native_ad->addSubview(baiduNativeAdView_);
    // The wrapper was added last, so the sign and close controls are raised above it to stay
    // visible and tappable.
    view_native_ad->bringSubviewToFront(img_native_sign.get());
    view_native_ad->bringSubviewToFront(lb_native_sign.get());
    view_native_ad->bringSubviewToFront(btn_native_close.get());
    lb_native_title->setText(item["title"].text());
    lb_native_desc->setText(item["text"].text());
    AdImage::load(img_native_ad, item["iconImageURLString"].text());
    showNativeRow("icon_ad_sign_baidu");
    baiduNative_->attachAd(baiduNativeObject_, baiduNativeAdView_);
}

void DetailViewController::showNativeRow(const std::string& signImage) {
    img_native_sign->setImage(ui::Image::named(signImage));
    for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{view_native_ad, lb_native_sign, img_native_sign, btn_native_close}) {
        v->setHidden(false);
    }
    // The row reserves kNativeRowHeight (65) in the layout until btn_event_closeAd sets it back to
    // 0.
    nativeAdConstraint = kNativeRowHeight;
    layoutContent();
}

void DetailViewController::clickNativeAdView() {
    // Only a stored GDT item answers a tap here; with none, the tap does nothing.
    if (tornDown_ || !gdtNative_ || !gdtAdData_.is_object()) return;
    gdtNative_->clickAd(gdtAdData_);
    if (ad2_) ad2_->reportClick();
    // After a click the row is hidden and its height given back.
    btn_event_closeAd();
}

void DetailViewController::btn_event_closeAd() {
    // The row may not exist yet, since this can run before setupNativeRow has made it.
    if (!view_native_ad) return;
    view_native_ad->setHidden(true);
    nativeAdConstraint = 0;
    layoutContent();
}

void DetailViewController::adViewDidClick(AdHandle& slot) {
    if (tornDown_) return;
    // The flag is cleared on every click. It is set, from the source's click_close, only for a
    // native kTypeBaidu overlay of the end-of-play slot, and detaiViewBecomeActive reads it when
    // the app becomes active again.
    closeBaiduNativeInterstitial_ = false;
    const auto& source = slot.currentAdConfig();
    auto& application = ui::SharedApplication::shared();
    if (source && source->native && customAdView_ && customAdView_->nativeAdType() == CustomInterstitial::kTypeBaidu &&
        &slot == ad3_.get()) {
        application.requestOrientation(ui::InterfaceOrientation::Portrait);
        closeBaiduNativeInterstitial_ = source->click_close;
    }
    // A click on a source with adId kBaiduInlineSource asks for portrait and takes the wrapper
    // view out of the row.
    if (source && source->adId == kBaiduInlineSource) {
        application.requestOrientation(ui::InterfaceOrientation::Portrait);
        if (baiduNativeAdView_) baiduNativeAdView_->removeFromSuperview();
    }
    // A click in the native-row slot hides the row.
    if (&slot == ad2_.get()) btn_event_closeAd();
}

void DetailViewController::adViewDidClose(AdHandle& slot) {
    if (tornDown_) return;
    // When the banner closes, constraintTop drops to 0 and the page moves up to the top guide.
    if (&slot == ad_.get()) {
        banner_.closed({});
        constraintTop = 0;
        layoutContent();
    }
    // Any slot whose current source is native closes the overlay, the banner slot included.
    if (slot.currentAdConfig() && slot.currentAdConfig()->native) closeOverlay();
}

void DetailViewController::customInterstitialDidClick(CustomInterstitial& overlay) {
    if (tornDown_) return;
    // The click is counted on the slot the overlay was built for.
    auto slot = overlay.adHandle();
    if (slot) slot->reportClick();
    // Only a kTypeInMobi overlay opens its landingURL here; every other type returns after the
    // click is reported.
    if (overlay.nativeAdType() != CustomInterstitial::kTypeInMobi) return;
    if (auto landing = Reply(overlay.nativeAdData())["landingURL"].string()) {
        auto& application = ui::SharedApplication::shared();
        if (application.canOpenURL(*landing)) application.openURL(*landing);
    }
    // When the source's click_close is set, the overlay closes after its link has been opened.
    if (slot && slot->currentAdConfig() && slot->currentAdConfig()->click_close) overlay.closeInterstitial();
}

void DetailViewController::closeOverlay() {
    if (!customAdView_) return;
    // A copy is kept so that customAdView_ is already empty and the delegate already cleared
    // before closeInterstitial runs; nothing it reports while closing reaches this screen through
    // the delegate.
    auto overlay = customAdView_;
    customAdView_.reset();
    overlay->setDelegate({});
    overlay->closeInterstitial();
}

void DetailViewController::clearInterstitial() {
    // Clearing the flag first stops both a pending end-of-play interstitial and the delayed
    // overlay present from showing.
    readyToPresentAd_ = false;
    if (ad3_) ad3_->destroyAdView();
    closeOverlay();
}

void DetailViewController::detaiViewBecomeActive() {
    if (tornDown_) return;
    // The overlay is closed only when the last click set the flag, and the flag is then cleared.
    if (customAdView_ && customAdView_->nativeAdType() == CustomInterstitial::kTypeBaidu && closeBaiduNativeInterstitial_) {
        closeOverlay();
        closeBaiduNativeInterstitial_ = false;
    }
    // The wrapper pointer is dropped on every return to the foreground, so a later
    // buildBaiduAdView finds no old wrapper to remove.
    baiduNativeAdView_.reset();
}

void DetailViewController::dropAds() {
    // The interstitial is cleared first, while ad3_ still exists, so that its ad view can be
    // destroyed.
    clearInterstitial();
    // Each slot is cancelled and its delegate cleared before the pointer is reset, so no pending
    // load reports back into a torn-down screen.
    for (auto* slot : {&ad_, &ad2_, &ad3_}) {
        if (*slot) {
            (*slot)->cancelAll();
            (*slot)->setDelegate({});
            slot->reset();
        }
    }
    gdtNative_.reset();
    baiduNative_.reset();
    // The token is reset after removal, so a second call skips this step.
    if (activeObserver_) {
        base::NotificationCenter::defaultCenter().removeObserver(*activeObserver_);
        activeObserver_.reset();
    }
}

// --- web-ad strip ---------------------------------------------------------------------------

void DetailViewController::buildWebAd() {
    // The strip is built only while none exists and only when the web-ad data is an object;
    // closeWebAd clears view_web_ad, so a later call can build it again.
    if (view_web_ad || !detailWebAdData_.is_object()) return;
    view_web_ad = std::make_shared<ui::View>();
    view_web_ad->setIdentifier("view_web_ad");
    view_web_ad->setBackgroundColor(Color::rgb(223, 240, 216).withAlpha(0.9));
    auto line = std::make_shared<ui::View>();
    line->setBackgroundColor(Color::rgb(214, 233, 198));
    line->setTag(1);
    view_web_ad->addSubview(line);
    lb_web_ad = std::make_shared<ui::Label>();
    lb_web_ad->setFont(Font::boldSystemFont(13));
    lb_web_ad->setTextColor(kWebAdText);
    lb_web_ad->setText(Reply(detailWebAdData_)["title"].text());
    view_web_ad->addSubview(lb_web_ad);
    btn_web_ad_close = ui::Button::make();
    btn_web_ad_close->setIdentifier("btn_web_ad_close");
    btn_web_ad_close->setTitle("×");
    btn_web_ad_close->titleLabel()->setFont(Font::named("HelveticaNeue-Bold", 18));
    btn_web_ad_close->setTitleColor(kWebAdText);
    btn_web_ad_close->addTarget(self(), &DetailViewController::closeWebAd, ui::ControlEvent::TouchUpInside);
    view_web_ad->addSubview(btn_web_ad_close);
    std::weak_ptr<DetailViewController> weak = self();
    view_web_ad->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto screen = weak.lock()) screen->toAdWeb();
    }));
    // The strip goes on the screen's own view, not the pager, and layoutContent places it.
    view()->addSubview(view_web_ad);
    layoutContent();
}

void DetailViewController::toAdWeb() {
    if (tornDown_) return;
    // Without a link in the data, a tap on the strip does nothing.
    const auto link = Reply(detailWebAdData_)["link"].string();
    if (link) performSegueWithIdentifier("toWeb", *link);
}

void DetailViewController::closeWebAd() {
    // Closing twice is harmless, because the second call finds no strip.
    if (!view_web_ad) return;
    view_web_ad->removeFromSuperview();
    view_web_ad.reset();
    lb_web_ad.reset();
    btn_web_ad_close.reset();
}

// --- sharing --------------------------------------------------------------------------------

void DetailViewController::btn_event_showshare() {
    if (tornDown_) return;
    // Over the tab bar as well: on the navigation controller's view alone, the tab bar would
    // cover the sheet's buttons and its "取消".
    std::shared_ptr<ui::View> target = view();
    // The sheet is placed over the tab bar controller's view when there is one, else the
    // navigation controller's, else the screen's own.
    if (auto tabs = tabBarController()) target = tabs->view();
    else if (auto nav = navigationController()) target = nav->view();
    shareSheet_ = CustomUIActivity::init(target, "分享");
    shareSheet_->setDelegate(std::static_pointer_cast<CustomUIActivityDelegate>(self()));
    std::vector<std::shared_ptr<ui::Button>> row;
    // All share buttons go into one row, so the sheet has a single section.
    for (auto& button : shareArray()) row.push_back(button);
    shareSheet_->viewsetup({row});
    shareSheet_->show();
}

void DetailViewController::activityDidDismiss(CustomUIActivity& sheet) {
    // The sheet held this screen while it showed; once closed neither keeps the other.
    if (shareSheet_.get() == &sheet) shareSheet_.reset();
}

std::shared_ptr<ui::Image> DetailViewController::shareThumbnail() const {
    // Without a poster there is no thumbnail, and the share call receives a null image.
    auto poster = img_poster ? img_poster->image() : nullptr;
    if (!poster) return nullptr;
    auto small = CommonFunction::imageCompress(poster, kThumbSize);
    if (!small) return nullptr;
    const ui::Size size = small->size();
    // The clip rect is the full image in pixels, its point size times scale; for example, 110 by
    // 62 points at scale 2 gives 0, 0, 220, 124.
    return CommonFunction::clipImage(small, {0, 0, size.width * small->scale(), size.height * small->scale()});
}

void DetailViewController::buttonDidClick(const ui::IndexPath& indexPath) {
    base::log("%ld--------%ld", static_cast<long>(indexPath.section), static_cast<long>(indexPath.row));
    // Nothing is shared before the reply has arrived or without a share manager.
    if (tornDown_ || !videoInfo_ || !shareManager_) return;
    const auto& v = *videoInfo_;
    // Missing optional fields become empty strings.
    const std::string url = v.share_url.value_or("");
    // Row 0 sends the title with the session words; row 1 sends the timeline words as the title
    // with an empty description; any other row sends nothing.
    if (indexPath.row == 0) {
        shareManager_->sendWXPage(ShareManager::kSceneSession, url, shareThumbnail(), v.title.value_or(""),
                                  v.sharewords_weixin_session.value_or(""));
    } else if (indexPath.row == 1) {
        shareManager_->sendWXPage(ShareManager::kSceneTimeline, url, shareThumbnail(),
                                  v.sharewords_weixin_timeline.value_or(""), "");
    }
}

// Each result is shown as a warning with a single "好" button and no message.
void DetailViewController::shareDidSuccess() { showWaring("分享成功", "", "好"); }

void DetailViewController::shareDidError() { showWaring("分享失败", "", "好"); }
