/*
 * Runs the video detail screen. It fetches the detail record, fills the information panel and the
 * list of sites, and shows the chosen site's episodes in a grid, split into groups by a pager. A
 * tap on an episode either plays it (through the player, a web screen or an external page) or
 * caches it. Caching first resolves an address if needed, then probes that address to choose
 * between an HLS and an mp4 download. Every reply, alert answer and delayed step checks tornDown_
 * first. teardown runs once, when the screen leaves its navigation stack or is destroyed, and
 * cancels the requests, parser, timers and sheets.
 */
#include "screens/detail/DetailViewController.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "app/AppDelegate.h"
#include "model/ApiResponse.h"
#include "model/SiteSubMovie.h"
#include "net/ApiServerConfig.h"
#include "net/Communication.h"
#include "pipeline/DownloadControl.h"
#include "pipeline/M3u8Parser.h"
#include "pipeline/VideoDownloader.h"
#include "platform/base/Log.h"
#include "platform/base/Numbers.h"
#include "platform/base/Text.h"
#include "platform/base/WebAddress.h"
#include "platform/http/HttpRequest.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/StoryboardSegue.h"
#include "screens/detail/DetailIntroViewController.h"
#include "screens/detail/DetailTexts.h"
#include "screens/library/SettingViewController.h"
#include "screens/web/WebViewController.h"
#include "store/PListHandle.h"
#include "util/CommonFunction.h"
#include "util/Reply.h"

#include "player/PlayerViewController.h"

namespace {

using ui::Color;
using ui::Font;

const Color kBackground = Color::rgb(240, 240, 245);
constexpr double kSideInset = 20;
constexpr double kLineSpacing = 2;
constexpr double kStandardSpacing = 8;
constexpr double kSegmentWidth = 130;

// True only for a value that is present and not empty; a present empty string counts as absent.
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

// Whether the episode's page address is one the resolver may load.
bool hasWebPage(const VideoPlay& episode) {
    // WebAddress::of decides what counts as a web address; an episode without a vodurl never
    // counts.
    return episode.vodurl && base::WebAddress::of(*episode.vodurl);
}

// The panel's one-line labels and the two-line synopsis preview all come from this, differing only
// in size, grey level and line count.
std::shared_ptr<ui::Label> infoLabel(double size, double grey, int lines = 1) {
    auto label = std::make_shared<ui::Label>();
    label->setFont(Font::systemFont(size));
    label->setTextColor(Color::grey(grey));
    label->setNumberOfLines(lines);
    return label;
}

// A site entry as text: text as it is, a number or a truth value as its JSON text.
std::optional<std::string> entryText(const Reply& value) {
    // Example: "abc" stays "abc", 3 becomes "3", true becomes "true", and a null, array or object
    // gives no text.
    if (auto text = value.string()) return text;
    const auto& json = value.json();
    if (json.is_number() || json.is_boolean()) return json.dump();
    return std::nullopt;
}

}  // namespace

// Screens are held by shared_ptr, so a target or delegate registration gets the same owner as the
// one that holds the screen.
std::shared_ptr<DetailViewController> DetailViewController::self() {
    return std::static_pointer_cast<DetailViewController>(shared_from_this());
}

// --- entry and set-up ----------------------------------------------------------------------

void DetailViewController::viewDidLoad() {
    // The favourite star is always shown; the share button is added only when the app allows
    // sharing.
    BaseViewController::viewDidLoad();
    setTitle("");

    btn_favorite = ui::Button::make();
    btn_favorite->setFrame({0, 0, 22, 22});
    btn_favorite->setImage(ui::Image::named(kStarImage));
    btn_favorite->setIdentifier("btn_favorite");
    btn_favorite->addTarget(self(), &DetailViewController::btn_event_favorite, ui::ControlEvent::TouchUpInside);
    std::vector<std::shared_ptr<ui::BarButtonItem>> items{ui::BarButtonItem::withCustomView(btn_favorite)};
    auto app = AppDelegate::shared();
    if (app && app->showShare()) {
        auto share = ui::Button::make();
        share->setFrame({0, 0, 22, 22});
        share->setImage(ui::Image::named("icon_share"));
        share->setIdentifier("btn_share");
        share->addTarget(self(), &DetailViewController::btn_event_showshare, ui::ControlEvent::TouchUpInside);
        items.push_back(ui::BarButtonItem::fixedSpace(10));
        items.push_back(ui::BarButtonItem::withCustomView(share));
    }
    navigationItem()->setRightBarButtonItems(items);

    // The detail request must be set up before loadData runs below, and viewsetup must build the
    // hidden views before the reply can fill them.
    comm_ = Communication::init(self());
    sites_.clear();
    // The screen is covered with a spinner and no text until the detail reply or its failure hides
    // it.
    showMask(std::nullopt, false);
    viewsetup();
    loadData();
    // Share results come back through the app's callback address, so the app keeps the manager.
    shareManager_ = std::make_shared<ShareManager>();
    // The app holds the manager as well, so teardown gives it up only while it is still this
    // screen's.
    shareManager_->setDelegate(std::static_pointer_cast<ShareManagerDelegate>(self()));
    if (app) app->setShareManager(shareManager_);
    setupAds();
}

void DetailViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    logPageView(kPageName, true);
    // Read again on every appearance, because the favourite may have changed on another screen
    // while this one was covered.
    isCollected_ = DetailFavorite::isCollected(vid_);
    changeBtnImage();
}

void DetailViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    logPageView(kPageName, false);
    // A pushed screen on top leaves this one in the stack; only a real departure marks it for
    // teardown in viewDidDisappear.
    auto nav = navigationController();
    bool inStack = false;
    if (nav) {
        for (const auto& screen : nav->viewControllers()) inStack = inStack || screen.get() == this;
    }
    // A pop, a dismissal, or a stack that no longer holds the screen (for example after a pop to
    // root) each count as leaving.
    isBackDisappear_ = isMovingFromParentViewController() || isBeingDismissed() || (nav && !inStack);
}

void DetailViewController::viewDidDisappear(bool animated) {
    BaseViewController::viewDidDisappear(animated);
    // Disappearing behind a pushed screen keeps everything running; only leaving tears down.
    if (isBackDisappear_) teardown();
}

// Also covers a screen that is destroyed without a tracked disappearance; the tornDown_ flag makes
// a second call do nothing.
DetailViewController::~DetailViewController() { teardown(); }

void DetailViewController::teardown() {
    if (tornDown_) return;
    tornDown_ = true;
    // Delayed steps first: after this none of them runs, even one already due.
    tasks_.cancelAll();
    dropAds();
    // A popped screen must not live on as the app's share manager.
    if (auto app = AppDelegate::shared(); app && shareManager_ && app->shareManager() == shareManager_) {
        app->setShareManager(nullptr);
    }
    if (hud_mask_) {
        hud_mask_->hide(false);
        hud_mask_->removeFromSuperview();
        hud_mask_.reset();
    }
    if (comm_) {
        comm_->cancelRequest();
        comm_->setRequestDelegate(nullptr);
    }
    if (parser_) {
        parser_->stopParse();
        parser_->setDelegate({});
        parser_.reset();
    }
    toCached_.reset();
    parserVideoPlay_.reset();
    if (ratingAlert_) {
        ratingAlert_->setDelegate({});
        ratingAlert_.reset();
    }
    // A sheet still open would hold this screen and stay over the tab bar after it left.
    if (shareSheet_) {
        shareSheet_->setDelegate(nullptr);
        shareSheet_->removeFromSuperview();
        shareSheet_.reset();
    }
}

