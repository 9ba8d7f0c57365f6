/*
 * Full-screen landscape player that chooses a play address, drives a QueuePlayer with it and
 * records the resume position in PlayerHistory. The address comes from one of four paths: a
 * downloaded copy (an mp4 file, or a playlist served by a local HTTP server), a direct address
 * picked by definition, a page resolved by M3u8Parser, or an mp4 section request. viewDidLoad
 * builds the views and schedules playVideo. The item's status and duration callbacks then show the
 * bars and apply the start position; for a playlist still downloading, a timer keeps the playable
 * length in step. Every delayed step, observer and timer holds the screen weakly and checks
 * closed_, which event_touch_close sets once before tearing everything down. Buttons, swipes and
 * the slider all seek through scrubberIsScrolling. When an item ends, the screen waits for more
 * downloaded data, moves to the next episode in the strip, or closes.
 */
#include "player/PlayerViewController.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/AppDelegate.h"
#include "model/ApiResponse.h"
#include "model/SiteInfo.h"
#include "model/VideoHistory.h"
#include "model/VideoInfo.h"
#include "model/VideoPlay.h"
#include "net/ApiServerConfig.h"
#include "net/Communication.h"
#include "pipeline/DownloadControl.h"
#include "pipeline/DownloadFolder.h"
#include "pipeline/DownloadKey.h"
#include "pipeline/M3u8Parser.h"
#include "pipeline/SqliteHandle.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/Numbers.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Text.h"
#include "platform/base/Timer.h"
#include "platform/base/UserDefaults.h"
#include "platform/http/HttpFileServer.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MusicPlayerController.h"
#include "platform/media/PlayerItem.h"
#include "platform/media/PlayerLayer.h"
#include "platform/media/QueuePlayer.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ProgressHud.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/Slider.h"
#include "platform/ui/VisualFormat.h"
#include "player/LocalDurationReader.h"
#include "player/PlayerAdSlots.h"
#include "player/PlayerDelegate.h"
#include "player/PlayerHistory.h"
#include "player/PlayerTime.h"
#include "util/Reply.h"
#include "util/UIView_AutoLayoutView.h"

namespace {

// The translucent dark shade shared by the top, bottom, volume and notice bars and by the episode
// strip.
const ui::Color kPanelColor = ui::Color::rgb(25, 26, 27).withAlpha(0.8);
const ui::Color kGreyTrack(0.49, 0.48, 0.49, 1);
const ui::Color kPlayingBlue = ui::Color::rgb(46, 174, 224);
constexpr const char* kCellIdentifier = "SubMovieCellIdentifier";
// Heights of the top and bottom bars. controlBarDisplay slides the bars off screen by exactly
// these amounts, and the strip's vertical format repeats 64 and 82 as literals.
constexpr double kTopBarHeight = 64;
constexpr double kBottomBarHeight = 82;
// An unfinished copy that ends this far before its length ran out of downloaded data.
constexpr double kEarlyEndSeconds = 2;

// Adds to `in` every constraint that the visual format yields for the named views and metrics,
// with no format options.
void addFormat(const std::shared_ptr<ui::View>& in, const std::string& format, const ui::VisualFormat::Views& views,
               const ui::VisualFormat::Metrics& metrics = {}) {
    in->addConstraints(ui::VisualFormat::constraints(format, 0, metrics, views));
}

// An equality constraint with multiplier 1, so that item.attribute = to.toAttribute + constant.
std::shared_ptr<ui::LayoutConstraint> pin(const std::shared_ptr<ui::View>& item, ui::LayoutAttribute attribute,
                                          const std::shared_ptr<ui::View>& to, ui::LayoutAttribute toAttribute,
                                          double constant = 0) {
    return ui::LayoutConstraint::make(item, attribute, ui::LayoutRelation::Equal, to, toAttribute, 1.0, constant);
}

// A fixed-size constraint: the attribute equals the constant, with no second view involved.
std::shared_ptr<ui::LayoutConstraint> size(const std::shared_ptr<ui::View>& item, ui::LayoutAttribute attribute,
                                           double constant) {
    return ui::LayoutConstraint::make(item, attribute, ui::LayoutRelation::Equal, constant);
}

std::shared_ptr<ui::Button> imageButton(const std::string& image) {
    auto button = newAutoLayoutView<ui::Button>();
    button->setImage(ui::Image::named(image), ui::ControlStates::Normal);
    return button;
}

// Starts with kUnknownText, so both time labels read as unknown until a length is known.
std::shared_ptr<ui::Label> timeLabel() {
    auto label = newAutoLayoutView<ui::Label>();
    label->setFont(ui::Font::systemFont(13));
    label->setTextColor(ui::Color::white());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setText(PlayerTime::kUnknownText);
    return label;
}

std::shared_ptr<ui::Label> progressLabel() {
    auto label = newAutoLayoutView<ui::Label>();
    label->setFont(ui::Font::systemFont(25));
    label->setTextColor(ui::Color::white());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setShadowColor(ui::Color(0, 0, 0, 0.4));
    label->setShadowOffset({1, 1});
    return label;
}

// The local playlist with an end tag after its last line, unless it has one.
std::string withEndTag(std::string text) {
    // An end tag anywhere in the text leaves it unchanged. Otherwise a missing final newline is
    // added first, so "a.ts" becomes "a.ts\n#EXT-X-ENDLIST\n" and the tag stands on its own line.
    if (text.find("#EXT-X-ENDLIST") != std::string::npos) return text;
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text + "#EXT-X-ENDLIST\n";
}

// "第3集" stays as it is; "3" becomes "第3集".
std::string episodeTitle(const std::string& title) {
    if (title.starts_with("第") && title.ends_with("集")) return title;
    return "第" + title + "集";
}

}  // namespace

PlayerViewController::PlayerViewController() = default;

// Releases what event_touch_close would release, so a screen destroyed without closing leaves no
// timer, time observer, status observer, parse or request running. Most steps check for null or
// zero first.
PlayerViewController::~PlayerViewController() {
    if (syncLocalTimer_) syncLocalTimer_->invalidate();
    if (dataWaitTimer_) dataWaitTimer_->invalidate();
    if (marqueeTimer_) marqueeTimer_->invalidate();
    if (player_ && timeObserver_) player_->removeTimeObserver(timeObserver_);
    stopObservingItem();
    if (parser_) parser_->stopParse();
    if (comm_) comm_->cancelRequest();
}

std::shared_ptr<PlayerViewController> PlayerViewController::self() {
    // Requires the screen to be owned by a shared_ptr already; shared_from_this throws
    // bad_weak_ptr otherwise. viewDidLoad calls this, so the owner must hold the screen before the
    // view loads.
    return std::static_pointer_cast<PlayerViewController>(shared_from_this());
}

// A step for later that runs only while the screen lives and is not closed.
template <class F>
base::Task PlayerViewController::guarded(F step) {
    // Only a weak pointer is captured, so a queued task neither keeps the screen alive nor runs on
    // a destroyed one. The closed_ check also covers tasks whose queue was not cancelled in time.
    std::weak_ptr<PlayerViewController> weak = self();
    return [weak, step = std::move(step)] {
        auto screen = weak.lock();
        if (screen && !screen->closed_) step(*screen);
    };
}

std::string PlayerViewController::vid() const {
    // Empty when the info object or its optional vid is missing. The folder, history key and
    // download key built from it then carry an empty part.
    return videoInfo_ && videoInfo_->vid ? *videoInfo_->vid : std::string();
}

std::string PlayerViewController::site() const {
    return siteInfo_ && siteInfo_->site ? *siteInfo_->site : std::string();
}

std::string PlayerViewController::numberText() const {
    return std::to_string(videoPlay_ ? videoPlay_->number : 0);
}

std::string PlayerViewController::episodeKey() const {
    // One key serves both the history lookups and the downloaded file names: vid, site and episode
    // number, with 0 when there is no episode.
    return PlayerHistory::key(vid(), site(), videoPlay_ ? videoPlay_->number : 0);
}

ui::InterfaceOrientationMask PlayerViewController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::LandscapeRight;
}

ui::InterfaceOrientation PlayerViewController::preferredInterfaceOrientationForPresentation() const {
    return ui::InterfaceOrientation::LandscapeRight;
}

// ---------------------------------------------------------------------------------------------
// Screen start

void PlayerViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // Registers the screen as the app's current player; event_touch_close clears both settings
    // again.
    if (auto app = AppDelegate::shared()) {
        app->setInPlayer(true);
        app->setPlayer(std::static_pointer_cast<LivePlayer>(self()));
    }
    auto& application = ui::SharedApplication::shared();
    application.setStatusBarHidden(false);
    application.setStatusBarStyle(ui::StatusBarStyle::LightContent);
    view()->setBackgroundColor(ui::Color::black());

    // firstLoading_ stays true until the first item is ready. itemReady uses it to report start,
    // schedule the bar hide and apply the start position exactly once.
    firstLoading_ = true;
    subMovies_.clear();
    // Missing model objects become empty ones, so later code can dereference videoPlay_,
    // videoInfo_ and siteInfo_ without null checks.
    if (!videoPlay_) videoPlay_ = std::make_shared<VideoPlay>();
    if (!videoInfo_) videoInfo_ = std::make_shared<VideoInfo>();
    if (!siteInfo_) siteInfo_ = std::make_shared<SiteInfo>();
    const std::string vtype = videoInfo_->vtype.value_or("");
    // Only these two types get the episode strip and the episode-style title. canChooseOther_ must
    // be set before viewsetup, which builds the strip only when it is true.
    canChooseOther_ = vtype == "teleplay" || vtype == "anime";

    viewsetup();
    viewValues();

    std::weak_ptr<PlayerViewController> weak = self();
    // Both observers hold the screen weakly and stop acting once it is closed; event_touch_close
    // also resets them.
    volumeObservation_ = base::Observation(media::kSystemVolumeDidChangeNotification, [weak](auto&, auto&) {
        if (auto screen = weak.lock(); screen && !screen->closed_) screen->systemVolumeChanged();
    });
    activeObservation_ = base::Observation(AppDelegate::kAppDidActiveNotification, [weak](auto&, auto&) {
        if (auto screen = weak.lock(); screen && !screen->closed_) screen->becomeActive();
    });
    // Playback starts half a second later through tasks_. A close or a tasks_.cancelAll before
    // then drops the start.
    tasks_.postDelayed(0.5, guarded([](PlayerViewController& screen) { screen.playVideo(); }));

    // showLoadingView does nothing while a HUD exists, so this dimmed HUD stays until
    // hideLoadingView runs. Later calls, including the one at the end of createAvPlayer, cannot
    // replace it.
    showLoadingView(std::nullopt, true);

    // Ad slots exist only when a factory is registered. Their start is posted to schedules_
    // instead of being called here, so a close cancels it.
    if (const auto& factory = PlayerAdSlots::factory()) adSlots_ = factory(self());
    if (adSlots_) schedules_.post(guarded([](PlayerViewController& screen) {
        if (screen.adSlots_) screen.adSlots_->start();
    }));

    // comm_ reports its replies to this screen (the notice and the mp4 section). reportComm_ is
    // created without a delegate.
    comm_ = Communication::init(std::static_pointer_cast<RequestDelegate>(self()));
    reportComm_ = Communication::init();
    // The notice is requested on the first ready item of an online play; playOther sets this flag
    // again for each new episode.
    showServerTip_ = true;
}

void PlayerViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    logPageView("Player", true);
}

void PlayerViewController::viewDidLayoutSubviews() {
    // The video layer is a sublayer outside the constraint system, so its frame has to follow the
    // view's bounds by hand.
    if (playerLayer_) playerLayer_->setFrame(view()->bounds());
}

void PlayerViewController::viewsetup() {
    // Later bars stack above earlier ones. buildVolumeBar's format refers to view_nav, so the top
    // bar must already exist when it runs.
    buildNoticeBar();
    buildTopBar();
    buildVolumeBar();
    buildBottomBar();
    buildProgressOverlay();
    buildLoadingTip();
    if (canChooseOther_) buildStrip();

    // The volume slider stands upright inside its bar.
    const bool pad = ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
    sl_volume->setFrame({7, 8, 30, pad ? 205.0 : 105.0});
    // The strip exists only for series. After 0.3 s, once layout has run, it scrolls the playing
    // episode into view if the index is valid.
    if (cv_submovies) {
        schedules_.postDelayed(0.3, guarded([](PlayerViewController& screen) {
            if (screen.currentVideoIndex_ < screen.subMovies_.size()) {
                screen.view()->layoutIfNeeded();
                screen.cv_submovies->scrollToItemAtIndexPath({0, static_cast<long>(screen.currentVideoIndex_)},
                                                             ui::CollectionViewScrollPosition::None, true);
            }
        }));
    }
}

void PlayerViewController::buildTopBar() {
    auto root = view();
    view_nav = newAutoLayoutView<ui::View>();
    view_nav->setBackgroundColor(kPanelColor);
    root->addSubview(view_nav);
    btn_close = newAutoLayoutView<ui::Button>();
    btn_close->setTitle("关闭");
    btn_close->setTitleColor(ui::Color(0.01, 0.48, 0.98, 1));
    btn_close->addTarget(self(), &PlayerViewController::event_touch_close, ui::ControlEvent::TouchUpInside);
    lb_title = newAutoLayoutView<ui::Label>();
    lb_title->setTextColor(ui::Color::white());
    lb_title->setTextAlignment(ui::TextAlignment::Center);
    lb_title->setLineBreakMode(ui::LineBreakMode::TruncateMiddle);
    btn_definition = newAutoLayoutView<ui::Button>();
    // Stays hidden unless getPlayUrl finds per-definition addresses.
    btn_definition->setHidden(true);
    btn_definition->setTintColor(ui::Color::white());
    btn_definition->titleLabel()->setFont(ui::Font::systemFont(13));
    btn_definition->layer().setBorderWidth(0.6);
    btn_definition->layer().setBorderColor(kGreyTrack);
    btn_definition->layer().setCornerRadius(5);
    btn_definition->addTarget(self(), &PlayerViewController::event_touch_changeDefinition,
                              ui::ControlEvent::TouchUpInside);
    for (auto& v : std::vector<std::shared_ptr<ui::View>>{btn_close, lb_title, btn_definition}) view_nav->addSubview(v);

    const ui::VisualFormat::Views views{{"nav", view_nav}, {"close", btn_close}, {"title", lb_title},
                                        {"definition", btn_definition}};
    addFormat(root, "H:|[nav]|", views);
    // topViewCon is kept so controlBarDisplay can slide the bar up by its height and back to 0.
    topViewCon = pin(view_nav, ui::LayoutAttribute::Top, root, ui::LayoutAttribute::Top, 0);
    root->addConstraint(topViewCon);
    view_nav->addConstraint(size(view_nav, ui::LayoutAttribute::Height, kTopBarHeight));
    addFormat(view_nav, "H:|[close(50)][title]-10-[definition(42)]-20-|", views);
    addFormat(view_nav, "V:[definition(25)]", views);
    for (auto& v : std::vector<std::shared_ptr<ui::View>>{btn_close, lb_title, btn_definition}) {
        view_nav->addConstraint(pin(v, ui::LayoutAttribute::CenterY, view_nav, ui::LayoutAttribute::CenterY, 10));
    }
}

void PlayerViewController::buildVolumeBar() {
    auto root = view();
    const bool pad = ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
    view_volume = newAutoLayoutView<ui::View>();
    view_volume->setBackgroundColor(kPanelColor);
    view_volume->layer().setCornerRadius(8);
    view_volume->setHidden(true);
    root->addSubview(view_volume);
    // The slider is rotated and placed by a frame that viewsetup sets, not by constraints.
    sl_volume = std::make_shared<ui::Slider>();
    sl_volume->setTransform(ui::AffineTransform::rotation(4.71238898038469));
    sl_volume->setMinimumTrackTintColor(ui::Color::rgb(45, 187, 255));
    sl_volume->setMaximumTrackTintColor(kGreyTrack);
    sl_volume->setThumbImage(ui::Image::named("player_bluebutton"));
    // Starts at the system output volume; systemVolumeChanged keeps it in step afterwards.
    sl_volume->setValue(media::AudioSession::sharedInstance().outputVolume());
    sl_volume->addTarget(self(), &PlayerViewController::volumeSliderValueChanged, ui::ControlEvent::ValueChanged);
    view_volume->addSubview(sl_volume);
    img_volume = newAutoLayoutView<ui::ImageView>();
    view_volume->addSubview(img_volume);
    volumeImageChange(sl_volume->value());

    const ui::VisualFormat::Views views{{"nav", view_nav}, {"volume", view_volume}, {"icon", img_volume}};
    addFormat(root, "H:|-(-4)-[volume(44)]", views);
    // The bar sits 30 points below the top bar. It is 250 points tall on a pad and 150 elsewhere.
    addFormat(root, "V:[nav]-30-[volume(h)]", views, {{"h", pad ? 250.0 : 150.0}});
    addFormat(view_volume, "H:[icon(34)]", views);
    addFormat(view_volume, "V:[icon(24)]-8-|", views);
    view_volume->addConstraint(pin(img_volume, ui::LayoutAttribute::CenterX, view_volume, ui::LayoutAttribute::CenterX));
}

void PlayerViewController::buildBottomBar() {
    auto root = view();
    view_bottom = newAutoLayoutView<ui::View>();
    view_bottom->setBackgroundColor(kPanelColor);
    // Hidden until playerTime's duration callback reveals it.
    view_bottom->setHidden(true);
    root->addSubview(view_bottom);
    btn_backward = imageButton("fast_backward_nor.png");
    btn_play = imageButton("pause_nor.png");
    btn_forward = imageButton("fast_forward_nor.png");
    btn_backward->addTarget(self(), &PlayerViewController::event_touch_vcontrol, ui::ControlEvent::TouchUpInside);
    btn_forward->addTarget(self(), &PlayerViewController::event_touch_vcontrol, ui::ControlEvent::TouchUpInside);
    btn_play->addTarget(self(), &PlayerViewController::event_touch_vplay, ui::ControlEvent::TouchUpInside);
    lb_current = timeLabel();
    lb_remaining = timeLabel();
    sl_progress = newAutoLayoutView<ui::Slider>();
    sl_progress->setMinimumTrackTintColor(ui::Color::white());
    sl_progress->setMaximumTrackTintColor(kGreyTrack);
    sl_progress->setThumbImage(ui::Image::named("progressThumb.png"));
    // Touch-down records the start value, each value change only updates the overlay labels, and
    // release or cancel performs the one seek. Dragging therefore never seeks on every step.
    sl_progress->addTarget(self(), &PlayerViewController::scrubbingDidBegin, ui::ControlEvent::TouchDown);
    sl_progress->addTarget(self(), &PlayerViewController::scrubbingDidEnd,
                           ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchCancel);
    sl_progress->addTarget(self(), &PlayerViewController::scrubbing, ui::ControlEvent::ValueChanged);
    for (auto& v : std::vector<std::shared_ptr<ui::View>>{btn_backward, btn_play, btn_forward, lb_current, sl_progress,
                                                          lb_remaining}) {
        view_bottom->addSubview(v);
    }
    const ui::VisualFormat::Views views{{"bottom", view_bottom}, {"back", btn_backward}, {"play", btn_play},
                                        {"forward", btn_forward}, {"current", lb_current}, {"slider", sl_progress},
                                        {"remaining", lb_remaining}};
    addFormat(root, "H:|[bottom]|", views);
    view_bottom->addConstraint(size(view_bottom, ui::LayoutAttribute::Height, kBottomBarHeight));
    // bottomViewCon moves the bar down by its height when the bars hide.
    bottomViewCon = pin(view_bottom, ui::LayoutAttribute::Bottom, root, ui::LayoutAttribute::Bottom, 0);
    root->addConstraint(bottomViewCon);
    addFormat(view_bottom, "H:[back(31)]-60-[play(24)]-60-[forward(31)]", views);
    addFormat(view_bottom, "V:|-15-[play(24)]-10-[current(20)]", views);
    addFormat(view_bottom, "V:[back(24)]", views);
    addFormat(view_bottom, "V:[forward(24)]", views);
    view_bottom->addConstraint(pin(btn_play, ui::LayoutAttribute::CenterX, view_bottom, ui::LayoutAttribute::CenterX, 10));
    for (auto& v : std::vector<std::shared_ptr<ui::View>>{btn_backward, btn_forward}) {
        view_bottom->addConstraint(pin(v, ui::LayoutAttribute::CenterY, btn_play, ui::LayoutAttribute::CenterY));
    }
    addFormat(view_bottom, "H:|-20-[current(70)]-10-[slider]-10-[remaining(70)]-20-|", views);
    for (auto& v : std::vector<std::shared_ptr<ui::View>>{sl_progress, lb_remaining}) {
        view_bottom->addConstraint(pin(v, ui::LayoutAttribute::CenterY, lb_current, ui::LayoutAttribute::CenterY));
    }
    addFormat(view_bottom, "V:[remaining(20)]", views);
}

