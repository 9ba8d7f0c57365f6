/*
 * Implements the life of one ad. Values and the presenting screen are recorded with AdNetworks as
 * soon as they are set. load gathers what the network asks of the delegate, logs and records the
 * call, then moves the state to Loading and hands the ad to AdNetworks. The driver's fill, fail,
 * click and dismiss change state_ and call send, which posts the notice to the main run loop so
 * the delegate hears it in a later turn. detach empties the delegate and screen and silences all
 * later notices.
 */
#include "platform/services/AdObject.h"

#include <atomic>

#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/services/AdNetworks.h"
#include "platform/ui/ViewController.h"

namespace services {

namespace {
// Every constructor takes the next value with an atomic post-increment, so serials start at 1 and
// stay distinct even when ads are made on several threads.
std::atomic<uint64_t> gNextSerial{1};
}

// A value outside the switch falls through to "", so the result can always go to a %s in the log.
const char* adNetworkName(AdNetwork network) {
    switch (network) {
        case AdNetwork::Google: return "Google";
        case AdNetwork::InMobi: return "InMobi";
        case AdNetwork::Baidu: return "Baidu";
        case AdNetwork::GDT: return "GDT";
    }
    return "";
}

const char* adFormatName(AdFormat format) {
    switch (format) {
        case AdFormat::Banner: return "banner";
        case AdFormat::Interstitial: return "interstitial";
        case AdFormat::Native: return "native";
        case AdFormat::Splash: return "splash";
    }
    return "";
}

const char* adNoticeName(AdNotice notice) {
    switch (notice) {
        case AdNotice::Loaded: return "loaded";
        case AdNotice::Failed: return "failed";
        case AdNotice::Shown: return "shown";
        case AdNotice::Clicked: return "clicked";
        case AdNotice::LeftApplication: return "left application";
        case AdNotice::PresentedScreen: return "presented screen";
        case AdNotice::Closed: return "closed";
        case AdNotice::Dismissed: return "dismissed";
        case AdNotice::LandingPageClosed: return "landing page closed";
        case AdNotice::WentToBackground: return "went to background";
    }
    return "";
}

AdObject::AdObject(AdNetwork network, AdFormat format) : network_(network), format_(format), serial_(gNextSerial++) {}

AdObject::~AdObject() = default;

// values_ takes a copy first because the same value is then moved into the record; swapping the
// two lines would store a moved-from value.
void AdObject::setValue(const std::string& key, nlohmann::json value) {
    values_[key] = value;
    AdNetworks::shared().record(*this, "set " + key, std::move(value));
}

namespace {
// How a presenting screen is written down: its storyboard identifier, null without one.
nlohmann::json screenName(const std::weak_ptr<ui::ViewController>& screen) {
    // A screen that has already been destroyed fails to lock and is written as null, just like no
    // screen.
    auto shown = screen.lock();
    return shown ? nlohmann::json(shown->storyboardIdentifier()) : nlohmann::json();
}
}  // namespace

void AdObject::setPresentingScreen(std::weak_ptr<ui::ViewController> screen) {
    presentingScreen_ = std::move(screen);
    AdNetworks::shared().record(*this, "set presentingScreen", screenName(presentingScreen_));
}

// Only an AdNetwork::Baidu ad, or a GDT banner or native loader, adds keys; every other pairing
// yields an empty object, which load treats as nothing asked. A missing delegate or a question it
// leaves unanswered still writes its key as null, e.g. a Baidu banner whose delegate answers only
// publisherId "p1" gives {"publisherId":"p1","enableLocation":null}.
nlohmann::json AdObject::gatherAnswers() {
    nlohmann::json answers = nlohmann::json::object();
    auto delegate = delegate_.lock();
    auto text = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(); };
    if (network_ == AdNetwork::Baidu) {
        answers["publisherId"] = delegate ? text(delegate->publisherId(*this)) : nlohmann::json();
        // The location answer is a bool, so it cannot go through the string-only text lambda and
        // is unwrapped here instead.
        const auto location = delegate ? delegate->enableLocation(*this) : std::nullopt;
        answers["enableLocation"] = location ? nlohmann::json(*location) : nlohmann::json();
        if (format_ == AdFormat::Native)
            answers["nativePlaceId"] = delegate ? text(delegate->nativePlaceId(*this)) : nlohmann::json();
    }
    if (network_ == AdNetwork::GDT && (format_ == AdFormat::Banner || format_ == AdFormat::Native)) {
        answers["presentingScreen"] = screenName(presentingScreen_);
    }
    return answers;
}