// Only one spinner at a time: the old one is hidden at once and taken off before the new one
// appears.
void DetailViewController::showMask(const std::optional<std::string>& text, bool back) {
    if (hud_mask_) {
        hud_mask_->hide(false);
        hud_mask_->removeFromSuperview();
    }
    // When back is true, the view behind the spinner is dimmed, as during cache set-up, so the
    // page cannot be used.
    hud_mask_ = ui::ProgressHud::make(view());
    hud_mask_->setRemoveFromSuperViewOnHide(true);
    hud_mask_->setDimBackground(back);
    if (text) hud_mask_->setLabelText(*text);
    view()->addSubview(hud_mask_);
    hud_mask_->show(true);
}

// The hide is animated; because of setRemoveFromSuperViewOnHide the view leaves its parent when
// the hide ends, and the reference is dropped now.
void DetailViewController::hideMask() {
    if (!hud_mask_) return;
    hud_mask_->hide(true);
    hud_mask_.reset();
}

// --- requests and replies ------------------------------------------------------------------

void DetailViewController::loadData() {
    // The URL is also the request key, and apiRequestDidSucceed and apiRequestDidFailed compare
    // against it.
    const std::string url = ApiServerConfig::sharedInstance().API_Detail();
    comm_->startRequestGet(url, url, {{"id", vid_}, {"mp", "1"}});
}

// Reads a site entry as true or false. Example: "  +007" skips the spaces, the sign and the zeros,
// reaches '7' and is true; "yes" is true; "0", "no", "-0.5" and an empty string are false.
bool DetailViewController::redirectTruth(const Reply& value) {
    const auto& json = value.json();
    if (json.is_boolean()) return json.get<bool>();
    if (json.is_number()) return json.get<double>() != 0;
    if (!json.is_string()) return false;
    const std::string& text = json.get_ref<const std::string&>();
    // Only the first significant character counts: "10" is true at '1' and "Trouble" is true at
    // 'T'.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i >= text.size()) return false;
    return std::string_view("YyTt123456789").find(text[i]) != std::string_view::npos;
}

// Keys come from "sites", either as an object's keys or as an array of strings with non-strings
// skipped. Each key then selects its own entries in the other maps of the reply.
std::vector<std::shared_ptr<SiteInfo>> DetailViewController::sitesFromReply(const Reply& data) {
    std::vector<std::string> keys;
    const Reply listed = data["sites"];
    if (listed.isObject()) {
        for (const auto& [key, value] : listed.json().items()) keys.push_back(key);
    } else {
        for (const auto& item : listed.items()) {
            if (auto key = item.string()) keys.push_back(*key);
        }
    }
    std::vector<std::shared_ptr<SiteInfo>> sites;
    for (const auto& key : keys) {
        const Reply groups = data["submovies"][key];
        auto subMovies = SiteSubMovie::arrayWithDics(groups.json());
        // A site whose groups give no episodes is left out, so every site kept has at least one
        // group to show.
        if (subMovies.empty()) continue;
        auto site = std::make_shared<SiteInfo>();
        site->site = key;
        site->logo = key;
        // A missing title gives a button with an empty label in buildSourceButtons.
        site->title = entryText(data["sitetotitle"][key]);
        // Within float's range: a larger number has no float value to become.
        site->skip = static_cast<float>(std::clamp(data["siteskip"][key].number(0),
                                                   -double(std::numeric_limits<float>::max()),
                                                   double(std::numeric_limits<float>::max())));
        // The resolver's script and user agent for this site pass through as text, so a number or
        // truth value becomes its JSON text.
        site->excute_js = entryText(data["sitejs"][key]);
        site->excute_ua = entryText(data["siteua"][key]);
        site->redirect = redirectTruth(data["siteua"][key]);
        site->siteSubMovies = std::move(subMovies);
        sites.push_back(std::move(site));
    }
    return sites;
}

void DetailViewController::apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                                                const std::shared_ptr<Communication>& communication) {
    if (tornDown_) return;
    // A response's own key comes first; otherwise the key set on the client is used.
    const std::optional<std::string> key = response && response->requestKey ? response->requestKey
                                                                            : communication->requestKey();
    if (!key) return;
    // The probe's body is complete here: it is under the size cap, or it would have failed with
    // kErrorBodyTooLarge.
    if (*key == kCheckTypeKey) {
        if (!toCached_) return;
        const std::string body =
            response && response->data.is_string() ? response->data.get<std::string>() : std::string();
        // A body that reads as a master or media playlist is downloaded as HLS, and the size does
        // not matter.
        if (isPlaylistBody(body, toCached_->m3u8Url.value_or(""))) {
            toDownloadVideo(false, 0);
            return;
        }
        // An answer without a length that ended within the cap was the whole file: its size is
        // the body's, and an mp4 whose size is known can be cached.
        int64_t size = base::Numbers::clamped<int64_t>(toCached_->filesize.value_or(0));
        // Example: with no filesize from the headers and a 1,200-byte body, the mp4 is cached as
        // 1,200 bytes.
        if (size <= 0) size = static_cast<int64_t>(body.size());
        toDownloadVideo(true, size);
        return;
    }
    // Any other key, such as a report, ends here without changing the screen.
    if (*key != ApiServerConfig::sharedInstance().API_Detail()) return;
    // Only the first answer fills the screen.
    if (videoInfo_) return;

    static const nlohmann::json kNone;
    // A missing response becomes a null JSON value, so data is not an object and the screen takes
    // the failure branch.
    const Reply data(response ? response->data : kNone);
    std::shared_ptr<VideoInfo> info = data.isObject() ? VideoInfo::initWithDic(data.json()) : nullptr;
    if (!info) {
        // No reply at all means the body could not be read (an error page, bad Base64, an
        // undecryptable or non-JSON body): a fault on the way, not a verdict on the video. A
        // readable reply without a record of the right shape is the backend's word that it has none.
        detailFailed(response != nullptr);
        return;
    }
    hideMask();
    videoInfo_ = std::move(info);
    // The sites are read only from a reply that gave a record, so a failed reply never changes
    // them.
    sites_ = sitesFromReply(data);
    // The forced rating prompt's content is kept only when the record asks for it and the reply
    // carries it as an object.
    if (videoInfo_->comment_force && data["comment_force_info"].isObject()) {
        commentInfo_ = data["comment_force_info"].json();
    }
    valuesForView();
    auto app = AppDelegate::shared();
    // The app's web ad configuration is read again on every successful reply; its "detail" entry
    // is used only when it is an object.
    if (app && Reply(app->adWebPage())["detail"].isObject()) {
        detailWebAdData_ = Reply(app->adWebPage())["detail"].json();
        buildWebAd();
    }
    // The ad configurations load on a later turn of the queue, after the filled views are in
    // place; a weak capture lets a closed screen go.
    std::weak_ptr<DetailViewController> weak = self();
    tasks_.post([weak] {
        auto screen = weak.lock();
        // tornDown_ is checked as well as the lock, because a screen being torn down may still be
        // alive.
        if (!screen || screen->tornDown_) return;
        for (const auto& slot : {screen->ad_, screen->ad2_, screen->ad3_}) {
            if (slot) slot->loadAdConfig();
        }
    });
}