void PlayerViewController::buildProgressOverlay() {
    auto root = view();
    view_progress = newAutoLayoutView<ui::View>();
    view_progress->setHidden(true);
    // Ignores touches, so swipes over the middle of the screen still reach the touch handlers.
    view_progress->setUserInteractionEnabled(false);
    root->addSubview(view_progress);
    lb_progress_top = progressLabel();
    lb_progress_bottom = progressLabel();
    view_progress->addSubview(lb_progress_top);
    view_progress->addSubview(lb_progress_bottom);
    const ui::VisualFormat::Views views{{"top", lb_progress_top}, {"bottom", lb_progress_bottom}};
    addFormat(view_progress, "H:|[top]|", views);
    addFormat(view_progress, "H:|[bottom]|", views);
    addFormat(view_progress, "V:|[top(30)][bottom(30)]|", views);
    root->addConstraint(size(view_progress, ui::LayoutAttribute::Width, 200));
    root->addConstraint(pin(view_progress, ui::LayoutAttribute::CenterX, root, ui::LayoutAttribute::CenterX));
    root->addConstraint(pin(view_progress, ui::LayoutAttribute::CenterY, root, ui::LayoutAttribute::CenterY));
}

void PlayerViewController::buildLoadingTip() {
    auto root = view();
    view_tip = newAutoLayoutView<ui::View>();
    view_tip->setHidden(true);
    root->addSubview(view_tip);
    tip_spinner = newAutoLayoutView<ui::ActivityIndicatorView>();
    tip_spinner->setStyle(ui::ActivityIndicatorStyle::White);
    img_warning = newAutoLayoutView<ui::ImageView>();
    img_warning->setImage(ui::Image::named("play_warning"));
    img_warning->setHidden(true);
    lb_tip = newAutoLayoutView<ui::Label>();
    lb_tip->setFont(ui::Font::systemFont(15));
    lb_tip->setTextColor(ui::Color(0.9, 0.9, 0.9, 1));
    // Holds the other-site buttons, which buildOtherSite places by frame.
    view_site = newAutoLayoutView<ui::View>();
    for (auto& v : std::vector<std::shared_ptr<ui::View>>{tip_spinner, img_warning, lb_tip, view_site}) view_tip->addSubview(v);
    const ui::VisualFormat::Views views{{"tip", view_tip}, {"spin", tip_spinner}, {"warn", img_warning},
                                        {"text", lb_tip}, {"sites", view_site}};
    addFormat(root, "H:|-30-[tip]-(>=30)-|", views);
    addFormat(root, "V:[tip(70)]-40-|", views);
    addFormat(view_tip, "H:|[spin(20)]-8-[text]|", views);
    addFormat(view_tip, "H:|[warn(20)]", views);
    addFormat(view_tip, "V:|[text(17)]-8-[sites(35)]", views);
    addFormat(view_tip, "V:[spin(20)]", views);
    addFormat(view_tip, "V:[warn(20)]", views);
    addFormat(view_tip, "H:[spin]-8-[sites]|", views);
    view_tip->addConstraint(pin(tip_spinner, ui::LayoutAttribute::CenterY, lb_tip, ui::LayoutAttribute::CenterY));
    view_tip->addConstraint(pin(img_warning, ui::LayoutAttribute::CenterY, lb_tip, ui::LayoutAttribute::CenterY));
}

void PlayerViewController::buildNoticeBar() {
    auto root = view();
    view_server_tip = newAutoLayoutView<ui::View>();
    view_server_tip->setBackgroundColor(kPanelColor);
    view_server_tip->setHidden(true);
    // Clipping hides the label's text as the marquee slides it past either edge.
    view_server_tip->setClipsToBounds(true);
    root->addSubview(view_server_tip);
    lb_server_tip = newAutoLayoutView<ui::Label>();
    lb_server_tip->setFont(ui::Font::boldSystemFont(14));
    lb_server_tip->setTextColor(ui::Color::white());
    lb_server_tip->setShadowColor(ui::Color::black());
    lb_server_tip->setShadowOffset({0.3, 0.3});
    lb_server_tip->setNumberOfLines(1);
    lb_server_tip->setClipsToBounds(true);
    view_server_tip->addSubview(lb_server_tip);
    const ui::VisualFormat::Views views{{"bar", view_server_tip}};
    addFormat(root, "H:|[bar]|", views);
    addFormat(root, "V:|[bar(44)]", views);
    // The label's leading offset; serverTipMarquee lowers it on each tick to scroll the text.
    marqueeConstraint = pin(lb_server_tip, ui::LayoutAttribute::Leading, view_server_tip, ui::LayoutAttribute::Leading, 20);
    view_server_tip->addConstraint(marqueeConstraint);
    view_server_tip->addConstraint(
        pin(lb_server_tip, ui::LayoutAttribute::CenterY, view_server_tip, ui::LayoutAttribute::CenterY));
}

void PlayerViewController::buildStrip() {
    // Flattens every site group's episodes, skipping null groups and entries, and sorts them by
    // number. stable_sort keeps episodes with the same number in their group order.
    for (const auto& group : siteInfo_->siteSubMovies) {
        if (!group) continue;
        for (const auto& episode : group->subMovies) {
            if (episode) subMovies_.push_back(episode);
        }
    }
    std::stable_sort(subMovies_.begin(), subMovies_.end(),
                     [](const auto& a, const auto& b) { return a->number < b->number; });
    currentVideoIndex_ = 0;
    // The playing episode is the first one whose vid equals the current vid; entries without a vid
    // never match. With no match the index stays 0.
    for (size_t i = 0; i < subMovies_.size(); ++i) {
        if (subMovies_[i]->vid && subMovies_[i]->vid == videoPlay_->vid) {
            currentVideoIndex_ = i;
            break;
        }
    }

    auto root = view();
    const ui::Rect screen = ui::Screen::main().bounds();
    // A third of the screen's shorter side, so the width is the same in either orientation.
    const double width = std::floor(std::min(screen.width(), screen.height()) / 3);
    view_submovies = newAutoLayoutView<ui::View>();
    view_submovies->setBackgroundColor(kPanelColor);
    root->addSubview(view_submovies);
    ui::CollectionViewFlowLayout layout;
    layout.itemSize = {50, 50};
    layout.minimumLineSpacing = 5;
    layout.minimumInteritemSpacing = 5;
    cv_submovies = std::make_shared<ui::CollectionView>(ui::Rect(0, 0, width, 100), layout);
    cv_submovies->setTranslatesAutoresizingMaskIntoConstraints(false);
    cv_submovies->setBackgroundColor(ui::Color::clear());
    cv_submovies->registerClass(kCellIdentifier, [] {
        auto cell = std::make_shared<ui::CollectionViewCell>();
        cell->setBackgroundColor(ui::Color::rgb(34, 34, 34).withAlpha(0.8));
        return cell;
    });
    // The screen is the grid's data source and delegate; the collectionView methods below fill the
    // cells and handle taps.
    cv_submovies->setDataSource(std::static_pointer_cast<ui::CollectionViewDataSource>(self()));
    cv_submovies->setDelegate(std::static_pointer_cast<ui::CollectionViewDelegate>(self()));
    view_submovies->addSubview(cv_submovies);
    const ui::VisualFormat::Views views{{"strip", view_submovies}, {"grid", cv_submovies}};
    addFormat(root, "H:[strip(w)]|", views, {{"w", width}});
    // The strip fills the height between the 64-point top bar and the 82-point bottom bar.
    addFormat(root, "V:|-64-[strip]-82-|", views);
    addFormat(view_submovies, "H:|[grid]|", views);
    addFormat(view_submovies, "V:|[grid]|", views);
}

// ---------------------------------------------------------------------------------------------
// The choice of address

void PlayerViewController::playVideo() {
    if (closed_) return;
    // A downloaded copy plays from its mp4 file, or through the local HTTP server for a playlist.
    // The player is created 0.1 s later through tasks_.
    if (isLocal_) {
        if (videoPlay_->isMp4) {
            currentPlayUrl_ = localMp4Path();
        } else {
            if (!startLocalHttpServer()) {
                loadFailed();
                return;
            }
            currentPlayUrl_ = videoPlay_->m3u8.value_or("");
        }
        tasks_.postDelayed(0.1, guarded([](PlayerViewController& screen) { screen.createAvPlayer(); }));
        return;
    }
    // playMethod chooses the online path: 0 uses an address already held in videoPlay_, 3 resolves
    // the page with the parser, and 4 requests an mp4 section. Any other value starts nothing.
    switch (videoPlay_->playMethod) {
        case 0:
            getPlayUrl();
            createAvPlayer();
            break;
        case 3:
            fetchPlayUrl();
            break;
        case 4:
            fetchMp4Section();
            break;
        default:
            break;
    }
}

std::string PlayerViewController::episodeFolder() const {
    return DownloadControl::videoDocFilePathforSite(site(), vid(), numberText());
}

std::string PlayerViewController::localMp4Path() const {
    const std::string folder = episodeFolder();
    const std::string final = DownloadFolder::mp4FilePath(folder, episodeKey());
    // A completed download is read under its final name. Otherwise the partial file is used, and
    // its path is returned even when neither file exists.
    if (localCompleted_) return final;
    const std::string partial = DownloadFolder::mp4DownloadFilePath(folder, episodeKey());
    // The download may have finished between the list and the play.
    std::error_code error;
    if (!std::filesystem::exists(partial, error) && std::filesystem::exists(final, error)) return final;
    return partial;
}

void PlayerViewController::getPlayUrl() {
    const auto& urls = videoPlay_->play_urls;
    // With per-definition addresses, the stored definition key is used. It defaults to 720, which
    // is saved, when unset or empty. A key missing from the map falls back to the map's first
    // entry. Without such addresses the m3u8 address is used, and the definition button keeps its
    // current state.
    if (urls && !urls->empty()) {
        btn_definition->setHidden(false);
        auto& defaults = base::UserDefaults::standard();
        std::string definition = defaults.stringForKey(kDefinitionKey);
        if (!defaults.has(kDefinitionKey) || definition.empty()) {
            definition = "720";
            defaults.setObject(kDefinitionKey, definition);
            defaults.synchronize();
        }
        auto it = urls->find(definition);
        if (it == urls->end()) it = urls->begin();
        btn_definition->setTitle(definitionTitle(it->first));
        currentPlayUrl_ = it->second;
        return;
    }
    currentPlayUrl_ = videoPlay_->m3u8.value_or("");
}