void AdObject::load() {
    asked_ = gatherAnswers();
    // asked_ is replaced on every load, even one that is ignored below. The replace handler stops
    // dump from throwing on invalid UTF-8 in a delegate's answers.
    const std::string answers =
        asked_.empty() ? "" : " with " + asked_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    base::log("%s %s %llu: load%s", adNetworkName(network_), adFormatName(format_),
              static_cast<unsigned long long>(serial_), answers.c_str());
    // The record holds a copy of all values so far, with the gathered answers under "asked" only
    // when there were any.
    nlohmann::json recorded = values_;
    if (!asked_.empty()) recorded["asked"] = asked_;
    AdNetworks::shared().record(*this, "load", std::move(recorded));
    // A repeated load is still logged and recorded; only the state change and loadStarted are
    // skipped, so the driver sees one start per running load.
    if (state_ == State::Loading) return;
    state_ = State::Loading;
    // shared_from_this needs the ad to be owned by a shared_ptr before load is called.
    AdNetworks::shared().loadStarted(shared_from_this());
}

// detached_ is what silences the ad: send returns early, and notices already posted check it
// again. Gone makes any later fill or fail a no-op.
void AdObject::detach() {
    detached_ = true;
    delegate_.reset();
    presentingScreen_.reset();
    if (state_ != State::Gone) state_ = State::Gone;
}

// fill and fail act only while Loading, so a second answer, or one that comes after dismiss or
// detach, is dropped.
void AdObject::fill(const nlohmann::json&) {
    if (state_ != State::Loading) return;
    state_ = State::Loaded;
    send(AdNotice::Loaded);
}

void AdObject::fail(const std::string& reason) {
    if (state_ != State::Loading) return;
    state_ = State::Failed;
    // Every failure uses the network name as its domain and the code 501, with the driver's reason
    // as its text.
    send(AdNotice::Failed, base::Error{adNetworkName(network_), 501, reason});
}

void AdObject::click() {
    const std::string landing = values_.value("landingURL", std::string("sample://landing/") + adNetworkName(network_));
    AdNetworks::shared().recordAddress("landing", landing);
    send(network_ == AdNetwork::Google ? AdNotice::LeftApplication : AdNotice::Clicked);
}

// Once the ad is Gone, another dismiss sends nothing until a new load moves it out of Gone.
void AdObject::dismiss() {
    if (state_ == State::Gone) return;
    state_ = State::Gone;
    send(AdNotice::Dismissed);
}

// The notice is logged now but delivered later. The posted closure holds only a weak pointer, so
// an ad destroyed before that turn delivers nothing, and detached_ is checked again in case detach
// came between the post and the run. With no main loop the notice is logged and dropped.
void AdObject::send(AdNotice notice, std::optional<base::Error> error) {
    if (detached_) return;
    base::log("%s %s %llu: %s", adNetworkName(network_), adFormatName(format_),
              static_cast<unsigned long long>(serial_), adNoticeName(notice));
    auto loop = base::RunLoop::main();
    if (!loop) return;
    std::weak_ptr<AdObject> weak = weak_from_this();
    loop->post([weak, notice, error] {
        auto self = weak.lock();
        if (!self || self->detached_) return;
        if (auto delegate = self->delegate()) delegate->adNotice(*self, notice, error);
    });
}

// The network name followed by a fixed sample-ad suffix.
std::string AdObject::sampleLabel() const {
    return std::string(adNetworkName(network_)) + " · 本地示例广告";
}

}  // namespace services