void DetailViewController::apiRequestDidFailed(const std::shared_ptr<ApiResponse>&,
                                               const std::shared_ptr<Communication>& communication) {
    if (tornDown_) return;
    const auto key = communication->requestKey();
    if (!key) return;
    const auto& request = communication->getRequest();
    // A failed probe is told apart from a failed detail request by the key set on the client.
    if (*key == kCheckTypeKey) {
        if (!toCached_) return;
        const auto error = request ? request->error() : std::nullopt;
        if (error && error->code == http::HttpRequest::kErrorBodyTooLarge) {
            // Past the cap: a playlist that long is no playlist; anything else is a file.
            if (base::Text::contains(probeType_, "mpegurl")) probeFailed();
            else toDownloadVideo(true, base::Numbers::clamped<int64_t>(toCached_->filesize.value_or(0)));
            return;
        }
        // A redirect loop, a network error or any other failure clears the cache attempt and shows
        // its notice.
        probeFailed();
        return;
    }
    if (*key != ApiServerConfig::sharedInstance().API_Detail() || videoInfo_) return;
    // The detail GET is this client's last GET until a probe, which needs a filled screen.
    const bool answered = request && !request->error();
    detailFailed(answered);
}

// Answered means the backend replied; then the video is reported as deleted, otherwise the network
// message is shown.
void DetailViewController::detailFailed(bool answered) {
    hideMask();
    // The favourite and share buttons go, because there is no video they could act on.
    navigationItem()->setRightBarButtonItems({});
    if (answered) showWaring(kDeletedText, "", "好");
    else showWaring(kNetworkTitle, kNetworkMessage, "好");
}

// Runs once per screen, since a second detail reply is ignored; it shows the sections viewsetup
// hid.
void DetailViewController::valuesForView() {
    for (const auto& v : {view_info, view_sources, view_method}) v->setHidden(false);
    segmentedControl->setHidden(false);
    cv_submovies->setHidden(false);

    const auto& v = *videoInfo_;
    // The placeholder stays until the poster loads; a missing poster address leaves only the
    // placeholder.
    ui::ImageLoader::shared().setImageWithURL(img_poster, v.poster.value_or(""), ui::Image::named("poster_placeholder"),
                                              ui::ImageLoaderOption::RetryFailed);
    lb_title->setText(v.title.value_or(""));
    starLabel->setStar(v.rating);
    lb_rating->setText(DetailTexts::rating(v));
    lb_year->setText(DetailTexts::field("年份", v.year));
    lb_area->setText(DetailTexts::field("地区", v.area));
    lb_director->setText(DetailTexts::field("导演", v.director));
    lb_performer->setText(DetailTexts::field("主演", v.performer));
    lb_genres->setText(DetailTexts::field("类型", v.genres));
    lb_alias->setText(DetailTexts::field("又名", v.alias));
    lb_publish->setText(DetailTexts::release(v));
    lb_intro->setText(v.intro.value_or(""));

    // Rebuilding the source row also schedules the first site's selection, which fills the pager
    // and the grid.
    buildSourceButtons();
    layoutContent();
    // Places the triangle under the selected method segment, now that layoutContent has given the
    // control its frame.
    seg_event_changeMethod();
    // The rating prompt can pop this screen from its cancel button, so it comes after everything
    // has been filled.
    showRatingPrompt();
    showUpdateBar();
}

// --- favourites, update bar and rating prompt ----------------------------------------------

void DetailViewController::btn_event_favorite() {
    if (tornDown_) return;
    // The request is the opposite of the current state; toggle returns the state actually stored,
    // or nothing.
    const bool asked = !isCollected_;
    const auto now = favorite_.toggle(videoInfo_, vid_, isCollected_);
    if (!now) return;
    isCollected_ = *now;
    changeBtnImage();
    // When the stored state differs from the one asked for, the user is told the change was not
    // saved.
    if (*now != asked) showHud(kFavoriteNotSavedText, view());
}

void DetailViewController::changeBtnImage() {
    // Both favourite controls follow isCollected_: the star in the bar and the button in the
    // update bar.
    if (btn_favorite) btn_favorite->setImage(ui::Image::named(isCollected_ ? kStarSelectedImage : kStarImage));
    if (btn_update_favorite) {
        btn_update_favorite->setTitle(isCollected_ ? kRemoveFavoriteTitle : kAddFavoriteTitle);
        // Collected shows a dim grey button with the remove title; not collected shows a green one
        // with the add title.
        btn_update_favorite->setBackgroundColor(isCollected_ ? Color::black().withAlpha(0.2) : Color::rgb(61, 197, 118));
    }
}

void DetailViewController::showUpdateBar() {
    // Only a video marked as updating gets the bar; for others updateConstraint stays as it is and
    // the bar takes no height.
    if (!videoInfo_ || !videoInfo_->updated) return;
    lb_update->setText(base::Text::format("更新至第%ld集 / 共%ld集，\n加入收藏可以收到更新提醒！",
                                          static_cast<long>(videoInfo_->updated_to), static_cast<long>(videoInfo_->total)));
    view_update_content->setHidden(false);
    // Giving the clipping container its height uncovers the bar; layoutContent moves everything
    // below it down.
    updateConstraint = kUpdateBarHeight;
    layoutContent();
}

void DetailViewController::showRatingPrompt() {
    // Asked until the video's rating button has been used once; an alert needs a button to close.
    ratingPrompt_ = DetailFavorite::ratingPrompt(commentInfo_, vid_);
    if (!ratingPrompt_) return;
    // The ok button is added only when the prompt has one; otherwise the alert has only its cancel
    // button.
    std::vector<std::string> others;
    if (ratingPrompt_->ok) others.push_back(*ratingPrompt_->ok);
    ratingAlert_ = ui::AlertView::make(ratingPrompt_->title, "", std::static_pointer_cast<ui::AlertViewDelegate>(self()),
                                       ratingPrompt_->cancel, others);
    ratingAlert_->show();
}

void DetailViewController::alertViewClickedButtonAtIndex(ui::AlertView& alert, long buttonIndex) {
    // Only the current rating alert counts; a delegate call from an older alert is ignored.
    if (tornDown_ || &alert != ratingAlert_.get()) return;
    // Rating needs the prompt's ok button; the first other button is that button, because it is
    // the only other one.
    const bool rate = ratingPrompt_ && ratingPrompt_->ok && buttonIndex == alert.firstOtherButtonIndex();
    const bool cancel = buttonIndex == alert.cancelButtonIndex();
    // Dropped before acting, so a second call for the same alert is ignored by the check above.
    ratingAlert_.reset();
    if (rate) {
        ui::SharedApplication::shared().openURL(SettingViewController::reviewPageURL());
        DetailFavorite::markRated(vid_);
    } else if (cancel) {
        // Cancelling the forced prompt leaves the screen; any other button index only closes the
        // alert.
        if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    }
}

// --- views ---------------------------------------------------------------------------------