// Maps 320, 720 and 1080 to display titles and shows other keys unchanged.
// alertViewClickedButtonAtIndex reverses this by matching titles, so two keys with one title
// resolve to the last match in iteration order.
std::string PlayerViewController::definitionTitle(const std::string& key) {
    if (key == "320") return "流畅";
    if (key == "720") return "高清";
    if (key == "1080") return "原画";
    return key;
}

bool PlayerViewController::startLocalHttpServer() {
    // The same encoding as the segment addresses the downloader writes into the playlist.
    videoPlay_->m3u8 = DownloadFolder::localPlaylistAddress(site(), vid(), numberText());
    // With playMethod 0, playOther and a definition change replace the item directly instead of
    // resolving a page again.
    videoPlay_->playMethod = 0;
    httpServer_ = std::make_shared<http::HttpFileServer>();
    httpServer_->setType("_http._tcp.");
    httpServer_->setPort(DownloadFolder::kLocalServerPort);
    // The server's root is the http folder under the app's documents.
    httpServer_->setDocumentRoot(base::Text::format("%s/%s/", base::Sandbox::documents().c_str(), "http"));
    // Only a playlist still downloading gets the rewrite. Once the shared playlistEnded_ flag is
    // set, a request for exactly this episode's playlist file is answered with its text plus an
    // end tag. The flag is shared by pointer, so refreshPlaylistEnd changes what later requests
    // see.
    if (isUnfinishedLocalHls()) {
        std::error_code error;
        const std::string playlist =
            std::filesystem::weakly_canonical(episodeFolder() + "/" + DownloadFolder::kPlaylistFileName, error).string();
        httpServer_->setRewrite([playlist, ended = playlistEnded_](const std::string& path) -> std::optional<std::string> {
            // Another path, an unset flag or an unreadable file yields no rewrite.
            if (!ended->load() || path != playlist) return std::nullopt;
            auto text = base::Files::readText(path);
            if (!text) return std::nullopt;
            return withEndTag(std::move(*text));
        });
        // The flag is set before the server starts, so the first request already reflects whether
        // the download is running.
        refreshPlaylistEnd();
    }
    // On a start error the server is dropped and false is returned; playVideo then shows the load
    // failure.
    if (auto error = httpServer_->start()) {
        base::log("Error starting HTTP Server: %s", error->description.c_str());
        httpServer_.reset();
        return false;
    }
    base::log("Start the http server");
    return true;
}

void PlayerViewController::fetchPlayUrl() {
    if (closed_) return;
    // The parser is created once and reused. A later call only resets its page, script, agent and
    // HTML settings and parses again.
    if (!parser_) {
        parser_ = M3u8Parser::init();
        parser_->setDelegate(std::static_pointer_cast<M3u8ParserDelegate>(self()));
    }
    parser_->setPageUrl(videoPlay_->vodurl.value_or(""));
    parser_->setSpecialJS(siteInfo_->excute_js);
    parser_->setSpecialUA(siteInfo_->excute_ua);
    parser_->setLoadHtml(M3u8Parser::loadsHtmlForSite(site()));
    parser_->startParse();
}

void PlayerViewController::m3u8ParseWillStartParse(M3u8Parser&) {
    if (closed_) return;
    showLoadingView(std::string(kResolvingText), true);
}

void PlayerViewController::m3u8ParseDidCompleted(M3u8Parser& parser, const std::optional<std::string>& errorInfo) {
    if (closed_) return;
    hideLoadingView();
    if (errorInfo) {
        loadFailed();
        return;
    }
    // A missing result becomes an empty address. Sites marked redirect pass the address through
    // resolverAddress together with the vid.
    std::string address = parser.resultUrl().value_or("");
    if (siteInfo_->redirect) address = M3u8Parser::resolverAddress(address, videoPlay_->vid.value_or(""));
    currentPlayUrl_ = address;
    // The first resolve creates the player; a later one, after an episode switch, replaces its
    // item.
    if (!player_) {
        createAvPlayer();
    } else {
        replacePlayerItem();
    }
}

void PlayerViewController::fetchMp4Section() {
    // Shows the loading tip with its spinner while the request runs under the key mp4Section.
    loadingTip(false, false);
    comm_->setNeedDecrypt(false);
    comm_->startRequestGet(videoPlay_->m3u8.value_or(""), std::string("mp4Section"));
}

// ---------------------------------------------------------------------------------------------
// The media player

void PlayerViewController::createAvPlayer() {
    if (closed_) return;
    // The one-time tip view is created before the raise loop below, so it is lifted above the
    // video layer along with the bars.
    showPlayerTip();
    media::AudioSession::sharedInstance().setCategory(media::AudioSessionCategory::Playback);
    // Only a cached copy is a file; an online mp4 is an address like any other.
    const std::string url =
        isLocal_ && videoPlay_->isMp4 ? media::PlayerItem::fileURLWithPath(currentPlayUrl_) : currentPlayUrl_;
    auto item = media::PlayerItem::playerItemWithURL(url);
    player_ = media::QueuePlayer::queuePlayerWithItems({item});
    // everReady_ stays false until this item reports ReadyToPlay, and addHistory records nothing
    // before then.
    everReady_ = false;
    // Loads the duration asynchronously; the callback reveals the bars once the length is known.
    playerTime();
    playerLayer_ = media::PlayerLayer::playerLayerWithPlayer(player_);
    playerLayer_->setFrame(view()->bounds());
    playerLayer_->setVideoGravity(media::VideoGravity::ResizeAspect);
    // The layer is added on top of all subviews, which is why every bar is raised back above it
    // below.
    view()->layer().addSublayer(playerLayer_);
    isPlaying_ = true;
    player_->play();
    observeItem(item);

    std::weak_ptr<PlayerViewController> weak = self();
    // End and failure arrive as app-wide notifications that carry an item id. The handlers compare
    // the id with the current item, so reports from a replaced item are ignored.
    endObservation_ = base::Observation(media::kPlayerItemDidPlayToEndTimeNotification,
                                        [weak](const std::string&, const nlohmann::json& info) {
                                            if (auto screen = weak.lock(); screen && !screen->closed_) {
                                                screen->playerItemDidReachEnd(media::PlayerItem::itemIdOf(info));
                                            }
                                        });
    failObservation_ = base::Observation(media::kPlayerItemFailedToPlayToEndTimeNotification,
                                         [weak](const std::string&, const nlohmann::json& info) {
                                             if (auto screen = weak.lock(); screen && !screen->closed_) {
                                                 screen->playerItemFaildReachEnd(media::PlayerItem::itemIdOf(info), info);
                                             }
                                         });
    // Every 0.1 s the playhead position feeds updateProgress, for as long as the observer is
    // registered.
    timeObserver_ = player_->addPeriodicTimeObserverForInterval(3.0 / 30.0, [weak](double seconds) {
        if (auto screen = weak.lock(); screen && !screen->closed_) screen->updateProgress(seconds);
    });

    auto root = view();
    for (auto& v : std::vector<std::shared_ptr<ui::View>>{view_server_tip, view_tip, view_nav, view_bottom, view_progress,
                                                          view_volume, view_player_tip, view_submovies}) {
        if (v) root->bringSubviewToFront(v.get());
    }
    if (adSlots_) adSlots_->raiseOverlay();
    // If a HUD is already shown, this call does nothing.
    showLoadingView(std::nullopt, false);
}

void PlayerViewController::replacePlayerItem() {
    if (closed_) return;
    if (!player_) {
        createAvPlayer();
        return;
    }
    auto item = media::PlayerItem::playerItemWithURL(currentPlayUrl_);
    // The old item's observer is removed before the swap; itemStatusChanged also ignores any item
    // that is not current.
    stopObservingItem();
    player_->replaceCurrentItemWithPlayerItem(item);
    everReady_ = false;
    observeItem(item);
    playerTime();
    player_->play();
    isPlaying_ = true;
    // Each replacement is reported as a switch, while the first ready item reports start in
    // itemReady.
    reportAction("switch");
}

void PlayerViewController::observeItem(const std::shared_ptr<media::PlayerItem>& item) {
    // Only one item is observed at a time: the previous token is removed before the new one is
    // stored.
    stopObservingItem();
    observedItem_ = item;
    std::weak_ptr<PlayerViewController> weak = self();
    std::weak_ptr<media::PlayerItem> weakItem = item;
    // Screen and item are both held weakly, so the observer keeps neither alive.
    statusToken_ = item->addStatusObserver([weak, weakItem](media::PlayerItemStatus status) {
        auto screen = weak.lock();
        auto item = weakItem.lock();
        if (screen && item && !screen->closed_) screen->itemStatusChanged(item, static_cast<int>(status));
    });
}

void PlayerViewController::stopObservingItem() {
    if (observedItem_ && statusToken_) observedItem_->removeStatusObserver(statusToken_);
    observedItem_.reset();
    // Zero means no token, which the check above relies on.
    statusToken_ = 0;
}

void PlayerViewController::removeCurrentItem() {
    if (!player_) return;
    // Leaves the player without a current item; callers stop observing the item first.
    if (auto item = player_->currentItem()) player_->removeItem(item);
}

void PlayerViewController::playerTime() {
    if (!player_) return;
    auto item = player_->currentItem();
    if (!item) return;
    std::weak_ptr<PlayerViewController> weak = self();
    std::weak_ptr<media::PlayerItem> weakItem = item;
    item->loadDurationAsynchronously([weak, weakItem](media::KeyValueStatus status) {
        auto screen = weak.lock();
        auto item = weakItem.lock();
        // A callback for an item that is no longer current is dropped, so a slow load of a
        // replaced item cannot overwrite the new length.
        if (!screen || !item || screen->closed_ || !screen->player_ || screen->player_->currentItem() != item) return;
        if (status == media::KeyValueStatus::Loaded) {
            // The player's own duration. For a playlist still downloading, startSyncTimer replaces
            // it right away with the playable length read from the playlist.
            screen->movieLength_ = item->duration();
            screen->itemTime_ = base::Numbers::clamped<float>(item->duration());
            screen->view_nav->setHidden(false);
            screen->view_bottom->setHidden(false);
            screen->view_volume->setHidden(false);
            screen->topViewCon->setConstant(0);
            screen->loadingTip(true, false);
            if (screen->view_submovies) screen->view_submovies->setHidden(false);
            if (screen->isUnfinishedLocalHls()) screen->startSyncTimer();
            // A start position that itemReady left pending, because the length was unknown then,
            // is applied now that the length is known.
            if (screen->startPending_) screen->applyStartPosition();
        } else if (status == media::KeyValueStatus::Failed) {
            screen->loadFailed();
        }
    });
}

