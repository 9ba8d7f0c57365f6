#pragma once
// One ad of one of the four ad networks (banner, interstitial, native loader or splash), as the
// app sees it: it is given values (app key, placement id, counts, sizes), asked to load, and
// answers its delegate with notices.
//
// There are no ad networks here. Each object is a stand-in that keeps every value and call it
// gets, and is answered by AdNetworks: by itself (fill after about half a second, or fail, as
// the "ad_fill" setting says) or by a test that drives fill, fail, click and dismiss. Notices
// always arrive on the main loop in a later turn, never from inside the call that caused them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/Error.h"

namespace ui {
class ViewController;
}

namespace services {

enum class AdNetwork { Google, InMobi, Baidu, GDT };
enum class AdFormat { Banner, Interstitial, Native, Splash };

// "Google", "InMobi", "Baidu", "GDT".
const char* adNetworkName(AdNetwork network);
const char* adFormatName(AdFormat format);

// What a network tells its delegate. Which of these a network sends for a given event follows
// that network's habits (a Baidu banner reports its impression as Shown, a Google banner click
// comes as LeftApplication).
enum class AdNotice {
    Loaded,             // an ad arrived (native loaders: items() holds them)
    Failed,             // no ad; the error says why
    Shown,              // an impression: a banner or splash drew its ad
    Clicked,            // the user tapped the ad
    LeftApplication,    // the tap leaves the app for the landing page
    PresentedScreen,    // the network covered the app with a screen of its own
    Closed,             // a banner's own close button (some networks count it as a click)
    Dismissed,          // an interstitial or splash went away
    LandingPageClosed,  // the user came back from a native ad's landing page
    WentToBackground,   // a splash's landing page took the user out of the app (GDT)
};
const char* adNoticeName(AdNotice notice);

class AdObject;

class AdDelegate {
public:
    virtual ~AdDelegate() = default;
    virtual void adNotice(AdObject& ad, AdNotice notice, const std::optional<base::Error>& error) {}
    // The Baidu network asks its delegate for these; none means "does not answer".
    virtual std::optional<std::string> publisherId(AdObject& ad) { return std::nullopt; }
    virtual std::optional<std::string> nativePlaceId(AdObject& ad) { return std::nullopt; }
    virtual std::optional<bool> enableLocation(AdObject& ad) { return std::nullopt; }
};

class AdObject : public std::enable_shared_from_this<AdObject> {
public:
    enum class State { Idle, Loading, Loaded, Failed, Shown, Gone };

    AdObject(AdNetwork network, AdFormat format);
    virtual ~AdObject();
    AdObject(const AdObject&) = delete;
    AdObject& operator=(const AdObject&) = delete;

    AdNetwork network() const { return network_; }
    AdFormat format() const { return format_; }
    // A number unique in the process, for logs and tests.
    uint64_t serial() const { return serial_; }
    State state() const { return state_; }

    // The values the app gave ("appkey", "placeid", "count", "frame", "gps", ...), as given.
    const nlohmann::json& values() const { return values_; }
    void setValue(const std::string& key, nlohmann::json value);

    std::shared_ptr<AdDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AdDelegate> delegate) { delegate_ = std::move(delegate); }
    // The screen a GDT banner or native loader presents its landing pages from (held weakly).
    std::shared_ptr<ui::ViewController> presentingScreen() const { return presentingScreen_.lock(); }
    void setPresentingScreen(std::weak_ptr<ui::ViewController> screen);

    // Starts loading; the answer comes later as a notice. A second load while one runs is ignored.
    // As the real networks do, a load first gathers what the network needs beyond the values:
    // a Baidu ad asks its delegate for the publisher id, whether to use the location and (native
    // loaders) the placement id; a GDT banner or native loader takes its presenting screen.
    // The answers go into asked() and the load's log line.
    void load();
    // What the last load gathered: "publisherId", "enableLocation", "nativePlaceId" (null when the
    // delegate did not answer), "presentingScreen" (the screen's storyboard identifier, null when
    // none); only the keys the network asks for.
    const nlohmann::json& asked() const { return asked_; }
    // Loaded and not yet shown or gone.
    bool isReady() const { return state_ == State::Loaded; }
    // The app lets go: no notice reaches any delegate after this.
    void detach();

    // --- the driver's side (AdNetworks) ---------------------------------------------------------
    // An ad arrived; native loaders take the items (none gives placeholder items).
    virtual void fill(const nlohmann::json& items);
    virtual void fail(const std::string& reason);
    // The user taps the ad: its landing page is recorded, never opened.
    virtual void click();
    // The user closes what the network shows (interstitial, splash, a banner's own close button).
    virtual void dismiss();

protected:
    // Posts a notice to the delegate on the main loop, for a later turn.
    void send(AdNotice notice, std::optional<base::Error> error = std::nullopt);
    void setState(State state) { state_ = state; }
    // The text every placeholder carries, so nobody takes it for a real ad.
    std::string sampleLabel() const;

private:
    AdNetwork network_;
    AdFormat format_;
    uint64_t serial_;
    State state_ = State::Idle;
    nlohmann::json gatherAnswers();

    nlohmann::json values_ = nlohmann::json::object();
    nlohmann::json asked_ = nlohmann::json::object();
    std::weak_ptr<AdDelegate> delegate_;
    std::weak_ptr<ui::ViewController> presentingScreen_;
    bool detached_ = false;
};

}  // namespace services