void DetailViewController::viewsetup() {
    // Builds the whole view tree once. Sizes come from layoutContent, and everything that needs
    // the detail reply starts hidden.
    auto root = view();
    root->setBackgroundColor(Color::white());

    pager = std::make_shared<ui::ScrollView>();
    pager->setShowsHorizontalScrollIndicator(false);
    pager->setAlwaysBounceVertical(true);
    root->addSubview(pager);

    view_info = std::make_shared<ui::View>();
    img_poster = std::make_shared<ui::ImageView>(ui::Image::named("poster_placeholder"));
    img_poster->setContentMode(ui::ContentMode::ScaleAspectFill);
    img_poster->setClipsToBounds(true);
    lb_title = std::make_shared<ui::Label>();
    lb_title->setFont(Font::boldSystemFont(17));
    lb_title->setTextColor(Color::grey(0.267));
    starLabel = std::make_shared<StarLabel>();
    lb_rating = infoLabel(13, 0.6);
    lb_area = infoLabel(13, 0.6);
    lb_year = infoLabel(13, 0.6);
    lb_director = infoLabel(13, 0.6);
    lb_performer = infoLabel(13, 0.6);
    lb_genres = infoLabel(13, 0.6);
    lb_publish = infoLabel(13, 0.6);
    lb_alias = infoLabel(13, 0.6);
    lb_intro = infoLabel(13, 0.4, 2);
    lb_intro->setIdentifier("lb_intro");
    img_arrow = std::make_shared<ui::ImageView>(ui::Image::named("icon_arrow_right"));
    btn_intro = ui::Button::make();
    btn_intro->setIdentifier("btn_intro");
    btn_intro->addTarget(self(), &DetailViewController::toIntro, ui::ControlEvent::TouchUpInside);
    for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{
             img_poster, lb_title, starLabel, lb_rating, lb_area, lb_year, lb_director, lb_performer, lb_genres,
             lb_publish, lb_alias, lb_intro, img_arrow, btn_intro}) {
        view_info->addSubview(v);
    }
    pager->addSubview(view_info);

    view_sources = std::make_shared<ui::View>();
    auto band = std::make_shared<ui::View>();
    band->setBackgroundColor(Color::grey(0.898));
    // Tags 1 and 2 are how layoutContent finds the band and the "来源:" label again, since they have
    // no fields.
    band->setTag(1);
    view_sources->addSubview(band);
    auto tip = infoLabel(14, 0.267);
    tip->setText("来源:");
    tip->setTag(2);
    view_sources->addSubview(tip);
    scroll_sources = std::make_shared<ui::ScrollView>();
    scroll_sources->setShowsVerticalScrollIndicator(false);
    scroll_sources->setShowsHorizontalScrollIndicator(false);
    view_sources->addSubview(scroll_sources);
    view_site_bg = std::make_shared<ui::View>();
    view_site_bg->setBackgroundColor(Color::black().withAlpha(0.2));
    view_site_bg->layer().setCornerRadius(5);
    // The highlight behind the selected source button stays hidden until a site is first selected,
    // and it never takes touches from the buttons.
    view_site_bg->setHidden(true);
    view_site_bg->setUserInteractionEnabled(false);
    scroll_sources->addSubview(view_site_bg);
    pager->addSubview(view_sources);

    view_method = std::make_shared<ui::View>();
    view_method->setBackgroundColor(Color::white());
    std::vector<std::string> methods{"播 放", "下 载"};
    auto app = AppDelegate::shared();
    // While the app is in review only the play segment exists, so every tap plays.
    if (app && app->inReview()) methods.pop_back();
    seg_method = std::make_shared<ui::SegmentedControl>(methods);
    seg_method->setTintColor(Color::grey(0.714));
    seg_method->setSelectedSegmentIndex(0);
    seg_method->addTarget(self(), &DetailViewController::seg_event_changeMethod, ui::ControlEvent::ValueChanged);
    view_method->addSubview(seg_method);
    // The frame is only a starting point; seg_event_changeMethod sets its x under the selected
    // segment.
    cornersLayer = std::make_shared<CornersView>(ui::Rect(73, 32, 12, 8));
    cornersLayer->setStorkeColor(Color::grey(0.898));
    cornersLayer->setFillColor(kBackground);
    cornersLayer->setBackgroundColor(Color::white());
    view_method->addSubview(cornersLayer);
    pager->addSubview(view_method);

    // The group pager takes segConstraint as its height, which is 0 until a site with more than
    // one group is chosen.
    segmentedControl = std::make_shared<ui::SegmentedPager>();
    segmentedControl->setBackgroundColor(kBackground);
    segmentedControl->setSegmentWidth(100);
    segmentedControl->setTitleFont(Font::systemFont(15));
    segmentedControl->setTitleColor(Color::grey(0.6));
    segmentedControl->setSelectedTitleFont(Font::boldSystemFont(15));
    segmentedControl->setSelectedTitleColor(Color::grey(0.267));
    segmentedControl->setSelectedColor(Color::rgb(243, 152, 0));
    segmentedControl->setSelectionIndicatorHeight(2.5);
    segmentedControl->setSelectionIndicatorEdgeInsets({0, -10, 0, -20});
    segmentedControl->addTarget(self(), &DetailViewController::segmentedControlChangedValue,
                                ui::ControlEvent::ValueChanged);
    pager->addSubview(segmentedControl);
    // The native ad row's views are made here because layoutContent places them on every pass.
    setupNativeRow();

    ui::CollectionViewFlowLayout layout;
    layout.sectionInset = {15, 15, 15, 15};
    layout.minimumInteritemSpacing = 15;
    layout.minimumLineSpacing = 12;
    // The grid does not scroll; it is given its full content height from cvHeight, and the page
    // scrolls instead.
    cv_submovies = std::make_shared<ui::CollectionView>(ui::Rect(0, 0, root->bounds().width(), tbConstraint), layout);
    cv_submovies->setBackgroundColor(kBackground);
    // Cells are created by this factory; each one's label is added when the cell is first
    // configured.
    cv_submovies->setScrollEnabled(false);
    cv_submovies->registerClass(kCellIdentifier, [] { return std::make_shared<ui::CollectionViewCell>(); });
    cv_submovies->setDataSource(self());
    cv_submovies->setDelegate(self());
    pager->addSubview(cv_submovies);

    view_update = std::make_shared<ui::View>();
    view_update->setClipsToBounds(true);
    view_update_content = std::make_shared<ui::View>();
    view_update_content->setBackgroundColor(Color::rgb(252, 248, 227));
    view_update_content->layer().setCornerRadius(4);
    // The update bar's content is hidden and its clipping container has no height until
    // showUpdateBar.
    view_update_content->setHidden(true);
    lb_update = std::make_shared<ui::Label>();
    lb_update->setFont(Font::systemFont(13));
    lb_update->setTextColor(Color::rgb(138, 109, 59));
    lb_update->setNumberOfLines(2);
    view_update_content->addSubview(lb_update);
    btn_update_favorite = ui::Button::make();
    btn_update_favorite->setIdentifier("btn_update_favorite");
    btn_update_favorite->titleLabel()->setFont(Font::systemFont(13));
    btn_update_favorite->setTitleColor(Color::rgb(242, 242, 242));
    btn_update_favorite->layer().setCornerRadius(3);
    btn_update_favorite->addTarget(self(), &DetailViewController::btn_event_favorite, ui::ControlEvent::TouchUpInside);
    view_update_content->addSubview(btn_update_favorite);
    view_update->addSubview(view_update_content);
    pager->addSubview(view_update);
    changeBtnImage();

    // Only the spinner shows until a detail reply arrives; valuesForView shows these sections
    // again.
    for (const auto& v : {view_info, view_sources, view_method}) v->setHidden(true);
    segmentedControl->setHidden(true);
    cv_submovies->setHidden(true);
    layoutContent();
}

void DetailViewController::viewDidLayoutSubviews() {
    BaseViewController::viewDidLayoutSubviews();
    layoutContent();
}