bool PlayerViewController::isCurrentItemId(uint64_t itemId) const {
    if (!player_) return false;
    auto current = player_->currentItem();
    return current && current->itemId() == itemId;
}

void PlayerViewController::itemStatusChanged(const std::shared_ptr<media::PlayerItem>& item, int status) {
    // Only the item now playing counts; a replaced one may still report.
    if (!player_ || player_->currentItem() != item) return;
    switch (static_cast<media::PlayerItemStatus>(status)) {
        case media::PlayerItemStatus::Unknown:
            hideLoadingView();
            break;
        case media::PlayerItemStatus::Failed:
            // On failure, the pending resume seek and every task on tasks_, including the bar
            // hide, are dropped. hideBarsTask_ is cleared because its task no longer exists. The
            // item is removed and the error tip shown.
            resumeAt_.reset();
            tasks_.cancelAll();
            hideBarsTask_ = 0;
            view_bottom->setHidden(true);
            if (view_submovies) view_submovies->setHidden(false);
            isError_ = true;
            stopObservingItem();
            removeCurrentItem();
            hideLoadingView();
            loadingTip(false, true);
            break;
        case media::PlayerItemStatus::ReadyToPlay:
            itemReady();
            break;
    }
}

void PlayerViewController::itemReady() {
    isError_ = false;
    everReady_ = true;
    hideLoadingView();
    loadingTip(true, false);
    if (resumeAt_) {
        // A copy reopened after its download brought more: back to where it stopped.
        std::weak_ptr<PlayerViewController> weak = self();
        // After the seek, playback continues only if the screen was playing. resumeAt_ is cleared
        // in this completion, so updateProgress stays silent until the item is back at its place.
        player_->seekToTime(*resumeAt_, [weak](bool) {
            auto screen = weak.lock();
            if (!screen || screen->closed_) return;
            screen->resumeAt_.reset();
            if (screen->isPlaying_ && screen->player_) screen->player_->play();
        });
        // A resumed item returns here, so none of the first-load or switch steps below run for it.
        return;
    }
    // After the first item, each ready item that is not a resume tells the ad slots that a
    // switched item is ready.
    if (!firstLoading_ && adSlots_) adSlots_->switchedItemReady();
    // The notice is fetched once per episode, and never for a downloaded copy.
    if (showServerTip_ && !isLocal_) {
        showServerTip_ = false;
        loadServerTip();
    }
    if (firstLoading_) {
        reportAction("start");
        firstLoading_ = false;
        // The bars hide kBarsHideSeconds after the first ready item. The task id is kept so a
        // later show can cancel it and schedule a new one.
        hideBarsTask_ = tasks_.postDelayed(kBarsHideSeconds, guarded([](PlayerViewController& screen) {
            screen.hideBarsTask_ = 0;
            screen.controlBarDisplay(false);
        }));
        if (adSlots_) adSlots_->firstItemReady();
        // Set before trying, because applyStartPosition clears it only when the length is known.
        // Otherwise playerTime, updateProgress or syncM3u8Time applies the position later, and the
        // definition return waits until then.
        startPending_ = true;
        if (PlayerTime::isKnown(movieLength_)) applyStartPosition();
        if (startPending_) return;
    }
    if (changeDefinition_) returnToDefinitionPosition();
}

void PlayerViewController::applyStartPosition() {
    if (!PlayerTime::isKnown(movieLength_)) return;
    startPending_ = false;
    double position = 0;
    // A saved history position comes first. Without one, an online play with a site skip over 1 s
    // starts at the skip, an online play with a smaller skip does no seek at all, and a local copy
    // seeks to 0.
    if (auto playtime = queryHistory(episodeKey())) {
        position = *playtime;
    } else if (!isLocal_) {
        if (siteInfo_->skip <= 1) return;
        position = siteInfo_->skip;
    }
    // A position at or past the end would end the episode at once.
    if (!std::isfinite(position) || position < 0 || position >= movieLength_) position = 0;
    // For example, a saved 90 s in an 1800 s episode gives slider 0.05, and scrubbingDidEnd then
    // seeks to floor(1800 × 0.05) = 90.
    sl_progress->setValue(static_cast<float>(position / movieLength_));
    scrubbingDidEnd();
    if (adSlots_) adSlots_->raiseOverlay();
    if (changeDefinition_) returnToDefinitionPosition();
}

void PlayerViewController::returnToDefinitionPosition() {
    changeDefinition_ = false;
    if (!PlayerTime::isKnown(movieLength_)) return;
    // currentPlaytime_ holds seconds stored by the definition change. Turning them back into a
    // slider value and seeking returns the new item to where the old one was.
    sl_progress->setValue(PlayerTime::fraction(currentPlaytime_, movieLength_));
    scrubberIsScrolling();
}

bool PlayerViewController::isUnfinishedLocalHls() const {
    // A downloaded playlist copy that is not complete. Only these get the playlist rewrite and the
    // length sync.
    return isLocal_ && !localCompleted_ && !videoPlay_->isMp4;
}

bool PlayerViewController::endsBeforeItsLength() const {
    if (!isLocal_ || localCompleted_) return false;
    // An item that ended has no playhead left: the last place it reported is where it stopped.
    const double at = lastPlayedSeconds_;
    if (!videoPlay_->isMp4) {
        // The copy may have completed while it played.
        if (SqliteHandle::completedByVideo(vid(), site(), numberText())) return false;
        // A playlist is measured against fullLength_, which includes the segments still pending.
        // For example, a full length of 1500 s and a stop at 1200 s gives 1200 < 1498, so the copy
        // ended early.
        return PlayerTime::isKnown(fullLength_) && at < fullLength_ - kEarlyEndSeconds;
    }
    if (mp4Finished()) return false;
    // An mp4 is measured against the player's own duration.
    return PlayerTime::isKnown(movieLength_) && at < movieLength_ - kEarlyEndSeconds;
}

bool PlayerViewController::mp4Finished() const {
    std::error_code error;
    return std::filesystem::exists(DownloadFolder::mp4FilePath(episodeFolder(), episodeKey()), error);
}

bool PlayerViewController::downloadIsRunning() const {
    const auto downloads = DownloadControl::sharedInstance()->downloadVideos();
    const auto it = downloads.find(DownloadKey::of(EpisodeId{.site = site(), .videoid = vid(), .number = numberText()}).text());
    // A download that exists but is only waiting counts as not running.
    return it != downloads.end() && it->second && !it->second->isWaiting();
}

void PlayerViewController::refreshPlaylistEnd() {
    // Sets the flag that the server's rewrite reads. Once no download is running, the playlist is
    // served with an end tag, and the player treats its last segment as the end.
    if (isUnfinishedLocalHls()) playlistEnded_->store(!downloadIsRunning());
}

int64_t PlayerViewController::partialMp4Size() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(DownloadFolder::mp4DownloadFilePath(episodeFolder(), episodeKey()), error);
    // Returns -1 when the partial file cannot be sized. As a mark in waitForData, -1 makes any
    // file that appears later count as grown.
    return error ? -1 : static_cast<int64_t>(size);
}

void PlayerViewController::playerItemDidReachEnd(uint64_t itemId) {
    // While an interstitial is shown and playback is paused, the end is ignored.
    if (showInterstitial() && !isPlaying_) return;
    // An end from an item other than the current one is ignored. When there is no current item,
    // the observed item must match instead.
    if (player_ && player_->currentItem() && !isCurrentItemId(itemId)) return;
    if (player_ && !player_->currentItem() && observedItem_ && observedItem_->itemId() != itemId) return;
    // A copy still downloading ran out of data, not out of episode: it waits for more. One whose
    // download has stopped would wait forever, so it ends here like any other.
    if (endsBeforeItsLength() && downloadIsRunning()) {
        waitForData();
        return;
    }
    finishEpisode();
}

void PlayerViewController::waitForData() {
    stopWaitingForData();
    // placeReached_ is where playback stopped, and dataMark_ is how much data there was then. For
    // an mp4 that is the partial file's size in bytes; for a playlist it is the playable length in
    // seconds.
    placeReached_ = lastPlayedSeconds_;
    dataMark_ = videoPlay_->isMp4 ? static_cast<double>(partialMp4Size()) : movieLength_;
    loadingTip(false, false);
    std::weak_ptr<PlayerViewController> weak = self();
    // Polls every kSyncInterval until checkForMoreData finds more data, completion or a stopped
    // download.
    dataWaitTimer_ = base::Timer::scheduled(kSyncInterval, true, [weak](base::Timer&) {
        if (auto screen = weak.lock(); screen && !screen->closed_) screen->checkForMoreData();
    });
}

void PlayerViewController::checkForMoreData() {
    if (closed_ || !dataWaitTimer_) return;
    bool complete = false;
    bool grown = false;
    if (videoPlay_->isMp4) {
        complete = mp4Finished();
        grown = static_cast<double>(partialMp4Size()) > dataMark_;
    } else {
        // The duration sync reads the playable part afresh.
        syncM3u8Time();
        complete = SqliteHandle::completedByVideo(vid(), site(), numberText());
        // For a playlist, growth means the playable length now passes the stop point by more than
        // kEarlyEndSeconds. Stopped at 600 s, a length of 603 counts and 601 does not.
        grown = PlayerTime::isKnown(movieLength_) && movieLength_ > placeReached_ + kEarlyEndSeconds;
    }
    if (complete || grown) {
        reopenAtPlaceReached();
        return;
    }
    // While the download still runs and nothing has changed, the timer simply polls again.
    if (downloadIsRunning()) return;
    // The download stopped (paused, failed, deleted) with nothing more to play.
    stopWaitingForData();
    loadingTip(true, false);
    finishEpisode();
}

void PlayerViewController::reopenAtPlaceReached() {
    stopWaitingForData();
    if (!player_) return;
    // A finished mp4 has been renamed to its final name.
    if (videoPlay_->isMp4) currentPlayUrl_ = localMp4Path();
    // The end flag is refreshed before the new item first reads the playlist.
    refreshPlaylistEnd();
    const std::string url = videoPlay_->isMp4 ? media::PlayerItem::fileURLWithPath(currentPlayUrl_) : currentPlayUrl_;
    auto item = media::PlayerItem::playerItemWithURL(url);
    stopObservingItem();
    player_->replaceCurrentItemWithPlayerItem(item);
    observeItem(item);
    // resumeAt_ makes itemReady seek back to the stop point, and makes updateProgress ignore the
    // new item's early positions.
    resumeAt_ = placeReached_;
    // Reloads the duration; for a playlist, its callback restarts the length sync.
    playerTime();
    isPlaying_ = true;
    player_->play();
    btn_play->setImage(ui::Image::named("pause_nor.png"));
}

void PlayerViewController::stopWaitingForData() {
    if (dataWaitTimer_) dataWaitTimer_->invalidate();
    dataWaitTimer_.reset();
}

void PlayerViewController::finishEpisode() {
    // The finished episode's position is recorded first; resumePosition stores 0 when the end is
    // near.
    addHistory();
    isPlaying_ = false;
    // Moves to the next episode in the strip when there is one. Without a strip, or past its last
    // episode, the screen closes.
    ++currentVideoIndex_;
    if (view_submovies && currentVideoIndex_ < subMovies_.size()) {
        btn_definition->setHidden(true);
        videoPlay_ = subMovies_[currentVideoIndex_];
        getPlayUrl();
        playOther();
        return;
    }
    event_touch_close();
    topViewCon->setConstant(0);
}

void PlayerViewController::playerItemFaildReachEnd(uint64_t itemId, const nlohmann::json& userInfo) {
    if (!isCurrentItemId(itemId)) return;
    base::log("%s", userInfo.dump().c_str());
    loadFailed();
}

void PlayerViewController::loadFailed() {
    // Clears any resume, so a later item does not seek to the old stop point.
    resumeAt_.reset();
    if (player_ && player_->currentItem()) {
        stopObservingItem();
        removeCurrentItem();
    }
    isError_ = true;
    hideLoadingView();
    loadingTip(false, true);
}

void PlayerViewController::loadingTip(bool hide, bool isError) {
    if (hide) {
        view_tip->setHidden(true);
        tip_spinner->stopAnimating();
        return;
    }
    view_tip->setHidden(false);
    view()->bringSubviewToFront(view_tip.get());
    if (!isError) {
        tip_spinner->setHidden(false);
        tip_spinner->startAnimating();
        lb_tip->setText(kLoadingText);
        img_warning->setHidden(true);
        // Iterates a copy of the subview list, because each removal changes the original list.
        for (auto& sub : std::vector(view_site->subviews())) sub->removeFromSuperview();
        return;
    }
    tip_spinner->stopAnimating();
    tip_spinner->setHidden(true);
    img_warning->setHidden(false);
    // Other sources are offered only for an online play with at least two sites; buildOtherSite
    // skips the current site.
    if (isLocal_ || sites_.size() < 2) {
        lb_tip->setText(kRetryText);
    } else {
        lb_tip->setText(kOtherSiteText);
        buildOtherSite();
    }
}

void PlayerViewController::showLoadingView(const std::optional<std::string>& text, bool background) {
    // Only one HUD at a time: a call while one is shown keeps the existing text and dimming.
    if (loadingView_) return;
    auto root = view();
    loadingView_ = ui::ProgressHud::make(root);
    if (text) loadingView_->setLabelText(*text);
    loadingView_->setDimBackground(background);
    loadingView_->setTaskInProgress(background);
    loadingView_->setRemoveFromSuperViewOnHide(true);
    // Taps go through to the screen: they show the bars while loading.
    loadingView_->setUserInteractionEnabled(false);
    root->addSubview(loadingView_);
    // The top bar, the strip and the volume bar stay above the HUD.
    for (auto& v : std::vector<std::shared_ptr<ui::View>>{view_nav, view_submovies, view_volume}) {
        if (v) root->bringSubviewToFront(v.get());
    }
    loadingView_->show(true);
}

void PlayerViewController::hideLoadingView() {
    if (!loadingView_) return;
    // The member is cleared before hiding, so a new HUD can be shown at once. The HUD removes
    // itself when hidden.
    auto hud = std::move(loadingView_);
    hud->hide(false);
}

// ---------------------------------------------------------------------------------------------
// Closing

void PlayerViewController::event_touch_close() {
    if (closed_) return;
    // Set first, so every weak callback and guarded task that checks it stops from here on, and a
    // second close returns at once.
    closed_ = true;
    endObservation_.reset();
    failObservation_.reset();
    volumeObservation_.reset();
    activeObservation_.reset();
    if (player_ && timeObserver_) player_->removeTimeObserver(timeObserver_);
    timeObserver_ = 0;
    if (!isError_) stopObservingItem();
    removeCurrentItem();
    stopObservingItem();
    if (adSlots_) adSlots_->close();
    stopMarquee();
    if (parser_) {
        parser_->stopParse();
        parser_->setDelegate({});
        parser_.reset();
    }
    // The item is gone first, so the server's stop does not wait for the player's connection.
    if (httpServer_ && httpServer_->isRunning()) httpServer_->stop();
    if (syncLocalTimer_) syncLocalTimer_->invalidate();
    syncLocalTimer_.reset();
    stopWaitingForData();
    // Pending tasks on both queues are dropped, including any scheduled item replacement or bar
    // hide.
    tasks_.cancelAll();
    schedules_.cancelAll();
    if (comm_) comm_->cancelRequest();
    if (definitionAlert_ && definitionAlert_->isVisible()) definitionAlert_->dismissWithClickedButtonIndex(-1, false);
    definitionAlert_.reset();
    // addHistory reads the progress slider, which still holds the last position; failed or
    // never-ready plays are skipped.
    addHistory();
    if (auto app = AppDelegate::shared()) {
        app->setInPlayer(false);
        app->setPlayer(nullptr);
    }
    // The bars may have hidden the status bar; the screens underneath are laid out with it.
    auto& application = ui::SharedApplication::shared();
    application.setStatusBarHidden(false);
    application.setStatusBarStyle(ui::StatusBarStyle::Default);

    auto screen = self();
    // The completion holds a strong pointer, so the screen lives until it has reported to its
    // delegate. A site change additionally passes the newly chosen site.
    dismissViewController(true, [screen] {
        auto delegate = screen->delegate_.lock();
        if (!delegate) return;
        delegate->playCompleted(screen->videoInfo_, screen->siteInfo_, screen->videoPlay_);
        if (screen->changeSite_) delegate->playOverChangeSite(screen->siteInfo_);
    });
}

void PlayerViewController::playerDidBecomeActive() {
    if (closed_) return;
    if (adSlots_) adSlots_->playerDidBecomeActive();
}

void PlayerViewController::becomeActive() {
    // When the app becomes active, playback is left paused and the button shows the play image, so
    // the user has to resume.
    isPlaying_ = false;
    if (player_) player_->pause();
    btn_play->setImage(ui::Image::named("play_nor.png"));
    if (adSlots_) adSlots_->becomeActive();
}

bool PlayerViewController::showInterstitial() const { return adSlots_ && adSlots_->showInterstitial(); }

bool PlayerViewController::isRequestRunning() const {
    // True while either the notice request or the report request is running.
    return (comm_ && comm_->isRunning()) || (reportComm_ && reportComm_->isRunning());
}

void PlayerViewController::addHistory() {
    // Nothing is known of a play that never got going, or of one that failed: an older entry stays.
    if (currentPlayUrl_.empty() || isError_ || !everReady_) return;
    PlayerHistory::Entry entry;
    entry.m3u8Md5 = episodeKey();
    entry.movieid = vid();
    entry.movieTitle = videoInfo_->title;
    entry.site = site();
    entry.numberTitle = videoPlay_->title;
    entry.number = videoPlay_->number;
    entry.m3u8Url = currentPlayUrl_;
    entry.playUrl = videoPlay_->vodurl;
    entry.isLocal = isLocal_;
    entry.isMp4 = videoPlay_->isMp4;
    // A playlist still downloading measures the tail against its whole length. For example, 100 s
    // into a 1500 s episode whose playable part is 120 s keeps 100, where measuring against 120
    // would leave 20 s and store 0.
    const double full = isUnfinishedLocalHls() ? fullLength_ : movieLength_;
    entry.playtime = PlayerTime::resumePosition(sl_progress->value(), movieLength_, full);
    PlayerHistory::add(entry);
}

std::optional<float> PlayerViewController::queryHistory(const std::string& key) const {
    auto record = PlayerHistory::query(key, isLocal_);
    if (!record) return std::nullopt;
    return record->playtime;
}

// ---------------------------------------------------------------------------------------------
// Controls

void PlayerViewController::updateProgress(double seconds) {
    // A reopened item reads 0 until it is back at the place it stopped.
    if (resumeAt_) return;
    lastPlayedSeconds_ = seconds;
    // While a drag or horizontal swipe drives the value (gesture 3), the periodic update leaves
    // the slider and labels alone. lastPlayedSeconds_ above is still updated.
    if (gestureType_ == 3) return;
    if (startPending_ && PlayerTime::isKnown(movieLength_)) applyStartPosition();
    if (!PlayerTime::isKnown(movieLength_)) {
        sl_progress->setValue(0);
        lb_current->setText(PlayerTime::kUnknownText);
        lb_remaining->setText(PlayerTime::kUnknownText);
        return;
    }
    sl_progress->setValue(PlayerTime::fraction(seconds, movieLength_));
    lb_current->setText(PlayerTime::text(seconds));
    // For example, 65 s of a 3725 s item reads 01:05 and -1:01:00.
    lb_remaining->setText("-" + PlayerTime::text(movieLength_ - seconds));
}

void PlayerViewController::scrubberIsScrolling() {
    if (!player_ || !player_->currentItem()) return;
    // Every seek ends here: buttons, swipes, the slider, the start position and a definition
    // change. An unknown length gives no target and no seek.
    const auto target = PlayerTime::seekTarget(movieLength_, sl_progress->value());
    if (!target) return;
    showLoadingView(std::nullopt, false);
    updateProfressTimeLable();
    std::weak_ptr<PlayerViewController> weak = self();
    // Only a finished seek hides the HUD and restarts playback when the screen was playing.
    player_->seekToTime(static_cast<double>(*target), [weak](bool finished) {
        auto screen = weak.lock();
        if (!screen || screen->closed_ || !finished) return;
        screen->hideLoadingView();
        if (screen->isPlaying_ && screen->player_) screen->player_->play();
    });
}

void PlayerViewController::scrubbingDidBegin() {
    if (closed_) return;
    // Gesture 3 marks a seek drag. ProgressBeginToMove_ is the value from which the overlay's +/-
    // offset is measured.
    gestureType_ = 3;
    ProgressBeginToMove_ = sl_progress->value();
    view_progress->setHidden(false);
}

void PlayerViewController::scrubbing() {
    if (closed_) return;
    updateProfressTimeLable();
}

void PlayerViewController::scrubbingDidEnd() {
    if (closed_) return;
    gestureType_ = 0;
    view_progress->setHidden(true);
    scrubberIsScrolling();
}