// Top to bottom in the page: information panel, spacing, the update bar's place, 8 points, the
// source row, spacing, the method area, the group pager, the native ad row's place, the grid.
void DetailViewController::layoutContent() {
    // Can run from viewDidLayoutSubviews before viewsetup has built the page; it then does
    // nothing.
    if (!pager) return;
    const ui::Rect bounds = view()->bounds();
    const double width = bounds.width();
    const double top = topLayoutGuideLength();
    // constraintTop moves the page down below the top guide, and the height is clamped so it never
    // goes negative.
    pager->setFrame({0, top + constraintTop, width, std::max(0.0, bounds.height() - top - constraintTop)});
    if (view_web_ad) {
        // Above the tab bar when one shows.
        view_web_ad->setFrame({0, bounds.height() - bottomLayoutGuideLength() - kWebAdHeight, width, kWebAdHeight});
        // The web ad's tag-1 line is a 0.6-point divider along its top edge.
        if (auto line = view_web_ad->viewWithTag(1)) line->setFrame({0, 0, width, 0.6});
        lb_web_ad->setFrame({15, 0, std::max(0.0, width - 15 - 20 - 15 - 5), kWebAdHeight});
        btn_web_ad_close->setFrame({width - 15 - 20, 0, 20, kWebAdHeight});
    }

    // Information panel.
    img_poster->setFrame({kSideInset, 10, 110, 165});
    // Text begins 10 points right of the 110-point poster: 20 + 110 + 10 = 140.
    const double right = kSideInset + 110 + 10;
    // The width minus 160 leaves the text column a 20-point right margin, the same as the poster's
    // left margin.
    const double textWidth = width - 160;
    double y = 10;
    const double titleHeight = std::ceil(lb_title->font().lineHeight());
    lb_title->setFrame({right, y, textWidth, titleHeight});
    y += titleHeight + kLineSpacing;
    starLabel->setFrame({right, y + 1.5, StarLabel::kWidth, StarLabel::kHeight});
    lb_rating->setFrame({right + StarLabel::kWidth + 2, y, textWidth - StarLabel::kWidth - 2, 15});
    y += 15 + kLineSpacing;
    const double lineHeight = std::ceil(lb_area->font().lineHeight());
    for (const auto& label : {lb_area, lb_year, lb_director, lb_performer, lb_genres, lb_publish, lb_alias}) {
        label->setFrame({right, y, textWidth, lineHeight});
        y += lineHeight + kLineSpacing;
    }
    // The synopsis preview starts below the poster: 10 + 165 + 10 = 185, whatever the text
    // column's height.
    const double introTop = 10 + 165 + 10;
    // This leaves room on the right for the 10-point arrow and an 8-point gap. At a width of 320
    // the preview is 262 wide and the arrow sits at x 290.
    lb_intro->setFrame({kSideInset, introTop, width - 2 * kSideInset - 10 - 8, 30});
    img_arrow->setFrame({width - kSideInset - 10, introTop + 7, 10, 16});
    btn_intro->setFrame({0, introTop, width, 30});
    // Example: a 21-point title and 16-point lines end the column at 10 + 23 + 17 + 126 = 176, so
    // the panel takes the preview's end, 215.
    const double infoHeight = std::max(introTop + 30, y);
    view_info->setFrame({0, 0, width, infoHeight});

    // Update bar: no height until a video that is still being updated arrives.
    y = infoHeight + kStandardSpacing;
    // updateConstraint is 0 until showUpdateBar, so the bar's container takes no room before then.
    view_update->setFrame({0, y, width, updateConstraint});
    view_update_content->setFrame({10, 0, std::max(0.0, width - 20), kUpdateBarHeight});
    btn_update_favorite->setFrame({width - 20 - 10 - 65, (kUpdateBarHeight - 28) / 2, 65, 28});
    lb_update->setFrame({10, 0, std::max(0.0, width - 20 - 10 - 65 - 10 - 10), kUpdateBarHeight});
    // The 8-point spacing is always added, so with no update bar the source row is 16 points below
    // the panel.
    y += updateConstraint;

    // Source row.
    y += kStandardSpacing;
    // The source row is 50 high: a 4-point band on top, then the label and the buttons.
    view_sources->setFrame({0, y, width, 50});
    if (auto band = view_sources->viewWithTag(1)) band->setFrame({0, 0, width, 4});
    double scrollX = kSideInset;
    if (auto tip = std::dynamic_pointer_cast<ui::Label>(view_sources->viewWithTag(2))) {
        const ui::Size size = tip->intrinsicContentSize();
        // The label is centred on y 30, which lines it up with the buttons placed at y 18 and 25
        // high in buildSourceButtons.
        tip->setFrame({kSideInset, 25 + 5 - size.height / 2, size.width, size.height});
        scrollX = kSideInset + size.width;
    }
    // The buttons scroll sideways in the space right of the label.
    scroll_sources->setFrame({scrollX, 0, std::max(0.0, width - scrollX), 50});
    y += 50 + kStandardSpacing;

    // Method area.
    view_method->setFrame({0, y, width, 40});
    // The control grows by 130 points per segment: 260 with play and download, 130 in review.
    const double segWidth = kSegmentWidth * static_cast<double>(seg_method->numberOfSegments());
    // Centred: at a width of 320 with two segments it starts at x 30.
    seg_method->setFrame({(width - segWidth) / 2, 0, segWidth, 30});
    y += 40;

    // Group pager, then the grid.
    segmentedControl->setFrame({0, y, width, segConstraint});
    // The native ad row follows the pager; nativeAdConstraint is its height and may be 0.
    y += segConstraint;
    view_native_ad->setFrame({0, y, width, nativeAdConstraint});
    img_native_ad->setFrame({20, 5, 60, 60});
    const double textX = 20 + 60 + 15;
    // The ad title leaves a 20-point right edge when an ad view is present and a 25-point one
    // otherwise.
    const double titleRight = baiduNativeAdView_ ? 20 : 25;
    lb_native_title->setFrame({textX, 5, std::max(0.0, width - textX - titleRight), 20});
    lb_native_desc->setFrame({textX, 27, std::max(0.0, width - textX - 25), kNativeRowHeight - 27 - 5});
    lb_native_sign->setFrame({width - 5 - 35, kNativeRowHeight - 18 - 2, 35, 18});
    btn_native_close->setFrame({width - 5 - 15, 5, 15, 15});
    if (baiduNativeAdView_) {
        baiduNativeAdView_->setFrame({0, 0, width, kNativeRowHeight});
        img_native_sign->setFrame({20, 5 + 60 - 11, 10, 11});
    } else {
        img_native_sign->setFrame({20, 5 + 60 - 13, 18, 13});
    }
    y += nativeAdConstraint;
    cv_submovies->setFrame({0, y, width, tbConstraint});
    y += tbConstraint;
    // The page's content ends at the grid's bottom, so the grid's measured height decides how far
    // the page scrolls.
    pager->setContentSize({width, y});
}

// --- sources, pager and grid ---------------------------------------------------------------

void DetailViewController::buildSourceButtons() {
    // Rebuilt from scratch, so no button from an earlier build keeps a tag that points at the
    // wrong site.
    for (const auto& button : siteButtons) button->removeFromSuperview();
    siteButtons.clear();
    // Buttons start 10 points in and are spaced 20 apart, each as wide as its title.
    double x = 10;
    for (size_t i = 0; i < sites_.size(); ++i) {
        auto button = ui::Button::make();
        button->setTitle(sites_[i]->title.value_or(""));
        button->titleLabel()->setFont(Font::systemFont(13));
        button->setTitleColor(Color::grey(0.4));
        // The tag is the site's index in sites_; btn_event_changeSite and playOverChangeSite rely
        // on it.
        button->setTag(static_cast<int>(i));
        const double w = std::ceil(button->sizeThatFits({10000, 35}).width);
        button->setFrame({x, 18, w, 25});
        // The action holds the screen weakly, so the buttons never keep a popped screen alive.
        std::weak_ptr<DetailViewController> weak = self();
        button->addAction(ui::ControlEvent::TouchUpInside, [weak](ui::Control& sender) {
            if (auto screen = weak.lock()) screen->btn_event_changeSite(sender.tag());
        });
        scroll_sources->addSubview(button);
        siteButtons.push_back(button);
        x += w + 20;
    }
    // The content width is the last x, so the 20-point gap after the last button is part of what
    // scrolls.
    scroll_sources->setContentSize({x, 40});
    // With no sites nothing is selected, and the grid stays empty.
    if (siteButtons.empty()) return;
    std::weak_ptr<DetailViewController> weak = self();
    // The first site is selected after kSelectSiteDelay, which also shows its highlight.
    tasks_.postDelayed(kSelectSiteDelay, [weak] {
        if (auto screen = weak.lock()) {
            screen->btn_event_changeSite(0);
            screen->view_site_bg->setHidden(false);
        }
    });
}