void PlayerViewController::updateProfressTimeLable() {
    if (!PlayerTime::isKnown(movieLength_)) {
        lb_progress_top->setText(PlayerTime::kUnknownText);
        lb_progress_bottom->setText("");
        return;
    }
    // The top label shows the target time and the bottom the change since the drag began. Length
    // 1000, start 0.25 and now 0.5 give 08:20 and [+ 04:10].
    const double a = std::floor(movieLength_ * sl_progress->value());
    const double d = sl_progress->value() - ProgressBeginToMove_;
    const double c = std::floor(movieLength_ * std::fabs(d));
    lb_progress_top->setText(PlayerTime::text(a));
    lb_progress_bottom->setText(base::Text::format("[%s %s]", d < 0 ? "-" : "+", PlayerTime::text(c).c_str()));
}

void PlayerViewController::movieProgressAdd(double seconds) {
    if (!player_ || !player_->currentItem() || !PlayerTime::isKnown(movieLength_)) return;
    // A 5 s jump on a 1000 s item adds 0.005 to the slider value; the slider itself keeps the
    // value within 0..1.
    sl_progress->setValue(PlayerTime::movedBy(sl_progress->value(), seconds, movieLength_));
    scrubberIsScrolling();
}

void PlayerViewController::event_touch_vcontrol(ui::Control& sender) {
    if (closed_) return;
    movieProgressAdd(&sender == btn_backward.get() ? -PlayerTime::kJumpSeconds : PlayerTime::kJumpSeconds);
}

void PlayerViewController::event_touch_vplay() {
    if (closed_ || !player_ || !player_->currentItem()) return;
    isPlaying_ = !isPlaying_;
    if (!isPlaying_) {
        player_->pause();
        btn_play->setImage(ui::Image::named("play_nor.png"));
        if (adSlots_) adSlots_->paused();
    } else {
        // Resuming is reported as recovery; pausing sends no report.
        reportAction("recovery");
        player_->play();
        btn_play->setImage(ui::Image::named("pause_nor.png"));
        if (adSlots_) adSlots_->resumed();
    }
}

void PlayerViewController::controlBarDisplay(bool show) {
    if (closed_) return;
    auto root = view();
    // Layout is settled before the animation, so only the constraint changes animate.
    root->layoutIfNeeded();
    ui::View::animate(0.25, [&] {
        if (show) {
            topViewCon->setConstant(0);
            bottomViewCon->setConstant(0);
        } else {
            view_volume->setHidden(true);
            if (view_submovies) view_submovies->setHidden(true);
            // Hiding moves each bar off screen by its own height, and it hides the volume bar and
            // strip at once instead of animating them.
            topViewCon->setConstant(-kTopBarHeight);
            bottomViewCon->setConstant(kBottomBarHeight);
        }
        root->layoutIfNeeded();
        ui::SharedApplication::shared().setStatusBarHidden(!show);
    }, [weak = std::weak_ptr<PlayerViewController>(self()), show](bool) {
        auto screen = weak.lock();
        if (!screen || screen->closed_ || !show) return;
        screen->view_volume->setHidden(false);
        if (screen->view_submovies) screen->view_submovies->setHidden(false);
        if (screen->hideBarsTask_) screen->tasks_.cancel(screen->hideBarsTask_);
        screen->hideBarsTask_ = screen->tasks_.postDelayed(kBarsHideSeconds, screen->guarded([](PlayerViewController& s) {
            s.hideBarsTask_ = 0;
            s.controlBarDisplay(false);
        }));
    });
}

void PlayerViewController::volumeAdd(float step) {
    auto& music = media::MusicPlayerController::applicationMusicPlayer();
    // The volume is read back after setting it, so the slider shows whatever value the music
    // player kept.
    music.setVolume(music.volume() + step);
    sl_volume->setValue(music.volume());
    volumeImageChange(sl_volume->value());
}

void PlayerViewController::volumeSliderValueChanged(ui::Control&) {
    if (closed_) return;
    media::MusicPlayerController::applicationMusicPlayer().setVolume(sl_volume->value());
    volumeImageChange(sl_volume->value());
}

void PlayerViewController::systemVolumeChanged() {
    sl_volume->setValue(media::AudioSession::sharedInstance().outputVolume());
    volumeImageChange(sl_volume->value());
}

void PlayerViewController::volumeImageChange(float volume) {
    // The mute image appears only at exactly 0.
    img_volume->setImage(ui::Image::named(volume == 0 ? "volume_mute" : "volume"));
}

void PlayerViewController::showPlayerTip() {
    auto& defaults = base::UserDefaults::standard();
    // Shown once, for as long as the key stays set. The key is written on first showing, the view
    // ignores touches, and touchesBegan removes it on the next touch.
    if (defaults.boolForKey(kFirstOpenKey)) return;
    view_player_tip = std::make_shared<ui::View>(view()->bounds());
    view_player_tip->setBackgroundColor(ui::Color::rgb(5, 5, 5).withAlpha(0.8));
    view_player_tip->setUserInteractionEnabled(false);
    auto image = std::make_shared<ui::ImageView>();
    image->setFrame(view_player_tip->bounds());
    image->setImage(ui::Image::named("video_player_tips"));
    image->setContentMode(ui::ContentMode::ScaleToFill);
    view_player_tip->addSubview(image);
    view()->addSubview(view_player_tip);
    showTip_ = true;
    defaults.setBool(kFirstOpenKey, true);
    defaults.synchronize();
}

void PlayerViewController::touchesBegan(const ui::TouchSet&, const ui::Event&) {
    if (closed_) return;
    // (0, 0) means there is no starting point yet; touchesMoved takes its first point as the
    // start.
    originalLocation_ = {0, 0};
    ProgressBeginToMove_ = sl_progress->value();
    if (showTip_ && view_player_tip) {
        view_player_tip->removeFromSuperview();
        view_player_tip.reset();
        showTip_ = false;
    }
}

void PlayerViewController::touchesMoved(const ui::TouchSet& touches, const ui::Event&) {
    // Swipes do nothing until the first item is ready, while no item is loaded, or while an
    // interstitial is shown.
    if (closed_ || firstLoading_ || !player_ || !player_->currentItem() || showInterstitial() || touches.empty()) return;
    const ui::Point p = touches.front()->locationInView(view().get());
    ui::Point& q = originalLocation_;
    // A repeated point is ignored, and the first move only records its point, so a gesture is
    // decided from the second move on.
    if (p.x == q.x && p.y == q.y) return;
    if (q.x == 0 && q.y == 0) {
        q = p;
        return;
    }
    const double dx = p.x - q.x;
    const double dy = p.y - q.y;
    q = p;
    // The first real step fixes the gesture until the touch ends. A mostly vertical step, ties
    // included, adjusts the volume; a horizontal one seeks and shows the overlay.
    if (gestureType_ == 0) {
        if (std::fabs(dx) <= std::fabs(dy)) {
            gestureType_ = 1;
        } else {
            gestureType_ = 3;
            view_progress->setHidden(false);
        }
    }
    if (gestureType_ == 1 || gestureType_ == 2) {
        // Each vertical step changes the volume by kVolumeStep whatever its size; moving down
        // lowers it.
        volumeAdd(dy > 0 ? -PlayerTime::kVolumeStep : PlayerTime::kVolumeStep);
    } else if (gestureType_ == 3 && std::fabs(dx) > std::fabs(dy)) {
        // For example, a 100-point swipe to the right adds 0.005 to the slider value, which is
        // held to 0..1.
        const float change = static_cast<float>(std::fabs(dx) * PlayerTime::kSwipeSeekPerPoint);
        sl_progress->setValue(std::clamp(sl_progress->value() + (dx > 0 ? change : -change), 0.0f, 1.0f));
        updateProfressTimeLable();
    }
}

void PlayerViewController::touchesEnded(const ui::TouchSet& touches, const ui::Event&) {
    if (closed_ || showInterstitial() || touches.empty()) return;
    auto root = view();
    const ui::Point p = touches.front()->locationInView(root.get());
    // A tap with no gesture, outside the bottom bar and outside a visible tip, toggles the bars.
    // They show only when both are off screen; otherwise they hide.
    if (gestureType_ == 0 && !view_bottom->frame().contains(p) && !(view_tip->isHidden() ? false : view_tip->frame().contains(p))) {
        controlBarDisplay(topViewCon->constant() != 0 && bottomViewCon->constant() != 0);
        return;
    }
    // A swipe seek is applied on release, while a volume gesture simply ends.
    const bool seek = gestureType_ == 3;
    gestureType_ = 0;
    view_progress->setHidden(true);
    if (seek) scrubberIsScrolling();
}

void PlayerViewController::event_touch_changeDefinition() {
    if (closed_ || !videoPlay_->play_urls || videoPlay_->play_urls->empty()) return;
    std::vector<std::string> titles;
    // Button titles come from definitionTitle, in the map's iteration order.
    for (const auto& [key, address] : *videoPlay_->play_urls) titles.push_back(definitionTitle(key));
    definitionAlert_ = ui::AlertView::make("选择清晰度", "", std::static_pointer_cast<ui::AlertViewDelegate>(self()),
                                           std::string("取消"), titles);
    definitionAlert_->show();
}

void PlayerViewController::alertViewClickedButtonAtIndex(ui::AlertView& alert, long buttonIndex) {
    if (closed_ || buttonIndex == alert.cancelButtonIndex() || !videoPlay_->play_urls) return;
    const std::string title = alert.buttonTitleAtIndex(buttonIndex);
    std::optional<std::string> definition;
    for (const auto& [key, address] : *videoPlay_->play_urls) {
        if (definitionTitle(key) == title) definition = key;
    }
    if (!definition) return;
    btn_definition->setTitle(title);
    auto& defaults = base::UserDefaults::standard();
    // Choosing the stored definition again only updates the button's title.
    if (defaults.has(kDefinitionKey) && defaults.stringForKey(kDefinitionKey) == *definition) return;
    currentPlayUrl_ = videoPlay_->play_urls->at(*definition);
    tasks_.cancelAll();
    hideBarsTask_ = 0;
    view_bottom->setHidden(true);
    showLoadingView(base::Text::format("正在为您切换到%s...", title.c_str()), true);
    defaults.setObject(kDefinitionKey, *definition);
    defaults.synchronize();
    // Passing movieLength_ twice turns the slider value into seconds, or 0 within 60 s of the end;
    // 0.5 of 1800 s stores 900.
    currentPlaytime_ = PlayerTime::resumePosition(sl_progress->value(), movieLength_, movieLength_);
    changeDefinition_ = true;
    stopObservingItem();
    removeCurrentItem();
    // Only when playMethod is 0 is the new address loaded, through replacePlayerItem 0.3 s later.
    if (videoPlay_->playMethod == 0) {
        schedules_.postDelayed(0.3, guarded([](PlayerViewController& screen) { screen.replacePlayerItem(); }));
    }
}

// ---------------------------------------------------------------------------------------------
// Episode strip

void PlayerViewController::viewValues() {
    const std::string title = videoInfo_->title.value_or("");
    const std::string episode = videoPlay_->title.value_or("");
    // Series titles append the episode in the episodeTitle form; other titles join the name and
    // episode with a dash.
    lb_title->setText(canChooseOther_ ? title + episodeTitle(episode) : title + "-" + episode);
}

long PlayerViewController::collectionViewNumberOfItemsInSection(ui::CollectionView&, long) {
    return static_cast<long>(subMovies_.size());
}

std::shared_ptr<ui::CollectionViewCell> PlayerViewController::collectionViewCellForItemAtIndexPath(
    ui::CollectionView& view, const ui::IndexPath& path) {
    auto cell = view.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, path);
    if (!cell) return nullptr;
    // A reused cell keeps its tag-1 label, so the label is created only the first time.
    auto label = std::dynamic_pointer_cast<ui::Label>(cell->contentView()->viewWithTag(1));
    if (!label) {
        label = std::make_shared<ui::Label>();
        label->setTag(1);
        label->setFont(ui::Font::systemFont(13));
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setFrame({0, 0, 50, 50});
        cell->contentView()->addSubview(label);
    }
    // An out-of-range row gets the cell with whatever text it last held.
    if (path.row < 0 || static_cast<size_t>(path.row) >= subMovies_.size()) return cell;
    const auto& episode = subMovies_[static_cast<size_t>(path.row)];
    label->setText(episode->title.value_or(""));
    // The playing episode's title is blue, the others white.
    const bool playing = episode->vid && episode->vid == videoPlay_->vid;
    label->setTextColor(playing ? kPlayingBlue : ui::Color::white());
    return cell;
}

void PlayerViewController::collectionViewDidSelectItemAtIndexPath(ui::CollectionView&, const ui::IndexPath& path) {
    if (closed_ || path.row < 0 || static_cast<size_t>(path.row) >= subMovies_.size()) return;
    // Saves the current episode's position before videoPlay_ is replaced, since addHistory reads
    // it.
    addHistory();
    btn_definition->setHidden(true);
    isPlaying_ = false;
    videoPlay_ = subMovies_[static_cast<size_t>(path.row)];
    getPlayUrl();
    currentVideoIndex_ = static_cast<size_t>(path.row);
    playOther();
}

void PlayerViewController::playOther() {
    if (closed_) return;
    viewValues();
    stopMarquee();
    // Shared by a strip tap and by the automatic move to the next episode.
    showServerTip_ = true;
    tasks_.cancelAll();
    hideBarsTask_ = 0;
    view_bottom->setHidden(true);
    if (cv_submovies) cv_submovies->reloadData();
    loadingTip(false, false);
    showLoadingView(std::nullopt, false);
    stopObservingItem();
    removeCurrentItem();
    // The new episode's length is not known yet, and nothing of it has played.
    everReady_ = false;
    isError_ = false;
    // A zero length keeps the labels unknown and holds applyStartPosition back until the new
    // duration loads.
    movieLength_ = 0;
    itemTime_ = 0;
    sl_progress->setValue(0);
    if (!showInterstitial() && adSlots_) adSlots_->episodeSwitch();
    // A method other than 0 resolves the page again; otherwise the address that getPlayUrl chose
    // loads 0.3 s later.
    if (videoPlay_->playMethod != 0) {
        fetchPlayUrl();
    } else {
        schedules_.postDelayed(0.3, guarded([](PlayerViewController& screen) { screen.replacePlayerItem(); }));
    }
}

void PlayerViewController::buildOtherSite() {
    for (auto& sub : std::vector(view_site->subviews())) sub->removeFromSuperview();
    if (sites_.empty()) return;
    double x = 0;
    for (size_t i = 0; i < sites_.size(); ++i) {
        const auto& source = sites_[i];
        if (!source || source->site == siteInfo_->site) continue;
        auto button = ui::Button::make(ui::ButtonType::Custom);
        button->setTitle(source->title.value_or(""));
        button->titleLabel()->setFont(ui::Font::systemFont(13));
        button->setTitleColor(ui::Color(0.4, 0.4, 0.4, 1));
        button->setBackgroundColor(ui::Color::white());
        button->layer().setCornerRadius(3);
        // The tag is the index into sites_, which event_touch_changeSite reads back.
        button->setTag(static_cast<int>(i));
        button->addTarget(self(), &PlayerViewController::event_touch_changeSite, ui::ControlEvent::TouchUpInside);
        // Each button is its title's fitted width plus 16 points, placed left to right with 20
        // points between buttons.
        const double width = std::ceil(button->sizeThatFits({1000, 35}).width) + 16;
        button->setFrame({x, 5, width, 25});
        view_site->addSubview(button);
        x += width + 20;
    }
}

void PlayerViewController::event_touch_changeSite(ui::Control& sender) {
    if (closed_ || sender.tag() < 0 || static_cast<size_t>(sender.tag()) >= sites_.size()) return;
    changeSite_ = true;
    siteInfo_ = sites_[static_cast<size_t>(sender.tag())];
    // The dismissal callback in event_touch_close then hands the new site to the delegate.
    event_touch_close();
}

// ---------------------------------------------------------------------------------------------
// Reports and the notice marquee

void PlayerViewController::reportAction(const std::string& action) {
    if (!reportComm_) return;
    reportComm_->setNeedDecrypt(true);
    Communication::Params params = Communication::Params::object();
    // Sends the vid, or "local" when there is none, with the action name.
    params["id"] = videoPlay_->vid.value_or("local");
    params["action"] = action;
    reportComm_->startRequestGet(ApiServerConfig::sharedInstance().API_Movie_View_Send(), std::string("report"), params);
}

void PlayerViewController::loadServerTip() {
    comm_->setNeedDecrypt(true);
    Communication::Params params = Communication::Params::object();
    params["subid"] = videoPlay_->vid.value_or("");
    // The reply returns to apiRequestDidSucceed under the key vnotice.
    comm_->startRequestGet(ApiServerConfig::sharedInstance().API_VNotice(), std::string("vnotice"), params);
}

void PlayerViewController::apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                                                const std::shared_ptr<Communication>&) {
    // Only notice replies are handled; any other key is ignored.
    if (closed_ || !response || response->requestKey != std::optional<std::string>("vnotice")) return;
    const Reply data(response->data);
    const auto title = data["title"].string();
    if (!title) return;
    // How long the notice stays up. With the fallback of 0, the notice hides on the first tick.
    const double sec = data["sec"].number(0);
    stopMarquee();
    view_server_tip->setHidden(false);
    marqueeConstraint->setConstant(20);
    lb_server_tip->setText(*title);
    serverTipTitle_ = *title;
    serverTipSec_ = std::isfinite(sec) ? base::Numbers::clamped<float>(sec) : 0;
    // The label's fitted width decides when the marquee wraps around.
    lbServerTipSize_ = lb_server_tip->sizeThatFits({0, 16});
    tipShowTime_ = 0;
    std::weak_ptr<PlayerViewController> weak = self();
    marqueeTimer_ = base::Timer::scheduled(kMarqueeInterval, true, [weak](base::Timer&) {
        if (auto screen = weak.lock(); screen && !screen->closed_) screen->serverTipMarquee();
    });
}

void PlayerViewController::apiRequestDidFailed(const std::shared_ptr<ApiResponse>&, const std::shared_ptr<Communication>&) {}

void PlayerViewController::serverTipMarquee() {
    view_server_tip->layoutIfNeeded();
    // Each tick moves the text 2 points left. Once the text has fully left the bar, it restarts
    // from the screen's right edge.
    marqueeConstraint->setConstant(marqueeConstraint->constant() - 2);
    if (marqueeConstraint->constant() < -lbServerTipSize_.width) {
        marqueeConstraint->setConstant(ui::Screen::main().bounds().width());
    }
    view_server_tip->layoutIfNeeded();
    // Time is counted per tick, so the notice hides once the ticks add up to serverTipSec_.
    tipShowTime_ += static_cast<float>(kMarqueeInterval);
    if (tipShowTime_ >= serverTipSec_) {
        stopMarquee();
        view_server_tip->setHidden(true);
    }
}

void PlayerViewController::stopMarquee() {
    if (marqueeTimer_) marqueeTimer_->invalidate();
    marqueeTimer_.reset();
}

double PlayerViewController::marqueeOffset() const { return marqueeConstraint ? marqueeConstraint->constant() : 0; }

// ---------------------------------------------------------------------------------------------
// The playable length of a copy still downloading

void PlayerViewController::startSyncTimer() {
    // There is one repeating timer per screen; a second call keeps it and only syncs once more.
    if (!syncLocalTimer_) {
        std::weak_ptr<PlayerViewController> weak = self();
        syncLocalTimer_ = base::Timer::scheduled(kSyncInterval, true, [weak](base::Timer&) {
            if (auto screen = weak.lock(); screen && !screen->closed_) screen->syncM3u8Time();
        });
    }
    // The player's own figure for a growing playlist is often 0: every newly loaded item (the
    // first, or one reopened after more data came) takes the playable length at once.
    syncM3u8Time();
}

void PlayerViewController::syncM3u8Time() {
    if (closed_) return;
    // A download that stopped while the copy plays: the player's next read of the playlist ends it.
    refreshPlaylistEnd();
    // Completion is read before the playlist: a completed copy passes no pending segments, so its
    // lengths come from every segment.
    const bool complete = SqliteHandle::completedByVideo(vid(), site(), numberText());
    const auto text = LocalDurationReader::read(currentPlayUrl_);
    // A failed read keeps the length the last one gave.
    if (!text) return;
    // Completion stops further polling, but this last read still updates the lengths.
    if (complete && syncLocalTimer_) syncLocalTimer_->invalidate();
    const auto lengths =
        LocalDurationReader::lengths(*text, complete ? std::set<std::string>{} : LocalDurationReader::pendingSegments(episodeKey()));
    if (!lengths) return;
    movieLength_ = lengths->playable;
    itemTime_ = base::Numbers::clamped<float>(lengths->playable);
    // fullLength_ is what endsBeforeItsLength and addHistory measure against, while movieLength_
    // drives the slider and seeks.
    fullLength_ = lengths->full;
    if (startPending_ && PlayerTime::isKnown(movieLength_)) applyStartPosition();
}