void DetailViewController::btn_event_changeSite(int tag) {
    // The tag must index both sites_ and the buttons; otherwise nothing changes.
    if (tag < 0 || static_cast<size_t>(tag) >= sites_.size() || static_cast<size_t>(tag) >= siteButtons.size()) return;
    const ui::Rect f = siteButtons[static_cast<size_t>(tag)]->frame();
    // The highlight slides to the button and is 4 points wider on each side and 2 taller top and
    // bottom.
    ui::View::animate(kSelectSiteDelay, [&] { view_site_bg->setFrame({f.x() - 4, f.y() - 2, f.width() + 8, f.height() + 4}); });
    view_site_bg->setHidden(false);

    currentSite_ = sites_[static_cast<size_t>(tag)];
    currentPageIndex_ = 0;
    const auto& groups = currentSite_->siteSubMovies;
    // Only a site with more than one group shows the pager. Titles are each group's "min-max", for
    // example "1-40" and "41-80".
    if (groups.size() > 1) {
        std::vector<std::string> titles;
        for (const auto& group : groups) {
            titles.push_back(base::Text::format("%ld-%ld", static_cast<long>(group->min), static_cast<long>(group->max)));
        }
        segmentedControl->setTitles(titles);
        segConstraint = 35;
    } else {
        segmentedControl->setTitles({});
        // With one group the pager takes no height and has no selection (-1); currentPageIndex_
        // stays 0, so the grid shows that group.
        segConstraint = 0;
    }
    // A new site always starts at its first group, to match currentPageIndex_ set above.
    segmentedControl->setSelectedSegmentIndex(groups.size() > 1 ? 0 : -1);
    reloadGrid();
    layoutContent();
    std::weak_ptr<DetailViewController> weak = self();
    // The grid's height is measured after kGridHeightDelay, once the reload and the layout have
    // run.
    tasks_.postDelayed(kGridHeightDelay, [weak] {
        if (auto screen = weak.lock()) screen->cvHeight();
    });
}

void DetailViewController::segmentedControlChangedValue() {
    // A selection of -1 is read as the first group.
    currentPageIndex_ = std::max(0, segmentedControl->selectedSegmentIndex());
    reloadGrid();
    std::weak_ptr<DetailViewController> weak = self();
    tasks_.postDelayed(kGridHeightDelay, [weak] {
        if (auto screen = weak.lock()) screen->cvHeight();
    });
}

void DetailViewController::seg_event_changeMethod() {
    const double index = std::max(0, seg_method->selectedSegmentIndex());
    // The triangle's left edge is 58 points into the segment, so its 12-point width is centred 64
    // in, next to the 130-point segment's centre at 65. Example: with the control at x 30, the
    // triangle is at 88 for play and 218 for download.
    const double x = seg_method->frame().x() + index * kSegmentWidth + 65 - 7;
    ui::View::animate(0.3, [&] {
        ui::Rect f = cornersLayer->frame();
        f.origin.x = x;
        cornersLayer->setFrame(f);
    });
}

long DetailViewController::columns() const {
    const std::string type = videoInfo_ ? videoInfo_->vtype.value_or("") : "";
    // Films and series list titled episodes one per row; every other type uses 5 narrow columns of
    // episode numbers.
    return type == "movie" || type == "tv" ? 1 : 5;
}

ui::Size DetailViewController::itemSize() const {
    const double c = static_cast<double>(columns());
    const double width = cv_submovies ? cv_submovies->bounds().width() : 0;
    // Subtracts the 15-point gaps between columns and the 30 points of side insets. At a width of
    // 320: 5 columns give (320 - 60 - 30) / 5 = 46, and 1 column gives 290, each 38 high.
    return {(width - (c * 15 - 15) - 30) / c, 38};
}

void DetailViewController::cvHeight() {
    auto& layout = cv_submovies->collectionViewLayout();
    layout.itemSize = itemSize();
    ui::Size content;
    // The flow layout is run offline for the current item count to get the content height the grid
    // will need.
    layout.layout({collectionViewNumberOfItemsInSection(*cv_submovies, 0)}, {cv_submovies->bounds().width(), 0}, &content);
    // The grid does not scroll, so its frame height is set to the whole content height.
    tbConstraint = content.height;
    layoutContent();
}

const std::string& DetailViewController::videoId() const {
    // The player keys its history and the downloads their folders by the reply's id, which need
    // not be the id the presenter opened the screen with.
    if (videoInfo_ && present(videoInfo_->vid)) return *videoInfo_->vid;
    return vid_;
}

std::shared_ptr<VideoPlay> DetailViewController::episodeAt(long item) const {
    // A negative page or no site gives no episode, and the grid shows empty cells.
    if (!currentSite_ || currentPageIndex_ < 0) return nullptr;
    const auto& groups = currentSite_->siteSubMovies;
    if (static_cast<size_t>(currentPageIndex_) >= groups.size()) return nullptr;
    const auto& episodes = groups[static_cast<size_t>(currentPageIndex_)]->subMovies;
    if (item < 0 || static_cast<size_t>(item) >= episodes.size()) return nullptr;
    return episodes[static_cast<size_t>(item)];
}

long DetailViewController::collectionViewNumberOfItemsInSection(ui::CollectionView&, long) {
    if (!currentSite_ || currentPageIndex_ < 0) return 0;
    const auto& groups = currentSite_->siteSubMovies;
    if (static_cast<size_t>(currentPageIndex_) >= groups.size()) return 0;
    return static_cast<long>(groups[static_cast<size_t>(currentPageIndex_)]->subMovies.size());
}

void DetailViewController::reloadGrid() {
    // The watch history is read again on the first cell of this reload, once for all cells.
    watchedKeys_.reset();
    // Reloading calls back into the data source, so the history set is rebuilt once and then
    // shared by all cells.
    cv_submovies->reloadData();
}

bool DetailViewController::queryHistory(const std::string& m3u8Md5) const {
    // The whole history list is read once into a set; later cells only look their key up in it.
    if (!watchedKeys_) {
        watchedKeys_.emplace();
        const nlohmann::json all = PListHandle::getAllValues("History.plist", -1);
        for (const auto& entry : Reply(all).objects()) {
            if (auto key = entry["m3u8Md5"].string()) watchedKeys_->insert(*key);
        }
    }
    // A key counts as watched as long as any history entry has it as its m3u8Md5.
    return watchedKeys_->contains(m3u8Md5);
}

std::shared_ptr<ui::CollectionViewCell> DetailViewController::collectionViewCellForItemAtIndexPath(
    ui::CollectionView& view, const ui::IndexPath& path) {
    // The item size is set again here because the grid's width may have changed since cvHeight
    // last set it.
    cv_submovies->collectionViewLayout().itemSize = itemSize();
    auto cell = view.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, path);
    // A cell that cannot be dequeued is returned as null, and nothing is configured.
    if (!cell) return nullptr;
    cell->setBackgroundColor(Color::white());
    auto label = std::dynamic_pointer_cast<ui::Label>(cell->contentView()->viewWithTag(1));
    if (!label) {
        label = std::make_shared<ui::Label>();
        label->setTag(1);
        label->setFont(Font::systemFont(13));
        label->setLineBreakMode(ui::LineBreakMode::TruncateMiddle);
        cell->contentView()->addSubview(label);
    }
    const ui::Size size = itemSize();
    // One-column rows are left-aligned with a border and a light shadow; grid cells centre their
    // text with none.
    const bool rows = columns() == 1;
    if (rows) {
        label->setFrame({10, 0, size.width - 20, size.height});
        label->setTextAlignment(ui::TextAlignment::Natural);
        cell->layer().setBorderWidth(0.6);
        cell->layer().setBorderColor(Color::rgb(220, 220, 230));
        cell->layer().setShadowOpacity(0.1);
        cell->layer().setShadowOffset({0, 1});
    } else {
        label->setFrame({0, 0, size.width, size.height});
        label->setTextAlignment(ui::TextAlignment::Center);
    }
    auto episode = episodeAt(path.item());
    label->setText(episode ? episode->title.value_or("") : "");
    bool watched = false;
    if (episode && currentSite_) {
        // The key has the same three parts the history uses: the reply's video id, the site and
        // the episode number as unsigned text.
        const std::string key = CommonFunction::m3u8MD5(
            videoId(), currentSite_->site.value_or(""), base::Text::format("%lu", static_cast<unsigned long>(episode->number)));
        watched = queryHistory(key);
    }
    // Watched episodes show in orange and the rest in dark grey; playCompleted reloads the grid so
    // this updates.
    label->setTextColor(watched ? Color::rgb(204, 130, 78) : Color::rgb(68, 68, 68));
    return cell;
}

void DetailViewController::collectionViewDidSelectItemAtIndexPath(ui::CollectionView&, const ui::IndexPath& path) {
    auto episode = episodeAt(path.item());
    // The network-setting gate applies to both playing and downloading.
    if (!episode || !checkPlayOrDownload()) return;
    // Segment 0 (or none) plays; any other segment downloads.
    if (seg_method->selectedSegmentIndex() <= 0) checkPlayMethod(episode);
    else downloadVideo(episode);
}

// --- play ----------------------------------------------------------------------------------

bool DetailViewController::checkPlayOrDownload() {
    // When the network setting does not allow it, the user sees a warning and the tap does
    // nothing.
    if (DownloadControl::canPlayDownloadByNetworkConfigure()) return true;
    showWaring("提示", kGateText, "知道了");
    return false;
}

void DetailViewController::checkPlayMethod(const std::shared_ptr<VideoPlay>& videoPlay) {
    // Play methods: 0, 4 and 3 with a web page open the player; 1 opens the web screen; 2 opens
    // the page outside the app; any other does nothing.
    switch (videoPlay->playMethod) {
    case 3:
        // The player hands this page to the resolver, which must only ever load a web page.
        if (!hasWebPage(*videoPlay)) {
            showHud(PlayerViewController::kOtherSiteText, view());
            break;
        }
        [[fallthrough]];
    case 0:
    case 4:
        // The episode is passed as the sender and picked up again in prepareForSegue.
        performSegueWithIdentifier("toPlay", videoPlay);
        break;
    case 1:
        // The web screen loads the episode's vodurl as given, without the web-address check used
        // for the other methods.
        performSegueWithIdentifier("toWeb", videoPlay);
        break;
    case 2:
        // Only web addresses leave the app, in the form that was checked: a page address from the
        // reply must not open another app's scheme.
        if (const auto page = base::WebAddress::of(videoPlay->vodurl.value_or(""))) {
            ui::SharedApplication::shared().openURL(*page);
        }
        break;
    // An unknown play method is ignored, with no notice.
    default:
        break;
    }
}

void DetailViewController::toIntro() {
    // The intro page needs the video record, so before a reply the button does nothing.
    if (videoInfo_) performSegueWithIdentifier("toIntro");
}

void DetailViewController::prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) {
    clearInterstitial();
    // The sender holds a VideoPlay for episode taps, and is null for other senders.
    const auto* episode = std::any_cast<std::shared_ptr<VideoPlay>>(&sender);
    if (segue.identifier() == "toPlay") {
        if (auto player = std::dynamic_pointer_cast<PlayerViewController>(segue.destinationViewController())) {
            player->setSites(sites_);
            player->setVideoInfo(videoInfo_);
            player->setSiteInfo(currentSite_);
            if (episode) player->setVideoPlay(*episode);
            player->setDelegate(std::static_pointer_cast<PlayerDelegate>(self()));
            // The player is kept weakly, so that playCompleted can tell whether a newer player is
            // still open.
            player_ = player;
        }
    } else if (segue.identifier() == "toWeb") {
        if (auto web = std::dynamic_pointer_cast<WebViewController>(segue.destinationTopViewController())) {
            // For the web screen, a plain string sender is also accepted as the address.
            if (episode && *episode) web->setUrlStr((*episode)->vodurl.value_or(""));
            else if (const auto* text = std::any_cast<std::string>(&sender)) web->setUrlStr(*text);
        }
    } else if (segue.identifier() == "toIntro") {
        if (auto intro = std::dynamic_pointer_cast<DetailIntroViewController>(segue.destinationViewController())) {
            intro->setVideoInfo(videoInfo_);
        }
    }
}

void DetailViewController::playCompleted(const std::shared_ptr<VideoInfo>&, const std::shared_ptr<SiteInfo>&,
                                         const std::shared_ptr<VideoPlay>&) {
    if (tornDown_) return;
    // Reloading recolours the episodes the player just added to the history.
    reloadGrid();
    std::weak_ptr<DetailViewController> weak = self();
    // The ad waits for a later turn, by which time another episode tapped during the dismissal has
    // opened its own player.
    tasks_.post([weak] {
        auto screen = weak.lock();
        if (!screen || screen->tornDown_ || !screen->ad3_) return;
        // An episode tapped while the closing player slid away is playing already: the ad of
        // the play that ended would cover it.
        if (auto newer = screen->player_.lock(); newer && !newer->isClosed()) return;
        // Marks the ad as wanted, so the ad slot can show it once it has loaded.
        screen->readyToPresentAd_ = true;
        screen->ad3_->loadAd();
    });
}

void DetailViewController::playOverChangeSite(const std::shared_ptr<SiteInfo>& siteInfo) {
    if (tornDown_ || !siteInfo) return;
    // The player reports the site it switched to; the matching button is selected as if tapped. A
    // site with no button is ignored.
    for (const auto& button : siteButtons) {
        const auto tag = static_cast<size_t>(button->tag());
        // Sites are matched by their site key, not by pointer, since the player may hold a
        // different object.
        if (tag < sites_.size() && sites_[tag]->site == siteInfo->site) {
            btn_event_changeSite(button->tag());
            return;
        }
    }
}

// --- cache ---------------------------------------------------------------------------------

std::shared_ptr<VideoCached> DetailViewController::candidate(const VideoPlay& videoPlay,
                                                             const std::optional<std::string>& m3u8Url) const {
    // A new record each time, so a download in progress never shares its fields with a later
    // attempt.
    auto cached = std::make_shared<VideoCached>();
    cached->videoid = videoId();
    cached->videoTitle = videoInfo_ ? videoInfo_->title : std::nullopt;
    // The episode number is stored as decimal text, the same form the grid's history key uses.
    cached->number = base::Text::format("%ld", static_cast<long>(videoPlay.number));
    cached->numberTitle = videoPlay.title;
    cached->site = currentSite_ ? currentSite_->site : std::nullopt;
    cached->m3u8Url = m3u8Url;
    cached->playUrl = videoPlay.vodurl;
    return cached;
}

void DetailViewController::downloadVideo(const std::shared_ptr<VideoPlay>& videoPlay) {
    if (!videoPlay || !currentSite_) return;
    const auto method = videoPlay->downloadMethod;
    // An mp4-allowed episode or method 1 probes its m3u8 address directly; the probe decides HLS
    // or mp4.
    if (videoPlay->allow_mp4download || method == 1) {
        showMask(kCacheStartingText, true);
        toCached_ = candidate(*videoPlay, videoPlay->m3u8);
        checkVideoDownloadType();
    } else if (method == 0) {
        // Method 0 cannot be cached, and the user is told so; methods other than 0, 1 and 3 do
        // nothing.
        showWaring("提示", kNoCacheText, "知道了");
    } else if (method == 3) {
        // The resolver loads this page: only a web address goes to it.
        if (!hasWebPage(*videoPlay)) {
            showHud(kCacheFailedText, view());
            return;
        }
        // The spinner dims the screen until addDownloadFinished or a failure hides it.
        showMask(kCacheStartingText, true);
        parserVideoPlay_ = videoPlay;
        // One parser is kept and reused; only the page, script, user agent and HTML setting change
        // per episode.
        if (!parser_) {
            parser_ = M3u8Parser::init();
            parser_->setDelegate(std::static_pointer_cast<M3u8ParserDelegate>(self()));
        }
        const std::string site = currentSite_->site.value_or("");
        parser_->setPageUrl(videoPlay->vodurl.value_or(""));
        parser_->setSpecialJS(currentSite_->excute_js);
        parser_->setSpecialUA(currentSite_->excute_ua);
        // Whether the page's HTML is loaded depends on the site.
        parser_->setLoadHtml(M3u8Parser::loadsHtmlForSite(site));
        parser_->startParse();
    }
}

void DetailViewController::m3u8ParseDidCompleted(M3u8Parser& parser, const std::optional<std::string>& errorInfo) {
    // A result that arrives after teardown, or with no episode waiting, is dropped.
    if (tornDown_ || !parserVideoPlay_) return;
    // Success needs both no error and a result address.
    if (errorInfo || !parser.resultUrl()) {
        hideMask();
        showHud(kCacheFailedText, view());
        parserVideoPlay_.reset();
        return;
    }
    std::string address = *parser.resultUrl();
    // For a redirecting site, the address goes to the resolver with the episode's vid before it is
    // probed.
    if (currentSite_ && currentSite_->redirect) {
        address = M3u8Parser::resolverAddress(address, parserVideoPlay_->vid.value_or(""));
    }
    // From here the resolved address goes through the same probe as a direct m3u8 address.
    toCached_ = candidate(*parserVideoPlay_, address);
    checkVideoDownloadType();
}

void DetailViewController::probeFailed() {
    // The client is shared with the detail request, so the probe's web mode and body cap are
    // turned off again.
    if (comm_) {
        comm_->cancelRequest();
        comm_->setWebFetch(false);
        // A cap of 0 returns the client to its normal, uncapped reads.
        comm_->setMaxRawBodyBytes(0);
    }
    toCached_.reset();
    hideMask();
    showHud(kCacheFailedText, view());
}

void DetailViewController::checkVideoDownloadType() {
    // An address that WebAddress::of does not accept, or a missing one, ends the attempt before
    // any request.
    const auto address = toCached_ ? base::WebAddress::of(toCached_->m3u8Url.value_or("")) : std::nullopt;
    if (!address) {
        probeFailed();
        return;
    }
    // The probe, and the download after it, take the address in the form that was checked.
    toCached_->m3u8Url = *address;
    // The type is cleared so that an earlier probe's Content-Type cannot affect this one's
    // too-large branch.
    probeType_.clear();
    comm_->setWebFetch(true);
    // The body is capped so that a large file is not downloaded just to be inspected.
    comm_->setMaxRawBodyBytes(kProbeBodyCap);
    comm_->setRequestKey(std::string(kCheckTypeKey));
    // The header callback, the success reply and the failure reply all recognise the probe by
    // kCheckTypeKey.
    comm_->startRequestGet(*toCached_->m3u8Url, std::string(kCheckTypeKey));
}

void DetailViewController::apiRequestdidReceiveResponseHeaders(const std::shared_ptr<Communication>& communication,
                                                               const http::HeaderMap& headers) {
    // Headers of any other request, or headers after the attempt ended, are ignored.
    if (tornDown_ || !toCached_ || communication->requestKey() != std::optional<std::string>(kCheckTypeKey)) return;
    const auto& request = communication->getRequest();
    const int status = request ? request->responseStatusCode() : 0;
    // A redirect's headers are skipped; the redirected response brings its own headers here.
    if (status == 301 || status == 302) return;
    const auto type = headers.find("Content-Type");
    // Anything other than 200, or a response with no Content-Type, cannot be classified and fails.
    if (status != 200 || type == headers.end()) {
        probeFailed();
        return;
    }
    // Lower-cased so that "mpegurl" is found in any spelling of the type.
    probeType_ = base::Text::toLower(type->second);
    int64_t length = 0;
    if (auto it = headers.find("Content-Length"); it != headers.end()) {
        const nlohmann::json text = it->second;
        // A missing, negative or non-numeric length gives 0.
        length = std::max<int64_t>(0, Reply(text).integer(0));
    }
    // A large response that is not a playlist type is taken as an mp4 at once; the request is
    // cancelled so the file body is not read.
    if (length >= kMp4Threshold && !base::Text::contains(probeType_, "mpegurl")) {
        communication->cancelRequest();
        toDownloadVideo(true, length);
        return;
    }
    // A smaller or playlist-typed response goes on to its body. The length is kept for the mp4
    // size, and 0 when unknown.
    toCached_->filesize = static_cast<double>(length);
}

bool DetailViewController::isPlaylistBody(const std::string& body, const std::string& url) {
    // A master playlist: a variant line with its bandwidth, then its address. Read the way the
    // downloader reads it, so other attributes after the bandwidth ("RESOLUTION=...") and LF line
    // ends still make a playlist instead of a playlist text saved as an mp4 file.
    if (VideoDownloader::chooseVariant(body, url).url) return true;
    // A media playlist: an "#EXTINF" entry with its address, read as the downloader reads it.
    return M3u8Parser::validateM3u8File(body);
}

void DetailViewController::toDownloadVideo(bool isMp4, int64_t mp4FileSize) {
    // The client goes back to normal first, even when the candidate is already gone.
    comm_->setWebFetch(false);
    comm_->setMaxRawBodyBytes(0);
    // With no candidate, for example after teardown, nothing is added.
    if (!toCached_) return;
    toCached_->isMp4 = isMp4;
    // An HLS candidate keeps the filesize it had; only an mp4 takes the size given here.
    if (isMp4) toCached_->filesize = static_cast<double>(mp4FileSize);
    DownloadControl::sharedInstance()->addDownload(toCached_, std::static_pointer_cast<AddDownloadDelegate>(self()));
}

void DetailViewController::addDownloadFinished(std::shared_ptr<VideoDownloader>, std::optional<base::Error> errorInfo) {
    if (tornDown_) return;
    // The candidate is cleared whether or not the download was added, so the next tap starts
    // afresh.
    hideMask();
    toCached_.reset();
    // The error text is both logged and shown to the user.
    if (errorInfo) {
        base::log("%s", errorInfo->description.c_str());
        showHud(errorInfo->description, view());
        return;
    }
    showHud(kCacheStartedText, view());
    // Adds one to the downloads tab's badge, so the user sees a new download.
    if (auto app = AppDelegate::shared()) app->addBadgeInTabbar(kDownloadsTab, 1, true);
}
